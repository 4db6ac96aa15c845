// output_file on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "failure.hpp"
#include "output.hpp"
#include "signals.hpp"
#include "transfer.hpp"

namespace mbf {

using detail::transfer_all;

namespace {

constexpr std::size_t output_buffer_size = std::size_t{1} << 20;

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N stands for.
// Opening such a path would open the file anew, at its start and without O_APPEND, so
// `-o /dev/stdout >> log` would overwrite log; its descriptor is written to instead.
std::optional<int> descriptor_named(std::string_view path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view digits = path.substr(prefix.size());
    int fd = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (error == std::errc() && end == digits.data() + digits.size()) return fd;
  }
  return std::nullopt;
}

// The file that path names through any symbolic links, whether or not it exists: a link to a
// file not yet made leads to the name it would have.
std::string link_target(const std::string& path) {
  std::string current = path;
  for (int links = 0; links < 40; ++links) {
    if (char* resolved = realpath(current.c_str(), nullptr)) {
      std::string target = resolved;
      std::free(resolved);
      return target;
    }
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    std::string next(static_cast<std::size_t>(status.st_size) + 256, '\0');
    const ssize_t length = readlink(current.c_str(), next.data(), next.size());
    if (length < 0 || static_cast<std::size_t>(length) >= next.size()) break;
    next.resize(static_cast<std::size_t>(length));
    const std::size_t slash = current.rfind('/');
    if (next.front() != '/' && slash != std::string::npos)
      next = current.substr(0, slash + 1) + next;
    current = next;
  }
  return current;
}

// The longest name of the output file that goes into its temporary file's name, which must
// stay within the 255 bytes a file name may have.
constexpr std::size_t temporary_base_max = 200;

}  // namespace

output_file::output_file(const std::string& path) : buffer_(output_buffer_size) {
  // Past a file-size limit (ulimit -f) the kernel sends SIGXFSZ, whose default kills the
  // process on the spot: no message, and a temporary file left behind. Ignored, it makes the
  // write fail with EFBIG instead, which takes the ordinary way out.
  std::signal(SIGXFSZ, SIG_IGN);
  if (path == "-") {
    name_ = "standard output";
    fd_ = STDOUT_FILENO;
    return;
  }
  if (path.empty()) throw failure("the output file name is empty");
  name_ = path;
  if (const std::optional<int> fd = descriptor_named(path)) {
    if (fcntl(*fd, F_GETFD) < 0) fail_with_errno(name_);
    fd_ = *fd;
    return;
  }
  // Through a symbolic link, the file it points to is the one to replace.
  const std::string target = link_target(path);
  struct stat status {};
  const bool exists = stat(target.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    fail_with_errno(name_);
  }
  if (exists && !S_ISREG(status.st_mode)) {
    // A device, a FIFO or a socket (/dev/null, a terminal, a pipe): there is no file to
    // replace, so the output goes to it directly.
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) fail_with_errno(name_);
    owns_descriptor_ = true;
    return;
  }

  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  temporary_ = directory + "." + base.substr(0, temporary_base_max) + ".mbf-XXXXXX";
  if (temporary_.size() > signals::max_temporary_name) {
    errno = ENAMETOOLONG;
    fail_with_errno(name_);
  }
  target_ = target;

  signals::install();
  {
    const signals::blocked guard;
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) fail_with_errno(name_, "cannot create the temporary file beside it");
    pending_ = signals::set_pending_temporary(temporary_);
    if (pending_ < 0) {
      unlink(temporary_.c_str());
      close(fd_);
      throw failure(name_ + ": more outputs at once than the tool can look after");
    }
  }
  owns_descriptor_ = true;

  // mkostemp makes the file readable by its owner only; give it the mode of the file it
  // replaces, or what a newly created file would get.
  mode_t mode = 0;
  if (exists) {
    mode = status.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd_, mode);
}

output_file::~output_file() {
  if (!owns_descriptor_) return;
  const signals::blocked guard;
  close(fd_);
  if (!target_.empty() && !committed_) {
    unlink(temporary_.c_str());
    signals::clear_pending_temporary(pending_);
  }
}

bool output_file::on_terminal() const { return isatty(fd_) == 1; }

void output_file::write_all(const unsigned char* bytes, std::size_t size) {
  // A write never returns 0 for a nonzero count: it writes something or fails.
  transfer_all(bytes, size, name_, [this](const unsigned char* at, std::size_t count, std::size_t) {
    return ::write(fd_, at, count);
  });
}

void output_file::rewrite(std::uint64_t offset, std::string_view bytes) {
  flush();
  transfer_all(bytes.data(), bytes.size(), name_,
               [this, offset](const char* at, std::size_t count, std::size_t done) {
                 return pwrite(fd_, at, count, static_cast<off_t>(offset + done));
               });
}

void output_file::commit() {
  flush();
  if (!owns_descriptor_) return;
  const signals::blocked guard;
  owns_descriptor_ = false;
  if (close(fd_) != 0) {
    if (!target_.empty()) unlink(temporary_.c_str());
    signals::clear_pending_temporary(pending_);
    fail_with_errno(name_);
  }
  if (target_.empty()) return;
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    unlink(temporary_.c_str());
    signals::clear_pending_temporary(pending_);
    errno = error;
    fail_with_errno(name_);
  }
  committed_ = true;
  signals::clear_pending_temporary(pending_);
}

}  // namespace mbf
