// The array conversions on the faults bulk code has: lengths around the vector and chunk
// sizes, unaligned buffers, in-place conversion, the counting of flagged elements, the value
// written for a refused one, and the size checks of the C++ interface.
#include "msbin/array.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "msbin/test/array_reference.hpp"

#include "clones.h"

namespace msbin::test {
namespace {

// Patterns that take every path of each kernel, some of them flagged in each direction.
constexpr std::uint64_t single_patterns[] = {
    0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x81000000, 0x81800000, 0x00D63412,
    0x7F000000, 0x7F800000, 0xFF800000, 0x7FC00001, 0xFFFFFFFF, 0x00400000, 0x80200000,
    0x001FFFFF, 0x80000001, 0x01800000, 0x02000000, 0x02FFFFFF, 0x7EFFC99E, 0x409249B2};
constexpr std::uint64_t double_patterns[] = {
    0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000, 0xBFF0000000000000,
    0x8100000000000001, 0x8100000000000008, 0xFF7FFFFFFFFFFFFF, 0x00DEBC9A78563412,
    0x37F0000000000000, 0x37EFFFFFFFFFFFFF, 0x47DFFFFFFFFFFFFF, 0x47E0000000000000,
    0x7FF0000000000000, 0xFFF8000000000001, 0x000FFFFFFFFFFFFF, 0x40093640639D5E4A,
    0x8249B2031CEAF250, 0x0100000000000007};

std::vector<std::uint64_t> cycle(const direction& d, std::size_t n, std::size_t start) {
  const std::span<const std::uint64_t> pool =
      d.width == 4 ? std::span<const std::uint64_t>(single_patterns) : double_patterns;
  std::vector<std::uint64_t> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = pool[(start + i * 7) % pool.size()];
  return values;
}

// Every length up to three AVX2 vectors of bytes and one more, and lengths around the chunks
// of 4 KiB (512 doubles, 1024 singles); every source and destination alignment modulo 8; for
// every copy of the kernels that the processor runs, since each has vector tails of its own.
using array_clones = each_instruction_set;

TEST_P(array_clones, lengths_and_alignments) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 3 * 32 + 1; ++n) lengths.push_back(n);
  for (std::size_t n : {255u, 511u, 512u, 513u, 1023u, 1024u, 1025u, 2047u, 2049u, 3073u})
    lengths.push_back(n);
  for (const auto& d : directions_for(GetParam())) {
    for (std::size_t n : lengths) {
      for (std::size_t src_offset = 0; src_offset < 8; ++src_offset) {
        for (std::size_t dest_offset = 0; dest_offset < 8; ++dest_offset) {
          const std::string fault = check(d, cycle(d, n, n + src_offset), src_offset, dest_offset);
          ASSERT_EQ(fault, "");
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(clones, array_clones, ::testing::ValuesIn(detail::instruction_sets),
                         instruction_set_name);

// Flagged elements placed around the chunk boundaries (every 512 doubles, 1024 singles), where
// the first one is looked up, and where in-place conversion must still know the source.
TEST(array, count_and_first_flagged) {
  struct flagged_case {
    std::size_t length;
    std::vector<std::size_t> positions;
    const char* guards;
  };
  const flagged_case cases[] = {
      {0, {}, "empty"},
      {1, {0}, "one flagged element alone"},
      {5000, {}, "none flagged: first is the length"},
      {5000, {0}, "first element"},
      {5000, {4999}, "last element, in the partial last chunk"},
      {5000, {511, 512}, "both sides of the first double chunk boundary"},
      {5000, {1023, 1024}, "both sides of the first single chunk boundary"},
      {5000, {1024}, "first element of the second single chunk"},
      {5000, {3000, 2100, 4000, 2048}, "only in later chunks, out of order"},
      {5000, {17, 18, 19, 20, 4096}, "a run, then one far away"},
  };
  // A value each direction converts cleanly and one it flags.
  struct direction_values {
    const char* name;
    std::uint64_t clean;
    std::uint64_t flagged;
  };
  const direction_values values[] = {
      {"mbf4_to_ieee4", 0x81000000, 0x01000003},
      {"ieee4_to_mbf4", 0x3F800000, 0xFF800000},
      {"mbf8_to_ieee8", 0x8100000000000008, 0x8100000000000001},
      {"ieee8_to_mbf8", 0x3FF0000000000000, 0x8000000000000000},
  };
  for (const auto& v : values) {
    const direction* d = nullptr;
    for (const auto& candidate : directions) {
      if (std::string(candidate.name) == v.name) d = &candidate;
    }
    ASSERT_NE(d, nullptr);
    for (const auto& row : cases) {
      SCOPED_TRACE(row.guards);
      std::vector<std::uint64_t> input(row.length, v.clean);
      for (std::size_t p : row.positions) input[p] = v.flagged;
      EXPECT_EQ(check(*d, input), "");
    }
  }
}

// A refused value is written as an MBF zero that keeps the source's sign, whatever the
// destination held before.
TEST(array, refused_values_become_signed_mbf_zeros) {
  const std::array<std::uint32_t, 5> singles = {
      0x7F800000,  // +infinity
      0xFF800000,  // -infinity
      0xFFC00000,  // negative NaN
      0x7F000000,  // 2^127
      0x801FFFFF,  // negative subnormal below 2^-128
  };
  std::array<unsigned char, 20> mbf4;
  mbf4.fill(0xCC);
  std::array<float, 5> ieee4;
  std::memcpy(ieee4.data(), singles.data(), sizeof ieee4);
  const array_result r4 = ieee4_to_mbf4(ieee4, mbf4);
  EXPECT_EQ(r4.count, 5u);
  EXPECT_EQ(r4.first, 0u);
  const std::array<unsigned char, 20> expected4 = {0,    0, 0, 0, 0, 0, 0x80, 0, 0,    0,
                                                   0x80, 0, 0, 0, 0, 0, 0,    0, 0x80, 0};
  EXPECT_EQ(mbf4, expected4);

  const std::array<std::uint64_t, 2> doubles = {0x8000000000000000, 0x7FF8000000000000};
  std::array<std::byte, 16> mbf8;
  mbf8.fill(std::byte{0xCC});
  std::array<double, 2> ieee8;
  std::memcpy(ieee8.data(), doubles.data(), sizeof ieee8);
  const array_result r8 = ieee8_to_mbf8(ieee8, mbf8);
  EXPECT_EQ(r8.count, 2u);
  EXPECT_EQ(r8.first, 0u);
  std::array<std::byte, 16> expected8{};
  expected8[6] = std::byte{0x80};  // -0.0 keeps its sign; the NaN is positive
  EXPECT_EQ(mbf8, expected8);
}

// The C++ interface converts as the C one does, accepts both byte types, and refuses sizes
// that do not describe the same number of values before it writes anything.
TEST(array, span_interface) {
  const std::vector<unsigned char> mbf = {0x00, 0x00, 0x00, 0x81, 0x03, 0xB2, 0x49, 0x82};
  std::vector<float> ieee(2);
  mbf4_to_ieee4(mbf, ieee);
  EXPECT_EQ(ieee, (std::vector<float>{1.0f, 0x1.936406p+1f}));

  std::vector<std::byte> back(8);
  const array_result r = ieee4_to_mbf4(ieee, back);
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(r.first, 2u);
  EXPECT_EQ(std::memcmp(back.data(), mbf.data(), 8), 0);

  std::vector<double> wide(1);
  const std::array<std::byte, 8> mbf_one = {std::byte{0}, std::byte{0},   std::byte{0},
                                            std::byte{0}, std::byte{0},   std::byte{0},
                                            std::byte{0}, std::byte{0x81}};
  EXPECT_EQ(mbf8_to_ieee8(mbf_one, wide).count, 0u);
  EXPECT_EQ(wide[0], 1.0);

  struct size_case {
    std::size_t mbf_bytes;
    std::size_t ieee_values;
    const char* guards;
  };
  for (const auto& row : {size_case{7, 2, "a partial value"}, size_case{8, 1, "too few values"},
                          size_case{8, 3, "too many values"}, size_case{0, 1, "empty MBF side"}}) {
    SCOPED_TRACE(row.guards);
    std::vector<std::byte> bytes(row.mbf_bytes * 2, std::byte{0x11});
    std::vector<float> singles(row.ieee_values, 2.0f);
    std::vector<double> doubles(row.ieee_values, 2.0);
    const std::span<std::byte> b4(bytes.data(), row.mbf_bytes);
    const std::span<std::byte> b8(bytes.data(), row.mbf_bytes * 2);
    const auto message = [](auto&& call) {
      try {
        call();
      } catch (const std::length_error& e) {
        return std::string(e.what());
      }
      return std::string("no exception");
    };
    const std::string n4 = std::to_string(row.mbf_bytes);
    const std::string n8 = std::to_string(row.mbf_bytes * 2);
    const std::string v = std::to_string(row.ieee_values);
    EXPECT_EQ(message([&] { mbf4_to_ieee4(b4, singles); }),
              "msbin::mbf4_to_ieee4: " + n4 + " MBF bytes do not hold " + v + " values of 4 bytes");
    EXPECT_EQ(message([&] { ieee4_to_mbf4(singles, b4); }),
              "msbin::ieee4_to_mbf4: " + n4 + " MBF bytes do not hold " + v + " values of 4 bytes");
    EXPECT_EQ(message([&] { mbf8_to_ieee8(b8, doubles); }),
              "msbin::mbf8_to_ieee8: " + n8 + " MBF bytes do not hold " + v + " values of 8 bytes");
    EXPECT_EQ(message([&] { ieee8_to_mbf8(doubles, b8); }),
              "msbin::ieee8_to_mbf8: " + n8 + " MBF bytes do not hold " + v + " values of 8 bytes");
    EXPECT_EQ(singles, std::vector<float>(row.ieee_values, 2.0f));
    EXPECT_EQ(doubles, std::vector<double>(row.ieee_values, 2.0));
    EXPECT_EQ(bytes, std::vector<std::byte>(row.mbf_bytes * 2, std::byte{0x11}));
  }

  // In place through spans: the IEEE values and their own bytes.
  std::vector<double> values = {1.0, -0.0, 0.5};
  const array_result in_place = ieee8_to_mbf8(values, std::as_writable_bytes(std::span(values)));
  EXPECT_EQ(in_place.count, 1u);
  EXPECT_EQ(in_place.first, 1u);
  EXPECT_EQ(mbf8_to_ieee8(std::as_bytes(std::span(values)), values).count, 0u);
  EXPECT_EQ(values, (std::vector<double>{1.0, 0.0, 0.5}));
}

}  // namespace
}  // namespace msbin::test
