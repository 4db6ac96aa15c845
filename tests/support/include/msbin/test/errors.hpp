// What a test asks of a call that should fail.
#ifndef MSBIN_TEST_ERRORS_HPP
#define MSBIN_TEST_ERRORS_HPP

#include <string>

namespace msbin::test {

// The message of the Error that call throws, or "no error" when it returns; an exception of
// another type passes through.
template <typename Error, typename Call>
std::string message_of(Call call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace msbin::test

#endif
