// What the fuzz targets share: a check that stops the run with a message, and a scratch
// directory of the process's own for the files the tool's commands read and write (the test
// support's, as are the hex printing and the file reads and writes).
#ifndef MSBIN_FUZZ_FUZZ_HPP
#define MSBIN_FUZZ_FUZZ_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msbin/test/hex.hpp"
#include "msbin/test/scratch.hpp"

// Every target defines this; libFuzzer, or the replay driver, calls it with each input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace msbin::fuzz {

// Reports what failed and aborts, which libFuzzer records as a crash with the input.
[[noreturn]] void fail(const char* file, int line, const std::string& what);

#define FUZZ_CHECK(condition, what)                                                 \
  do {                                                                              \
    if (!(condition))                                                               \
      ::msbin::fuzz::fail(__FILE__, __LINE__, #condition ": " + std::string(what)); \
  } while (false)

// A directory made for this process on first use and removed at exit.
const test::scratch_dir& scratch();

using test::hex;
using test::joined;
using test::read_file;
using test::write_file;

}  // namespace msbin::fuzz

#endif
