// The console's Ctrl-C, Ctrl-Break and close events remove the temporary files of the outputs
// in progress, then let Windows end the process as it would have.
#include <windows.h>

#include <mutex>

#include "signals.hpp"
#include "windows.hpp"

namespace mbf::signals {

namespace {

std::recursive_mutex& lock() {
  static std::recursive_mutex the_lock;
  return the_lock;
}

std::wstring pending_temporary[max_outputs];
bool have_pending_temporary[max_outputs] = {};

BOOL WINAPI remove_pending(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  const std::lock_guard<std::recursive_mutex> guard(lock());
  for (int slot = 0; slot < max_outputs; ++slot) {
    if (have_pending_temporary[slot]) DeleteFileW(pending_temporary[slot].c_str());
  }
  return FALSE;  // the default handler ends the process
}

}  // namespace

void install() {
  static const bool installed = SetConsoleCtrlHandler(remove_pending, TRUE) != 0;
  (void)installed;
}

int set_pending_temporary(const std::string& path) {
  if (path.size() > max_temporary_name) return -1;
  const std::lock_guard<std::recursive_mutex> guard(lock());
  for (int slot = 0; slot < max_outputs; ++slot) {
    if (have_pending_temporary[slot]) continue;
    pending_temporary[slot] = windows::wide(path);
    have_pending_temporary[slot] = true;
    return slot;
  }
  return -1;
}

void clear_pending_temporary(int slot) {
  const std::lock_guard<std::recursive_mutex> guard(lock());
  if (slot >= 0) have_pending_temporary[slot] = false;
}

void set_mapped_input(const std::string&) {}
void clear_mapped_input() {}

blocked::blocked() { lock().lock(); }
blocked::~blocked() { lock().unlock(); }

}  // namespace mbf::signals
