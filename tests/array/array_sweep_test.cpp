// Proofs that the array kernels give, element for element, what the scalar functions give:
// every single-precision bit pattern in both directions, and for doubles every exponent
// boundary and a large seeded sample. Each proof runs once for every instruction set that the
// kernels are built for and the processor runs. MSBIN_SWEEP_STRIDE thins the patterns out in
// slow builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "clones.h"
#include "reference.h"

namespace msbin::test {
namespace {

constexpr std::uint64_t stride = MSBIN_SWEEP_STRIDE;

using array_sweep = each_instruction_set;

// Runs check() on chunks 0 to chunks - 1, which make(c, values) fills, over all cores, and
// returns the fault of the lowest failing chunk, or an empty string.
template <class Make>
std::string check_chunks(const direction& d, std::uint64_t chunks, Make make) {
  std::atomic<std::uint64_t> next{0};
  std::mutex lock;
  std::uint64_t failed_chunk = chunks;
  std::string fault;
  auto work = [&](std::size_t worker) {
    std::vector<std::uint64_t> values;
    for (std::uint64_t c = next++; c < chunks; c = next++) {
      make(c, values);
      // Odd offsets that change from chunk to chunk put the values at every alignment.
      std::string found = check(d, values, worker % 8, (c * 3) % 8);
      if (!found.empty()) {
        const std::scoped_lock hold(lock);
        if (c < failed_chunk) {
          failed_chunk = c;
          fault = std::move(found);
        }
        next = chunks;
      }
    }
  };
  std::vector<std::thread> workers;
  const std::size_t count = std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t w = 0; w < count; ++w) workers.emplace_back(work, w);
  for (auto& w : workers) w.join();
  return fault;
}

// Every pattern 0, stride, 2 x stride, ... below 2^32, in chunks of an odd length.
std::string sweep_singles(const direction& d) {
  constexpr std::uint64_t chunk = 4099;
  const std::uint64_t patterns = ((std::uint64_t{1} << 32) + stride - 1) / stride;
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
  std::vector<std::uint64_t> values;
  for (std::uint64_t exponent = 0; exponent < 256; ++exponent) {
    for (std::uint64_t sign = 0; sign < 2; ++sign) {
      for (std::uint64_t fraction : mbf8_fractions) {
        values.push_back(exponent << 56 | sign << 55 | fraction);
      }
    }
  }
  EXPECT_EQ(check(find("mbf8_to_ieee8"), values, 3, 5), "");
}

TEST_P(array_sweep, ieee8_to_mbf8_every_exponent) {
  std::vector<std::uint64_t> values;
  for (std::uint64_t field = 0; field < 2048; ++field) {
    for (std::uint64_t sign = 0; sign < 2; ++sign) {
      for (std::uint64_t fraction : ieee8_fractions) {
        values.push_back(sign << 63 | field << 52 | fraction);
      }
    }
  }
  EXPECT_EQ(check(find("ieee8_to_mbf8"), values, 5, 3), "");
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
