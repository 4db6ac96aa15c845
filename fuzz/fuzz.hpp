// What the fuzz targets share: a check that stops the run with a message, and a scratch
// directory of the process's own for the files the tool's commands read and write.
#ifndef MSBIN_FUZZ_FUZZ_HPP
#define MSBIN_FUZZ_FUZZ_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
const std::string& scratch();

void write_file(const std::string& path, std::string_view content);
// The contents of path; false when it does not exist.
bool read_file(const std::string& path, std::string& content);
// The names in the scratch directory, sorted, joined by spaces.
std::string scratch_names();
// Empties the scratch directory.
void clear_scratch();

// Bytes in hex, for messages.
std::string hex(std::string_view bytes);

}  // namespace msbin::fuzz

#endif
