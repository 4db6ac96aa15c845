// Every one of the 2^32 bit patterns through both single-precision conversions, compared with
// the arithmetic oracle. A build with MSBIN_SWEEP_STRIDE above 1 visits every stride-th
// pattern instead, to keep sanitizer builds quick.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "msbin/msbin.h"
#include "oracle.h"

namespace msbin::test {
namespace {

constexpr std::uint64_t stride = MSBIN_SWEEP_STRIDE;
constexpr std::uint64_t pattern_count = std::uint64_t{1} << 32;

struct sweep_result {
  std::uint64_t mismatches = 0;
  std::uint64_t first = pattern_count;  // the lowest mismatching pattern
};

// Runs matches(pattern) on every visited pattern, split across all cores in interleaved
// blocks so that every thread gets a share of each region of the space.
template <typename Matches>
sweep_result sweep(Matches matches) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  constexpr std::uint64_t block = std::uint64_t{1} << 20;
  std::atomic<std::uint64_t> next_block{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint64_t> first{pattern_count};

  auto work = [&] {
    for (;;) {
      const std::uint64_t start = next_block.fetch_add(block);
      if (start >= pattern_count) return;
      std::uint64_t local_mismatches = 0;
      std::uint64_t local_first = pattern_count;
      // Visit the multiples of stride inside [start, start + block).
      for (std::uint64_t p = (start + stride - 1) / stride * stride; p < start + block;
           p += stride) {
        if (!matches(static_cast<std::uint32_t>(p))) {
          ++local_mismatches;
          local_first = std::min(local_first, p);
        }
      }
      mismatches += local_mismatches;
      std::uint64_t seen = first.load();
      while (local_first < seen && !first.compare_exchange_weak(seen, local_first)) {
      }
    }
  };
  std::vector<std::jthread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
  pool.clear();  // joins
  return {mismatches.load(), first.load()};
}

TEST(SingleExhaustive, MbfToIeeeMatchesTheOracleForEveryPattern) {
  const sweep_result r =
      sweep([](std::uint32_t mbf) { return call(_fmsbintoieee, mbf, ~mbf) == mbf4_to_ieee4(mbf); });
  ASSERT_EQ(r.mismatches, 0u) << "first at MBF " << bytes_of(r.first, 4) << ": got "
                              << bytes_of(call(_fmsbintoieee, std::uint32_t(r.first)).bits, 4)
                              << ", expected "
                              << bytes_of(mbf4_to_ieee4(std::uint32_t(r.first)).bits, 4);
}

TEST(SingleExhaustive, IeeeToMbfMatchesTheOracleForEveryPattern) {
  // A refused value must leave the destination as it was: start it at a pattern that no
  // conversion of this source writes.
  const auto matches = [](std::uint32_t ieee) {
    const outcome expected = ieee4_to_mbf4(ieee);
    const outcome got = call(_fieeetomsbin, ieee, ~ieee);
    if (expected.result == 1) return got == outcome{~ieee, 1};
    return got == expected;
  };
  const sweep_result r = sweep(matches);
  const auto first = static_cast<std::uint32_t>(r.first);
  ASSERT_EQ(r.mismatches, 0u) << "first at IEEE " << bytes_of(first, 4) << ": got "
                              << bytes_of(call(_fieeetomsbin, first, ~first).bits, 4) << " result "
                              << call(_fieeetomsbin, first, ~first).result << ", expected "
                              << bytes_of(ieee4_to_mbf4(first).bits, 4) << " result "
                              << ieee4_to_mbf4(first).result;
}

}  // namespace
}  // namespace msbin::test
