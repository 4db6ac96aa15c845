// The commands' handling of the signals that end a process: the output's temporary file is
// removed before one of them does, and a fault in a mapped input fails the run with a message.
// On Windows the signals are the console's Ctrl-C, Ctrl-Break and close events, and a mapped
// file cannot be cut short.
//
// This state is process-wide, as signal dispositions are: a limit of the command library is that
// one process runs one command at a time, with at most max_outputs outputs being written and
// one input mapped at once. The handlers are installed once, on first need, only for signals whose
// disposition is still the default (a handler that a program embedding the commands set stays),
// but for SIGBUS, which is always the commands' own.
#ifndef MSBIN_CLI_SIGNALS_HPP
#define MSBIN_CLI_SIGNALS_HPP

#include <csignal>
#include <string>

namespace mbf::signals {

// Installs the handlers, once.
void install();

inline constexpr int max_outputs = 16;

// Names a temporary file a signal must remove; returns the slot to clear once it is renamed or
// removed, or -1 when the name is too long or every slot is taken.
int set_pending_temporary(const std::string& path);
void clear_pending_temporary(int slot);

// Names the input whose mapping is read, for the message of a fault in it, or none.
void set_mapped_input(const std::string& name);
void clear_mapped_input();

// The longest temporary file name set_pending_temporary holds.
inline constexpr std::size_t max_temporary_name = 4095;

// Blocks the ending signals for its lifetime, so that a handler never sees a half-updated
// name. (On Windows, where the console's handler runs on a thread of its own, it holds the lock
// that handler takes.)
class blocked {
 public:
  blocked();
  ~blocked();
  blocked(const blocked&) = delete;
  blocked& operator=(const blocked&) = delete;

 private:
#ifndef _WIN32
  sigset_t saved_;
#endif
};

}  // namespace mbf::signals

#endif  // MSBIN_CLI_SIGNALS_HPP
