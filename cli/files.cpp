#include "files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace mbf {

void fail_with_errno(std::string_view name, std::string_view what) {
  std::string message(name);
  if (!what.empty()) message.append(": ").append(what);
  message.append(": ").append(std::strerror(errno));
  throw failure(message);
}

namespace {

// The signals whose default action ends the process, but for SIGBUS (below) and SIGXFSZ
// (ignored): the output's temporary file is removed before one of them ends the run.
constexpr int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,  SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGPROF, SIGVTALRM};

// The temporary file of the output in progress, for the signal handler to remove. Only one
// output is open at a time.
char pending_temporary[4096];
volatile std::sig_atomic_t have_pending_temporary = 0;

extern "C" void remove_pending_and_die(int signal_number) {
  if (have_pending_temporary) unlink(pending_temporary);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// The input whose mapping is being read, for the SIGBUS handler to name. Touching a page of a
// mapping past the end of its file, which another program has truncated since, or one that
// cannot be read in, raises SIGBUS.
char mapped_input[4096];
volatile std::sig_atomic_t have_mapped_input = 0;

void write_to_stderr(const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// A fault in a mapping of the input fails the run as a short read would: one line naming the
// input, status 1, no temporary file. Any other SIGBUS ends the run as the signals above do.
extern "C" void report_mapping_fault(int signal_number) {
  if (!have_mapped_input) {
    remove_pending_and_die(signal_number);
    return;
  }
  if (have_pending_temporary) unlink(pending_temporary);
  write_to_stderr("mbf: ");
  write_to_stderr(mapped_input);
  write_to_stderr(": cut short or unreadable while it was being read\n");
  _exit(1);
}

// Installs the handlers above once, for the first output or mapping that needs them. SIGBUS's
// is always the tool's: only it knows the mapping. The others go only where the disposition is
// still the default. One ignored from the start stays ignored: nohup ignores SIGHUP, and a
// shell ignores SIGINT for the jobs it runs in the background, so that they are not stopped by
// either. A handler that a program embedding the commands has set (the fuzz targets'
// libFuzzer, for its timeouts) stays too.
void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = report_mapping_fault;
  sigaction(SIGBUS, &action, nullptr);
  action.sa_handler = remove_pending_and_die;
  for (int signal_number : ending_signals) {
    struct sigaction inherited {};
    if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_DFL) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}

// Blocks the signals above for the lifetime of the guard, so that the handler never sees a
// half-updated pending_temporary.
class signals_blocked {
 public:
  signals_blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ending_signals) sigaddset(&set, signal_number);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~signals_blocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;

 private:
  sigset_t saved_;
};

constexpr std::size_t output_buffer_size = std::size_t{1} << 20;

}  // namespace

input_file::input_file(const std::string& path) {
  if (path == "-") {
    name_ = "standard input";
    fd_ = STDIN_FILENO;
  } else {
    name_ = path;
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail_with_errno(name_);
  }
  struct stat status {};
  if (fstat(fd_, &status) != 0) fail_with_errno(name_);
  if (S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    fail_with_errno(name_);
  }
  // A regular file of size 0 may still have contents, as those in /proc do: it is read as a
  // stream, to its end.
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    // Standard input may come in part read already, as `{ read -r line; mbf load -; } < f`
    // leaves it: the file is what lies after its position.
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    start_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    const auto length = static_cast<std::uint64_t>(status.st_size);
    size_ = length > start_ ? length - start_ : 0;
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
}

input_file::~input_file() {
  if (fd_ > STDIN_FILENO) close(fd_);
}

namespace {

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

}  // namespace

void input_file::fail_if_cut_short(std::uint64_t end) const {
  if (size_ && end < *size_) throw failure(name_ + ": cut short while it was being read");
}

std::size_t input_file::read(void* buffer, std::size_t size) {
  const std::size_t got = transfer_all(
      static_cast<char*>(buffer), size, name_,
      [this](char* at, std::size_t count, std::size_t) { return ::read(fd_, at, count); });
  position_ += got;
  if (got < size) fail_if_cut_short(position_);
  return got;
}

