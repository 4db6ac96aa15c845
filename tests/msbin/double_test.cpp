// The double-precision conversions against the arithmetic oracle: every exponent of both
// formats with fractions that probe the bits at the edges, then a large seeded random sample.
// Along the way every accepted IEEE value must survive IEEE -> MBF -> IEEE unchanged, and
// converting in place must give what converting into a separate object gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "msbin/msbin.h"
#include "msbin/test/hex.hpp"
#include "msbin/test/patterns.hpp"
#include "msbin/test/sweep.hpp"
#include "oracle.h"

namespace msbin::test {
namespace {

constexpr std::uint64_t stride = MSBIN_SWEEP_STRIDE;

// Fractions that set the lowest bits, the highest bits, alternating bits and all bits.
constexpr std::uint64_t probe_fractions[] = {
    0x0000000000000000, 0x0000000000000001, 0x0000000000000007, 0x0000000000000008,
    0x0000000000000010, 0x0000000000000080, 0x0000000000000100, 0x0008000000000000,
    0x0040000000000000, 0x0055555555555555, 0x002AAAAAAAAAAAAA, 0x007FFFFFFFFFFFFF,
    0x0123456789ABCDEF, 0x00FEDCBA98765432, 0xFFFFFFFFFFFFFFFF};

std::uint64_t in_place(int (*convert)(const double*, double*), std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  convert(&value, &value);
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string mismatch(const char* format, std::uint64_t source, converted got, converted expected) {
  return std::string(format) + " " + hex_bytes(source, 8) + " gave " + hex_bytes(got.bits, 8) +
         " result " + std::to_string(got.result) + ", expected " + hex_bytes(expected.bits, 8) +
         " result " + std::to_string(expected.result);
}

// Checks one MBF double; returns an empty string or what went wrong.
std::string check_mbf(std::uint64_t mbf) {
  const converted expected = mbf8_to_ieee8(mbf);
  const converted got = call(_dmsbintoieee, mbf, ~mbf);
  if (got != expected) return mismatch("MBF", mbf, got, expected);
  if (in_place(_dmsbintoieee, mbf) != got.bits) return "MBF " + hex_bytes(mbf, 8) + " in place";
  return {};
}

// Checks one IEEE double, and that an accepted one converts back to the same bytes.
std::string check_ieee(std::uint64_t ieee) {
  const converted expected = ieee8_to_mbf8(ieee);
  const converted got = call(_dieeetomsbin, ieee, ~ieee);
  if (got != expected) return mismatch("IEEE", ieee, got, expected);
  if (in_place(_dieeetomsbin, ieee) != got.bits) return "IEEE " + hex_bytes(ieee, 8) + " in place";
  if (got.result == 0 && call(_dmsbintoieee, got.bits) != converted{ieee, 0}) {
    return "IEEE " + hex_bytes(ieee, 8) + " did not come back from MBF " + hex_bytes(got.bits, 8);
  }
  return {};
}

TEST(double_boundaries, every_mbf_exponent_byte) {
  for (const std::uint64_t mbf : mbf8_at_every_exponent(probe_fractions)) {
    ASSERT_EQ(check_mbf(mbf), "");
  }
}

TEST(double_boundaries, every_ieee_exponent_field) {
  for (const std::uint64_t ieee : ieee8_at_every_exponent(probe_fractions)) {
    ASSERT_EQ(check_ieee(ieee), "");
  }
}

// splitmix64: a small, well-mixed generator whose sequence is fixed by its seed.
struct splitmix64 {
  std::uint64_t state;
  std::uint64_t operator()() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
};

// Runs check on values_per_direction / stride generated values, in chunks of fixed seeds so
// that the sample is the same however many threads share it. Returns the first fault of the
// lowest failing chunk.
template <typename Generate, typename Check>
std::string random_sweep(std::uint64_t seed_base, Generate generate, Check check) {
  constexpr std::uint64_t values = (std::uint64_t{1} << 26) / stride;
  constexpr std::uint64_t chunk = std::uint64_t{1} << 16;
  constexpr std::uint64_t chunks = (values + chunk - 1) / chunk;
  return first_fault(chunks, [&](std::uint64_t c) {
    splitmix64 random{seed_base + c};
    for (std::uint64_t i = 0; i < chunk; ++i) {
      std::string fault = check(generate(random));
      if (!fault.empty()) return fault;
    }
    return std::string();
  });
}

TEST(double_random, mbf_to_ieee_matches_the_oracle) {
  // Any 64 bits are an MBF double; a quarter of the sample gets exponent byte 0 to 3, the
  // zeros and the values whose IEEE form lies nearest the bottom of the range.
  const auto generate = [](splitmix64& random) {
    std::uint64_t bits = random();
    if ((bits & 3) == 0) bits = (bits & ((std::uint64_t{1} << 56) - 1)) | (bits >> 2 & 3) << 56;
    return bits;
  };
  EXPECT_EQ(random_sweep(0x4D42460000000000, generate, check_mbf), "");
}

TEST(double_random, ieee_to_mbf_matches_the_oracle_and_comes_back) {
  // Uniform bits put only one value in eight inside the MBF range, so half the sample is
  // drawn with an exponent inside it or just outside.
  const auto generate = [](splitmix64& random) {
    std::uint64_t bits = random();
    if (bits & 1) {
      const std::uint64_t exponent = 894 - 2 + random() % 260;  // 892 to 1151
      bits = (bits & 0x800FFFFFFFFFFFFF) | exponent << 52;
    }
    return bits;
  };
  EXPECT_EQ(random_sweep(0x4945454500000000, generate, check_ieee), "");
}

}  // namespace
}  // namespace msbin::test
