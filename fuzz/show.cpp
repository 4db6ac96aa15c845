// mbf show on any one value: it explains it or refuses it with its one-line failure; nothing
// else may escape, crash or hang. What it prints goes to /dev/null.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.hpp"
#include "failure.hpp"
#include "fuzz.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    msbin::fuzz::fail(__FILE__, __LINE__, "cannot send standard output to /dev/null");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  try {
    FUZZ_CHECK(mbf::show({value}) == 0, value);
  } catch (const mbf::failure& e) {
    const std::string what = e.what();
    FUZZ_CHECK(what.find('\n') == std::string::npos || value.find('\n') != std::string::npos, what);
  }
  return 0;
}
