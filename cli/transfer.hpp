// The loop that reads and writes of every file share.
#ifndef MSBIN_CLI_TRANSFER_HPP
#define MSBIN_CLI_TRANSFER_HPP

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "failure.hpp"

namespace mbf::detail {

// Calls transfer(bytes, count, done) until size bytes have moved or it reports the end (0);
// retries on EINTR, and fails naming name on any other error. Returns the bytes moved.
template <typename Byte, typename Transfer>
std::size_t transfer_all(Byte* bytes, std::size_t size, const std::string& name,
                         Transfer transfer) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = transfer(bytes + done, size - done, done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_with_errno(name);
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace mbf::detail

#endif  // MSBIN_CLI_TRANSFER_HPP
