/*
 * Draws one status line on standard error and redraws it in place. A disabled display returns
 * after a single test in update; an enabled one reads the clock on each call but draws at most
 * once every 200 ms.
 */
#include "progress.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>

namespace mbf {

namespace {

constexpr double mebibyte = 1024.0 * 1024.0;

bool stderr_on_terminal() {
#ifdef _WIN32
  return _isatty(2) != 0;
#else
  return isatty(STDERR_FILENO) == 1;
#endif
}

}  // namespace

progress::progress(std::optional<std::uint64_t> total, bool output_on_terminal)
    : enabled_(stderr_on_terminal() && !output_on_terminal), total_(total) {}

progress::~progress() {
  // Clears only a line that was drawn, so no escape sequence reaches a redirected standard error.
  if (shown_) std::fputs("\r\033[K", stderr);
}

void progress::update(std::uint64_t done) {
  if (!enabled_) return;
  const clock::time_point now = clock::now();
  // next_ starts 500 ms after start_, so the division by seconds below never meets zero.
  if (now < next_) return;
  next_ = now + std::chrono::milliseconds(200);
  shown_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = static_cast<double>(done) / mebibyte / seconds;
  // An unknown or zero total has no share to show.
  if (total_ && *total_ > 0) {
    std::fprintf(stderr, "\r\033[K%.1f MiB of %.1f MiB (%.0f%%), %.0f MiB/s",
                 static_cast<double>(done) / mebibyte, static_cast<double>(*total_) / mebibyte,
                 100.0 * static_cast<double>(done) / static_cast<double>(*total_), rate);
  } else {
    std::fprintf(stderr, "\r\033[K%.1f MiB, %.0f MiB/s", static_cast<double>(done) / mebibyte,
                 rate);
  }
  std::fflush(stderr);
}

}  // namespace mbf
