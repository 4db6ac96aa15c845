// The failures the commands report: one line on standard error after "mbf: ", status 1.
#ifndef MSBIN_CLI_FAILURE_HPP
#define MSBIN_CLI_FAILURE_HPP

#include <stdexcept>
#include <string_view>

namespace mbf {

// A failure to report: what() is the whole line after "mbf: ", naming the file and, where
// there is one, the record or line and the field.
struct failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws failure("<name>: <what>: <system error text>") for the current errno.
[[noreturn]] void fail_with_errno(std::string_view name, std::string_view what = {});

}  // namespace mbf

#endif  // MSBIN_CLI_FAILURE_HPP
