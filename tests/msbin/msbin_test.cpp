// Byte-level cases for the four conversions: the values the data-file programs write, the
// format boundaries, and the inputs that have no counterpart in the other format.
#include "msbin/msbin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>

#include "oracle.h"

namespace msbin::test {
namespace {

// Parses bytes in storage order, "03 B2 49 82", into a little-endian integer.
std::uint64_t bits_of(const std::string& bytes) {
  std::istringstream in(bytes);
  std::uint64_t bits = 0;
  unsigned byte = 0;
  for (int shift = 0; in >> std::hex >> byte; shift += 8) bits |= std::uint64_t{byte} << shift;
  return bits;
}

std::uint32_t bits32_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(bits_of(bytes));
}

struct byte_case {
  const char* what;
  const char* source;    // storage order
  const char* expected;  // storage order; for result 1 of _fieeetomsbin, unused
  int result;
};

std::ostream& operator<<(std::ostream& out, const byte_case& c) { return out << c.what; }

// A destination pattern that no conversion writes, to see whether one was written at all.
constexpr std::uint64_t untouched = 0xA5A5A5A5A5A5A5A5;

// Converts c.source with convert and checks the destination bytes and the result; also checks
// that converting in place, the source and the destination one object, gives the same.
template <typename Float>
void check(int (*convert)(const Float*, Float*), const byte_case& c, bool refused_untouched) {
  using bits = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;
  constexpr int size = sizeof(Float);
  const auto before = static_cast<bits>(untouched);
  const auto source = static_cast<bits>(bits_of(c.source));
  const auto expected =
      refused_untouched && c.result == 1 ? before : static_cast<bits>(bits_of(c.expected));

  const outcome separate = call(convert, source, before);
  EXPECT_EQ(bytes_of(separate.bits, size), bytes_of(expected, size)) << "from " << c.source;
  EXPECT_EQ(separate.result, c.result) << "from " << c.source;

  Float value;
  std::memcpy(&value, &source, size);
  const int result = convert(&value, &value);
  bits in_place = 0;
  std::memcpy(&in_place, &value, size);
  const bits expected_in_place = refused_untouched && c.result == 1 ? source : expected;
  EXPECT_EQ(bytes_of(in_place, size), bytes_of(expected_in_place, size)) << "in place";
  EXPECT_EQ(result, c.result) << "in place";
}

class MbfSingleToIeee : public ::testing::TestWithParam<byte_case> {};
TEST_P(MbfSingleToIeee, GivesTheseBytes) { check(_fmsbintoieee, GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(
    Cases, MbfSingleToIeee,
    ::testing::Values(
        byte_case{"one", "00 00 00 81", "00 00 80 3F", 0},
        byte_case{"minus one", "00 00 80 81", "00 00 80 BF", 0},
        byte_case{"3.15149", "03 B2 49 82", "03 B2 49 40", 0},
        byte_case{"12.60596", "03 B2 49 84", "03 B2 49 41", 0},
        byte_case{"zero", "00 00 00 00", "00 00 00 00", 0},
        byte_case{"zero with stray bits", "12 34 D6 00", "00 00 00 00", 0},
        byte_case{"zero with the sign bit", "00 00 80 00", "00 00 00 00", 0},
        byte_case{"2^126", "00 00 00 FF", "00 00 80 7E", 0},
        byte_case{"largest", "FF FF 7F FF", "FF FF FF 7E", 0},
        byte_case{"2^-126, smallest IEEE normal", "00 00 00 03", "00 00 80 00", 0},
        byte_case{"2^-127, exponent byte 2", "00 00 00 02", "00 00 40 00", 0},
        byte_case{"2^-128, smallest MBF", "00 00 00 01", "00 00 20 00", 0},
        byte_case{"exponent byte 2 drops its lowest bit", "FF FF 7F 02", "FF FF 7F 00", 0},
        byte_case{"exponent byte 1 drops two bits", "03 00 80 01", "00 00 20 80", 0}));

class IeeeSingleToMbf : public ::testing::TestWithParam<byte_case> {};
TEST_P(IeeeSingleToMbf, GivesTheseBytes) { check(_fieeetomsbin, GetParam(), true); }
INSTANTIATE_TEST_SUITE_P(
    Cases, IeeeSingleToMbf,
    ::testing::Values(byte_case{"one", "00 00 80 3F", "00 00 00 81", 0},
                      byte_case{"minus one", "00 00 80 BF", "00 00 80 81", 0},
                      byte_case{"3.15149", "03 B2 49 40", "03 B2 49 82", 0},
                      byte_case{"zero", "00 00 00 00", "00 00 00 00", 0},
                      byte_case{"minus zero", "00 00 00 80", "00 00 00 00", 0},
                      byte_case{"largest with an MBF form", "9E C9 FF 7E", "9E C9 7F FF", 0},
                      byte_case{"2^127", "00 00 00 7F", "", 1},
                      byte_case{"largest finite", "FF FF 7F 7F", "", 1},
                      byte_case{"infinity", "00 00 80 7F", "", 1},
                      byte_case{"minus infinity", "00 00 80 FF", "", 1},
                      byte_case{"NaN", "00 00 C0 7F", "", 1},
                      byte_case{"NaN with the sign bit", "01 00 80 FF", "", 1},
                      byte_case{"smallest normal", "00 00 80 00", "00 00 00 03", 0},
                      byte_case{"largest subnormal, negative", "FF FF 7F 80", "FE FF FF 02", 0},
                      byte_case{"subnormal 2^-127", "00 00 40 00", "00 00 00 02", 0},
                      byte_case{"subnormal 2^-128", "00 00 20 00", "00 00 00 01", 0},
                      byte_case{"subnormal just below 2^-128", "FF FF 1F 00", "", 1},
                      byte_case{"smallest subnormal", "01 00 00 00", "", 1}));

class MbfDoubleToIeee : public ::testing::TestWithParam<byte_case> {};
TEST_P(MbfDoubleToIeee, GivesTheseBytes) { check(_dmsbintoieee, GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(
    Cases, MbfDoubleToIeee,
    ::testing::Values(
        byte_case{"one", "00 00 00 00 00 00 00 81", "00 00 00 00 00 00 F0 3F", 0},
        byte_case{"minus one", "00 00 00 00 00 00 80 81", "00 00 00 00 00 00 F0 BF", 0},
        byte_case{"3.15149", "50 F2 EA 1C 03 B2 49 82", "4A 5E 9D 63 40 36 09 40", 0},
        byte_case{"12.60596", "50 F2 EA 1C 03 B2 49 84", "4A 5E 9D 63 40 36 29 40", 0},
        byte_case{"zero", "00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00", 0},
        byte_case{"zero with stray bits", "12 34 56 78 9A BC DE 00", "00 00 00 00 00 00 00 00", 0},
        byte_case{"zero with the sign bit", "00 00 00 00 00 00 80 00", "00 00 00 00 00 00 00 00",
                  0},
        byte_case{"smallest", "00 00 00 00 00 00 00 01", "00 00 00 00 00 00 F0 37", 0},
        byte_case{"largest, truncated", "FF FF FF FF FF FF 7F FF", "FF FF FF FF FF FF DF 47", 1},
        byte_case{"lowest fraction bit dropped", "01 00 00 00 00 00 00 81",
                  "00 00 00 00 00 00 F0 3F", 1},
        byte_case{"three lowest bits dropped, negative", "07 00 00 00 00 00 80 81",
                  "00 00 00 00 00 00 F0 BF", 1},
        byte_case{"lowest kept bit", "08 00 00 00 00 00 00 81", "01 00 00 00 00 00 F0 3F", 0}));

class IeeeDoubleToMbf : public ::testing::TestWithParam<byte_case> {};
TEST_P(IeeeDoubleToMbf, GivesTheseBytes) { check(_dieeetomsbin, GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(
    Cases, IeeeDoubleToMbf,
    ::testing::Values(
        byte_case{"one", "00 00 00 00 00 00 F0 3F", "00 00 00 00 00 00 00 81", 0},
        byte_case{"two", "00 00 00 00 00 00 00 40", "00 00 00 00 00 00 00 82", 0},
        byte_case{"one half", "00 00 00 00 00 00 E0 3F", "00 00 00 00 00 00 00 80", 0},
        byte_case{"minus one", "00 00 00 00 00 00 F0 BF", "00 00 00 00 00 00 80 81", 0},
        byte_case{"3.15149", "4A 5E 9D 63 40 36 09 40", "50 F2 EA 1C 03 B2 49 82", 0},
        byte_case{"lowest fraction bit", "01 00 00 00 00 00 F0 3F", "08 00 00 00 00 00 00 81", 0},
        byte_case{"zero", "00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00", 0},
        byte_case{"minus zero keeps its sign", "00 00 00 00 00 00 00 80", "00 00 00 00 00 00 80 00",
                  1},
        byte_case{"2^-128, smallest MBF", "00 00 00 00 00 00 F0 37", "00 00 00 00 00 00 00 01", 0},
        byte_case{"2^-129", "00 00 00 00 00 00 E0 37", "00 00 00 00 00 00 00 00", 1},
        byte_case{"-2^-129", "00 00 00 00 00 00 E0 B7", "00 00 00 00 00 00 80 00", 1},
        byte_case{"smallest subnormal", "01 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00", 1},
        byte_case{"largest with an MBF form", "FF FF FF FF FF FF DF 47", "F8 FF FF FF FF FF 7F FF",
                  0},
        byte_case{"2^127", "00 00 00 00 00 00 E0 47", "00 00 00 00 00 00 00 00", 1},
        byte_case{"infinity", "00 00 00 00 00 00 F0 7F", "00 00 00 00 00 00 00 00", 1},
        byte_case{"minus infinity", "00 00 00 00 00 00 F0 FF", "00 00 00 00 00 00 80 00", 1},
        byte_case{"NaN", "00 00 00 00 00 00 F8 7F", "00 00 00 00 00 00 00 00", 1}));

// The oracles that the sweeps trust must agree with the hand-checked bytes above.
TEST(Oracle, AgreesWithTheHandCheckedCases) {
  EXPECT_EQ(mbf4_to_ieee4(bits32_of("03 B2 49 82")), (outcome{bits_of("03 B2 49 40"), 0}));
  EXPECT_EQ(mbf4_to_ieee4(bits32_of("03 00 80 01")), (outcome{bits_of("00 00 20 80"), 0}));
  EXPECT_EQ(ieee4_to_mbf4(bits32_of("FF FF 7F 80")), (outcome{bits_of("FE FF FF 02"), 0}));
  EXPECT_EQ(ieee4_to_mbf4(bits32_of("FF FF 1F 00")).result, 1);
  EXPECT_EQ(mbf8_to_ieee8(bits_of("FF FF FF FF FF FF 7F FF")),
            (outcome{bits_of("FF FF FF FF FF FF DF 47"), 1}));
  EXPECT_EQ(ieee8_to_mbf8(bits_of("00 00 00 00 00 00 00 80")),
            (outcome{bits_of("00 00 00 00 00 00 80 00"), 1}));
  EXPECT_EQ(ieee8_to_mbf8(bits_of("4A 5E 9D 63 40 36 09 40")),
            (outcome{bits_of("50 F2 EA 1C 03 B2 49 82"), 0}));
}

}  // namespace
}  // namespace msbin::test
