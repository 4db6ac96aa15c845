/*
 * Turns errno, as the failed call left it, into a one-line message and throws it as a failure.
 */
#include "failure.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace mbf {

void fail_with_errno(std::string_view name, std::string_view what) {
  std::string message(name);
  if (!what.empty()) message.append(": ").append(what);
  message.append(": ").append(std::strerror(errno));
  throw failure(message);
}

}  // namespace mbf
