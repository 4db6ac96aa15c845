// The driver of the sweeps: work over a range of indices, split across every core, with the
// lowest failing index or its fault reported, so that a red sweep names the same case however
// many threads ran it.
#ifndef MSBIN_TEST_SWEEP_HPP
#define MSBIN_TEST_SWEEP_HPP

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace msbin::test {

// Calls work(begin, end) on slices of [0, count) that together cover it once, on as many
// threads as the machine has cores. Slices are handed out in order, at least sixteen to a
// thread and none above 2^20 indices, so that every thread gets a share of each region of the
// range and a thread that the machine holds back delays the end by little.
template <typename Work>
void parallel_for(std::uint64_t count, Work work) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t slice =
      std::clamp<std::uint64_t>(count / (threads * 16u), 1, std::uint64_t{1} << 20);
  std::atomic<std::uint64_t> next{0};
  std::vector<std::jthread> pool;
  for (unsigned i = 0; i < threads; ++i) {
    pool.emplace_back([&] {
      for (;;) {
        const std::uint64_t begin = next.fetch_add(slice);
        if (begin >= count) return;
        work(begin, std::min(count, begin + slice));
      }
    });
  }
}

struct sweep_result {
  std::uint64_t failures = 0;
  std::uint64_t first = 0;  // the lowest failing index; the count when none failed
};

// Calls passes(i) for every i in [0, count) across all cores, and counts the indices for which
// it returns false.
template <typename Passes>
sweep_result sweep(std::uint64_t count, Passes passes) {
  std::atomic<std::uint64_t> failures{0};
  std::atomic<std::uint64_t> first{count};
  parallel_for(count, [&](std::uint64_t begin, std::uint64_t end) {
    std::uint64_t local_failures = 0;
    std::uint64_t local_first = count;
    for (std::uint64_t i = begin; i < end; ++i) {
      if (!passes(i)) {
        ++local_failures;
        local_first = std::min(local_first, i);
      }
    }
    failures += local_failures;
    std::uint64_t seen = first.load();
    while (local_first < seen && !first.compare_exchange_weak(seen, local_first)) {
    }
  });
  return {failures.load(), first.load()};
}

// How many of the 32-bit patterns 0, stride, 2 x stride, ... lie below 2^32.
constexpr std::uint64_t patterns_32_bit(std::uint64_t stride) {
  return ((std::uint64_t{1} << 32) + stride - 1) / stride;
}

// Calls passes(pattern) for the 32-bit patterns 0, stride, 2 x stride, ... below 2^32 across
// all cores, and counts those for which it returns false; first is the lowest of them, or 2^32
// when none failed.
template <typename Passes>
sweep_result sweep_32_bit_patterns(std::uint64_t stride, Passes passes) {
  const sweep_result r = sweep(patterns_32_bit(stride), [&](std::uint64_t i) {
    return passes(static_cast<std::uint32_t>(i * stride));
  });
  return {r.failures, r.failures == 0 ? std::uint64_t{1} << 32 : r.first * stride};
}

// Calls fault(i), which describes what is wrong with case i or returns "", for i in
// [0, count) across all cores, and returns the fault of the lowest failing case, or "". Cases
// above a failure found already are skipped.
template <typename Fault>
std::string first_fault(std::uint64_t count, Fault fault) {
  std::mutex lock;
  std::atomic<std::uint64_t> lowest{count};
  std::string found;
  parallel_for(count, [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t i = begin; i < end && i < lowest.load(std::memory_order_relaxed); ++i) {
      std::string f = fault(i);
      if (f.empty()) continue;
      const std::scoped_lock hold(lock);
      if (i < lowest) {
        lowest = i;
        found = std::move(f);
      }
      return;
    }
  });
  return found;
}

// Calls fault(i), which describes what is wrong with case i or returns "", for every i in
// [0, count) across all cores, and returns the faults of the lowest `most` failing cases with
// their indices, lowest first: enough to show what a red sample has in common without
// flooding the log.
template <typename Fault>
std::vector<std::pair<std::uint64_t, std::string>> lowest_faults(std::uint64_t count, Fault fault,
                                                                 std::size_t most = 10) {
  std::vector<std::string> faults(count);
  parallel_for(count, [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t i = begin; i < end; ++i) faults[i] = fault(i);
  });
  std::vector<std::pair<std::uint64_t, std::string>> lowest;
  for (std::uint64_t i = 0; i < count && lowest.size() < most; ++i) {
    if (!faults[i].empty()) lowest.emplace_back(i, std::move(faults[i]));
  }
  return lowest;
}

}  // namespace msbin::test

#endif
