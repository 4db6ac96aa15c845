// Proofs that the array kernels give, element for element, what the scalar functions give:
// every single-precision bit pattern in both directions, and for doubles every exponent
// boundary and a large seeded sample. Each proof runs once for every instruction set that the
// kernels are built for and the processor runs. MSBIN_SWEEP_STRIDE thins the patterns out in
// slow builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "msbin/test/array_reference.hpp"
#include "msbin/test/patterns.hpp"
#include "msbin/test/sweep.hpp"
#include "clones.h"

namespace msbin::test {
namespace {

constexpr std::uint64_t stride = MSBIN_SWEEP_STRIDE;

using array_sweep = each_instruction_set;

// Runs check() on chunks 0 to chunks - 1, which make(c, values) fills, over all cores, and
// returns the fault of the lowest failing chunk, or an empty string.
template <class Make>
std::string check_chunks(const direction& d, std::uint64_t chunks, Make make) {
  return first_fault(chunks, [&](std::uint64_t c) {
    std::vector<std::uint64_t> values;
    make(c, values);
    // Offsets that change from chunk to chunk put the values at every pair of alignments.
    return check(d, values, (c / 8) % 8, c % 8);
  });
}

// Every pattern 0, stride, 2 x stride, ... below 2^32, in chunks of an odd length.
std::string sweep_singles(const direction& d) {
  constexpr std::uint64_t chunk = 4099;
  const std::uint64_t patterns = patterns_32_bit(stride);
  return check_chunks(d, (patterns + chunk - 1) / chunk,
                      [&](std::uint64_t c, std::vector<std::uint64_t>& values) {
                        values.clear();
                        const std::uint64_t end = std::min(patterns, (c + 1) * chunk);
                        for (std::uint64_t p = c * chunk; p < end; ++p)
                          values.push_back(p * stride);
                      });
}

TEST_P(array_sweep, mbf4_to_ieee4_every_pattern) {
  EXPECT_EQ(sweep_singles(find("mbf4_to_ieee4")), "");
}

TEST_P(array_sweep, ieee4_to_mbf4_every_pattern) {
  EXPECT_EQ(sweep_singles(find("ieee4_to_mbf4")), "");
}

// Fraction bits worth trying at every exponent: none, the lowest, each of the three MBF bits
// an IEEE double cannot hold, the highest, all, and a mixed pattern.
constexpr std::uint64_t mbf8_fractions[] = {0,
                                            1,
                                            2,
                                            4,
                                            7,
                                            8,
                                            9,
                                            0x00000000000000F,
                                            0x0040000000000000,
                                            0x007FFFFFFFFFFFF8,
                                            0x007FFFFFFFFFFFFF,
                                            0x0012345678ABCDEF};
constexpr std::uint64_t ieee8_fractions[] = {
    0, 1, 2, 0x0008000000000000, 0x000FFFFFFFFFFFFE, 0x000FFFFFFFFFFFFF, 0x00023456789ABCDE};

TEST_P(array_sweep, mbf8_to_ieee8_every_exponent) {
  EXPECT_EQ(check(find("mbf8_to_ieee8"), mbf8_at_every_exponent(mbf8_fractions), 3, 5), "");
}

TEST_P(array_sweep, ieee8_to_mbf8_every_exponent) {
  EXPECT_EQ(check(find("ieee8_to_mbf8"), ieee8_at_every_exponent(ieee8_fractions), 5, 3), "");
}

// 10^8 values per direction, fewer by the stride; each chunk has its own seed, so the sample
// does not depend on the number of threads.
constexpr std::uint64_t random_chunk = 10007;
const std::uint64_t random_chunks = 100'000'000 / stride / random_chunk + 1;

TEST_P(array_sweep, mbf8_to_ieee8_random) {
  EXPECT_EQ(check_chunks(find("mbf8_to_ieee8"), random_chunks,
                         [](std::uint64_t c, std::vector<std::uint64_t>& values) {
                           std::mt19937_64 random(0x4D42460000000000u + c);
                           values.assign(random_chunk, 0);
                           for (auto& v : values) v = random();
                         }),
            "");
}

TEST_P(array_sweep, ieee8_to_mbf8_random) {
  EXPECT_EQ(check_chunks(find("ieee8_to_mbf8"), random_chunks,
                         [](std::uint64_t c, std::vector<std::uint64_t>& values) {
                           std::mt19937_64 random(0x4945454500000000u + c);
                           values.assign(random_chunk, 0);
                           // Uniform patterns have an MBF form one time in eight; every
                           // other value is pulled into the exponent fields near that range.
                           for (std::size_t i = 0; i < values.size(); ++i) {
                             std::uint64_t v = random();
                             if (i % 2 == 1) {
                               const std::uint64_t field = 880 + (v >> 52) % 290;
                               v = (v & 0x800FFFFFFFFFFFFFu) | field << 52;
                             }
                             values[i] = v;
                           }
                         }),
            "");
}

INSTANTIATE_TEST_SUITE_P(clones, array_sweep, ::testing::ValuesIn(detail::instruction_sets),
                         instruction_set_name);

}  // namespace
}  // namespace msbin::test
