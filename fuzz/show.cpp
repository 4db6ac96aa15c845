// mbf show on any one value: it explains it or refuses it with its one-line failure; nothing
// else may escape, crash or hang. What it prints goes to /dev/null. Of the description behind
// it: bytes read from bare digits are said to be so, and the decimal given for MBF bytes, shown
// in its turn, is the same value (or bare digits that say they were read as bytes); zeros,
// whose stray bits no decimal keeps, aside.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.hpp"
#include "failure.hpp"
#include "fuzz.hpp"
#include "msbin/describe.hpp"

namespace {

using kind = msbin::value_description::kind;

void check_description(const std::string& value) {
  const std::optional<msbin::value_description> d = msbin::describe(value);
  if (!d || d->given == kind::decimal) return;
  const bool digits =
      (value.size() == 8 || value.size() == 16) &&
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  FUZZ_CHECK(d->digits_read_as_bytes == digits, value);
  const std::size_t form = d->given == kind::mbf4 ? 0 : 1;
  // A zero's stray bits have no decimal.
  if (d->forms[form].exponent == 0) return;
  const std::optional<msbin::value_description> again = msbin::describe(d->value);
  FUZZ_CHECK(again, d->value);
  if (again->given == kind::decimal) {
    FUZZ_CHECK(again->forms[form].bits == d->forms[form].bits, value + " is " + d->value);
  } else {
    FUZZ_CHECK(again->digits_read_as_bytes, value + " is " + d->value);
  }
}

}  // namespace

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
  check_description(value);
  return 0;
}
