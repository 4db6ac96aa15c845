// The signals that end a run, on POSIX systems.
#include <unistd.h>

#include <cstring>

#include "signals.hpp"

namespace mbf::signals {

namespace {

// The signals whose default action ends the process, but for SIGBUS (below) and SIGXFSZ
// (ignored): the output's temporary file is removed before one of them ends the run.
constexpr int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,  SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGPROF, SIGVTALRM};

// The temporary files of the outputs in progress, for the signal handler to remove.
char pending_temporary[max_outputs][max_temporary_name + 1];
volatile std::sig_atomic_t have_pending_temporary[max_outputs] = {};

void remove_pending() {
  for (int slot = 0; slot < max_outputs; ++slot) {
    if (have_pending_temporary[slot]) unlink(pending_temporary[slot]);
  }
}

extern "C" void remove_pending_and_die(int signal_number) {
  remove_pending();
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
  remove_pending();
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
void install_handlers() {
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

}  // namespace

void install() { install_handlers(); }

int set_pending_temporary(const std::string& path) {
  if (path.size() > max_temporary_name) return -1;
  for (int slot = 0; slot < max_outputs; ++slot) {
    if (have_pending_temporary[slot]) continue;
    std::memcpy(pending_temporary[slot], path.c_str(), path.size() + 1);
    have_pending_temporary[slot] = 1;
    return slot;
  }
  return -1;
}

void clear_pending_temporary(int slot) {
  if (slot >= 0) have_pending_temporary[slot] = 0;
}

void set_mapped_input(const std::string& name) {
  if (name.size() >= sizeof mapped_input) return;
  std::memcpy(mapped_input, name.c_str(), name.size() + 1);
  have_mapped_input = 1;
}

void clear_mapped_input() { have_mapped_input = 0; }

blocked::blocked() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : ending_signals) sigaddset(&set, signal_number);
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

blocked::~blocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace mbf::signals
