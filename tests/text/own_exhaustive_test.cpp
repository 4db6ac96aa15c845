// Every float pattern through the library's own shortest IEEE text (own.hpp), which must equal
// std::to_chars; the WebAssembly build writes f4 fields this way. Reading back, through the exact
// big-integer path every time, would take half an hour of processor time; own_test.cpp reads
// back a million patterns. MSBIN_SWEEP_STRIDE above 1 visits every stride-th pattern instead.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "detail.hpp"
#include "own.hpp"
#include "msbin/test/hex.hpp"
#include "msbin/test/mpfr_reference.hpp"
#include "msbin/test/sweep.hpp"

namespace msbin::test {
namespace {

constexpr std::uint64_t stride = MSBIN_SWEEP_STRIDE;
constexpr std::uint64_t pattern_count = std::uint64_t{1} << 32;

bool own_text_is_standard(std::uint32_t pattern) {
  const auto value = std::bit_cast<float>(pattern);
  if (!std::isfinite(value)) return true;
  char own[64], standard[64];
  const char* own_end = detail::format_float_shortest(own, value);
  const char* standard_end = std::to_chars(standard, standard + sizeof standard, value).ptr;
  return std::string_view(own, own_end) == std::string_view(standard, standard_end);
}

TEST(own_ieee_exhaustive, every_float_writes_as_to_chars) {
  std::atomic<std::uint64_t> first{pattern_count};
  parallel_for(pattern_count / stride, [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t i = begin; i < end; ++i) {
      const std::uint64_t pattern = i * stride;
      if (pattern >= first.load(std::memory_order_relaxed)) return;
      if (!own_text_is_standard(static_cast<std::uint32_t>(pattern))) {
        std::uint64_t seen = first.load();
        while (pattern < seen && !first.compare_exchange_weak(seen, pattern)) {
        }
        return;
      }
    }
  });
  EXPECT_EQ(first.load(), pattern_count) << "first failing pattern " << hex(first.load(), 8);
}

}  // namespace
}  // namespace msbin::test
