// A one-line progress display on standard error for long runs: bytes done, the share of the
// input and the rate. It shows only when standard error is a terminal that the output does not
// go to, and the run has lasted longer than a moment, so scripts, short runs and rows printed
// on the terminal never see it.
#ifndef MSBIN_CLI_PROGRESS_HPP
#define MSBIN_CLI_PROGRESS_HPP

#include <chrono>
#include <cstdint>
#include <optional>

namespace mbf {

class progress {
 public:
  // total: the input's size, when known; output_on_terminal: whether the output is written to
  // a terminal, where the line would land among the rows.
  progress(std::optional<std::uint64_t> total, bool output_on_terminal);
  ~progress();  // clears the line
  progress(const progress&) = delete;
  progress& operator=(const progress&) = delete;

  // Cheap enough to call once per chunk.
  void update(std::uint64_t done);

 private:
  using clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  std::optional<std::uint64_t> total_;
  clock::time_point start_ = clock::now();
  clock::time_point next_ = start_ + std::chrono::milliseconds(500);
};

}  // namespace mbf

#endif  // MSBIN_CLI_PROGRESS_HPP
