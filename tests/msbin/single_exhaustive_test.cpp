// Every one of the 2^32 bit patterns through both single-precision conversions, compared with
// the arithmetic oracle. A build with MSBIN_SWEEP_STRIDE above 1 visits every stride-th
// pattern instead, to keep sanitizer builds quick.
#include <gtest/gtest.h>

#include <cstdint>

#include "msbin/msbin.h"
#include "msbin/test/hex.hpp"
#include "msbin/test/sweep.hpp"
#include "oracle.h"

namespace msbin::test {
namespace {

constexpr std::uint64_t stride = MSBIN_SWEEP_STRIDE;

TEST(single_exhaustive, mbf_to_ieee_matches_the_oracle_for_every_pattern) {
  const sweep_result r = sweep_32_bit_patterns(stride, [](std::uint32_t mbf) {
    return call(_fmsbintoieee, mbf, ~mbf) == mbf4_to_ieee4(mbf);
  });
  ASSERT_EQ(r.failures, 0u) << "first at MBF " << hex_bytes(r.first, 4) << ": got "
                            << hex_bytes(call(_fmsbintoieee, std::uint32_t(r.first)).bits, 4)
                            << ", expected "
                            << hex_bytes(mbf4_to_ieee4(std::uint32_t(r.first)).bits, 4);
}

TEST(single_exhaustive, ieee_to_mbf_matches_the_oracle_for_every_pattern) {
  // A refused value must leave the destination as it was: start it at a pattern that no
  // conversion of this source writes.
  const auto matches = [](std::uint32_t ieee) {
    const converted expected = ieee4_to_mbf4(ieee);
    const converted got = call(_fieeetomsbin, ieee, ~ieee);
    if (expected.result == 1) return got == converted{~ieee, 1};
    return got == expected;
  };
  const sweep_result r = sweep_32_bit_patterns(stride, matches);
  const auto first = static_cast<std::uint32_t>(r.first);
  ASSERT_EQ(r.failures, 0u) << "first at IEEE " << hex_bytes(first, 4) << ": got "
                            << hex_bytes(call(_fieeetomsbin, first, ~first).bits, 4) << " result "
                            << call(_fieeetomsbin, first, ~first).result << ", expected "
                            << hex_bytes(ieee4_to_mbf4(first).bits, 4) << " result "
                            << ieee4_to_mbf4(first).result;
}

}  // namespace
}  // namespace msbin::test
