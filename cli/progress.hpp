// A one-line progress display on standard error for long runs: bytes done, the share of the
// input and the rate. It shows only when standard error is a terminal and the run has lasted
// longer than a moment, so scripts and short runs never see it.
#ifndef MSBIN_CLI_PROGRESS_HPP
#define MSBIN_CLI_PROGRESS_HPP

#include <chrono>
#include <cstdint>
#include <optional>

namespace mbf {

class progress {
 public:
  // total: the input's size, when known.
  explicit progress(std::optional<std::uint64_t> total);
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
