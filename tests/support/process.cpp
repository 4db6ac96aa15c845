/*
 * Runs a program through fork and execv, capturing its output in temporary files instead of pipes,
 * so that a child that writes a lot does not block on a full pipe. The constructor prepares the
 * arguments, forks, and in the child sets signals, limits, directory and descriptors before exec.
 * wait() then reaps the child and reads both files back, while the destructor reaps a child that
 * was not waited for and closes the files.
 */
#include "msbin/test/process.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>

namespace msbin::test {
namespace {

// The child's descriptor shares its file offset with capture, so after the run the position is at
// the end of the output; without the rewind nothing would be read.
std::string read_all(std::FILE* capture) {
  std::rewind(capture);
  std::string text;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;) {
    text.append(buffer, n);
  }
  return text;
}

// In the child before exec: takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of the bounding
// and inheritable sets, so that the program it runs lacks them even as root and the owner's
// mode bits apply. A process that lacks them already needs nothing done.
bool drop_dac_capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  constexpr std::uint32_t dac = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;
  // Root goes on even with both sets lacking the bits, since exec fills its permitted set from the
  // bounding set. Other users return here, as dropping from the bounding set needs CAP_SETPCAP.
  if (((data[0].permitted | data[0].inheritable) & dac) == 0 && geteuid() != 0) return true;
  if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
      prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0) {
    return false;
  }
  // Inheritable capabilities would survive exec whatever the bounding set says.
  data[0].inheritable &= ~dac;
  return syscall(SYS_capset, &header, data) == 0;
}

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

void PrintTo(const outcome& o, std::ostream* os) {
  *os << "{exit " << o.exit << ", out \"" << o.out << "\", err \"" << o.err << "\"}";
}

child::child(const std::string& program, const std::vector<std::string>& args,
             const std::filesystem::path& directory, const child_setup& setup)
    : out_(std::tmpfile()), err_(std::tmpfile()) {
  if (out_ == nullptr || err_ == nullptr) {
    // The destructor does not run when the constructor throws, so the files are closed here, with
    // errno kept from what fclose may set.
    const int error = errno;
    if (out_ != nullptr) std::fclose(out_);
    if (err_ != nullptr) std::fclose(err_);
    errno = error;
    throw_errno("cannot create the capture files");
  }
  // The strings and argv are built before the fork, because allocating memory in the child is not
  // async-signal-safe.
  std::vector<std::string> copies = args;
  std::string path = program;
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string cwd = directory.string();
  const std::string in_path = setup.stdin_path.empty() ? "/dev/null" : setup.stdin_path;
  const std::string& out_path = setup.stdout_path;

  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
      std::signal(signal_number, SIG_DFL);
    }
    // Comes after the resets, so a signal named in both lists ends up ignored, and exec keeps it
    // ignored.
    for (int signal_number : setup.ignored_signals) std::signal(signal_number, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (dup2(fileno(err_), 2) != 2) _exit(127);
    if (setup.bound_by_mode_bits && !drop_dac_capabilities()) {
      const char line[] =
          "cannot drop CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH (which needs CAP_SETPCAP), "
          "without which root ignores the mode bits\n";
      [[maybe_unused]] const ssize_t ignored = ::write(2, line, sizeof line - 1);
      _exit(cannot_drop_capabilities);
    }
    // Signals that dump core would otherwise leave a core file in the test's directory.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const rlimit size_limit{setup.file_size_limit, setup.file_size_limit};
    if (setup.file_size_limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &size_limit) != 0) {
      _exit(127);
    }
    if (chdir(cwd.c_str()) == 0) {
      // A FIFO opens only when its writer does, so stdin is opened after the chdir.
      const int in = open(in_path.c_str(), O_RDONLY);
      // Without O_CREAT or O_TRUNC the file must exist already, and old bytes beyond those written
      // stay.
      const int out = out_path.empty()
                          ? fileno(out_)
                          : open(out_path.c_str(), O_WRONLY | (setup.stdout_append ? O_APPEND : 0));
      // Offset 0 skips lseek, which fails on a FIFO.
      const bool placed = setup.stdin_offset == 0 || lseek(in, setup.stdin_offset, SEEK_SET) >= 0;
      if (in >= 0 && out >= 0 && placed && dup2(in, 0) == 0 && dup2(out, 1) == 1) {
        execv(argv[0], argv.data());
      }
    }
    // A failed step or exec ends here as exit status 127; _exit leaves the stdio buffers copied
    // from the parent unflushed.
    _exit(127);
  }
  if (pid_ < 0) {
    const int error = errno;
    std::fclose(out_);
    std::fclose(err_);
    errno = error;
    throw_errno("cannot fork for " + program);
  }
}

child::~child() {
  if (pid_ > 0 && !waited_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::fclose(out_);
  std::fclose(err_);
}

outcome child::wait() {
  outcome result;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw_errno("cannot wait for the child");
  }
  // Keeps the destructor from waiting on a pid that is already reaped.
  waited_ = true;
  // SIGTERM is 15, so a child it kills gives 143.
  result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_all(out_);
  result.err = read_all(err_);
  return result;
}

outcome run(const std::string& program, const std::vector<std::string>& args,
            const std::filesystem::path& directory, const child_setup& setup) {
  child process(program, args, directory, setup);
  return process.wait();
}

}  // namespace msbin::test