std::uint64_t input_file::skip(std::uint64_t count) {
  if (size_) {
    const std::uint64_t there = std::min(count, *size_ - std::min(position_, *size_));
    if (lseek(fd_, static_cast<off_t>(there), SEEK_CUR) >= 0) {
      position_ += there;
      return there;
    }
  }
  std::vector<char> sink(std::size_t{1} << 16);
  std::uint64_t skipped = 0;
  while (skipped < count) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sink.size(), count - skipped));
    const std::size_t got = read(sink.data(), want);
    skipped += got;
    if (got < want) break;
  }
  return skipped;
}

std::size_t input_file::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  const std::size_t got =
      transfer_all(static_cast<char*>(buffer), size, name_,
                   [this, offset](char* at, std::size_t count, std::size_t done) {
                     return pread(fd_, at, count, static_cast<off_t>(start_ + offset + done));
                   });
  if (got < size) fail_if_cut_short(offset + got);
  return got;
}

input_file::window::window(const input_file& file, std::uint64_t offset, std::size_t size) {
  install_signal_handlers();
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t at = file.start_ + offset;
  const std::uint64_t start = at / page * page;
  length_ = size + static_cast<std::size_t>(at - start);
  mapping_ = mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, file.fd_, static_cast<off_t>(start));
  if (mapping_ == MAP_FAILED) fail_with_errno(file.name_);
  madvise(mapping_, length_, MADV_SEQUENTIAL);
  data_ = static_cast<const unsigned char*>(mapping_) + (at - start);
  if (file.name_.size() < sizeof mapped_input) {
    std::memcpy(mapped_input, file.name_.c_str(), file.name_.size() + 1);
    have_mapped_input = 1;
  }
}

input_file::window::~window() {
  have_mapped_input = 0;
  munmap(mapping_, length_);
}

bool input_file::is(const std::string& path) const {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
}

input_stream::input_stream(input_file& input)
    : input_(input), buffer_(std::size_t{1} << 16), stream_(this) {
  stream_.exceptions(std::ios::badbit);
}

input_stream::int_type input_stream::underflow() {
  const std::size_t got = input_.read(buffer_.data(), buffer_.size());
  bytes_ += got;
  if (got == 0) return traits_type::eof();
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(buffer_[0]);
}

namespace {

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
  if (temporary_.size() >= sizeof pending_temporary) {
    errno = ENAMETOOLONG;
    fail_with_errno(name_);
  }
  target_ = target;

  install_signal_handlers();
  {
    const signals_blocked guard;
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) fail_with_errno(name_, "cannot create the temporary file beside it");
    std::memcpy(pending_temporary, temporary_.c_str(), temporary_.size() + 1);
    have_pending_temporary = 1;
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
  const signals_blocked guard;
  close(fd_);
  if (!target_.empty() && !committed_) {
    unlink(temporary_.c_str());
    have_pending_temporary = 0;
  }
}

bool output_file::on_terminal() const { return isatty(fd_) == 1; }

void output_file::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (used_ + size > buffer_.size()) {
    flush();
    if (size >= buffer_.size()) {
      used_ = 0;
      // Large blocks go straight to the file.
      write_all(bytes, size);
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, bytes, size);
  used_ += size;
}

void output_file::write_all(const unsigned char* bytes, std::size_t size) {
  // A write never returns 0 for a nonzero count: it writes something or fails.
  transfer_all(bytes, size, name_, [this](const unsigned char* at, std::size_t count, std::size_t) {
    return ::write(fd_, at, count);
  });
}

void output_file::flush() {
  write_all(buffer_.data(), used_);
  used_ = 0;
}

void output_file::commit() {
  flush();
  if (!owns_descriptor_) return;
  const signals_blocked guard;
  owns_descriptor_ = false;
  if (close(fd_) != 0) {
    if (!target_.empty()) unlink(temporary_.c_str());
    have_pending_temporary = 0;
    fail_with_errno(name_);
  }
  if (target_.empty()) return;
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    unlink(temporary_.c_str());
    have_pending_temporary = 0;
    errno = error;
    fail_with_errno(name_);
  }
  committed_ = true;
  have_pending_temporary = 0;
}

}  // namespace mbf
