// Byte-level cases for the four conversions: the values the data-file programs write, the
// format boundaries, and the inputs that have no counterpart in the other format.
#include "msbin/msbin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

#include "msbin/test/naming.hpp"
#include "oracle.h"

namespace msbin::test {
namespace {

// Tables of source bytes, expected bytes and result codes drive one parameterized suite per
// conversion. Each row goes through check, which converts once into a separate, pre-filled
// destination and once in place. The last test feeds the same tables to the reference conversions,
// so a new row tests both the module and its oracle. The flag refused_untouched has to agree
// between a table's suite and its oracle call: it is true just for IEEE single to MBF, where
// result 1 means that nothing was written.
struct byte_case {
  const char* what;
  const char* source;    // storage order
  const char* expected;  // storage order; for result 1 of _fieeetomsbin, unused
  int result;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct instead of the label.
std::ostream& operator<<(std::ostream& out, const byte_case& c) { return out << c.what; }

// GoogleTest takes only letters, digits and underscores in these names and wants them unique in a
// suite, so two labels of one table must not turn into the same name.
std::string case_name(const ::testing::TestParamInfo<byte_case>& info) {
  return snake_case_name(info.param.what);
}

// A destination pattern that no conversion writes, to see whether one was written at all.
constexpr std::uint64_t untouched = 0xA5A5A5A5A5A5A5A5;

// Converts c.source with convert and checks the destination bytes and the result; also checks
// that converting in place, the source and the destination one object, gives the same.
template <typename Float>
void check(int (*convert)(const Float*, Float*), const byte_case& c, bool refused_untouched) {
  using bits = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;
  constexpr int size = sizeof(Float);
  // For a 4-byte Float the cast keeps the low half, 0xA5A5A5A5.
  const auto before = static_cast<bits>(untouched);
  const auto source = static_cast<bits>(bits_from_hex(c.source));
  // For a refused single the expected column is an empty string, so it is not parsed; the
  // pre-filled pattern is what must remain.
  const auto expected =
      refused_untouched && c.result == 1 ? before : static_cast<bits>(bits_from_hex(c.expected));

  const converted separate = call(convert, source, before);
  EXPECT_EQ(hex_bytes(separate.bits, size), hex_bytes(expected, size)) << "from " << c.source;
  EXPECT_EQ(separate.result, c.result) << "from " << c.source;

  // The second pass uses one object for both pointers, which fails if a conversion writes its
  // destination before it has finished reading the source.
  Float value;
  std::memcpy(&value, &source, size);
  const int result = convert(&value, &value);
  bits in_place = 0;
  std::memcpy(&in_place, &value, size);
  // In place, an untouched destination still holds the source bytes, not the fill pattern.
  const bits expected_in_place = refused_untouched && c.result == 1 ? source : expected;
  EXPECT_EQ(hex_bytes(in_place, size), hex_bytes(expected_in_place, size)) << "in place";
  EXPECT_EQ(result, c.result) << "in place";
}

// The IEEE exponent field is the MBF exponent byte less 2: 0x82 becomes 0x80, so 3.15149 keeps its
// fraction bytes 03 B2 49. Bytes 1 and 2 give subnormals, whose significand shifts right: 0x800003
// with byte 1 becomes 0x200000. The bits lost there do not change the result, which stays 0.
// Exponent byte 0 means zero whatever the other bits hold.
const byte_case mbf4_cases[] = {
    {"one", "00 00 00 81", "00 00 80 3F", 0},
    {"minus one", "00 00 80 81", "00 00 80 BF", 0},
    {"3.15149", "03 B2 49 82", "03 B2 49 40", 0},
    {"12.60596", "03 B2 49 84", "03 B2 49 41", 0},
    {"zero", "00 00 00 00", "00 00 00 00", 0},
    {"zero with stray bits", "12 34 D6 00", "00 00 00 00", 0},
    {"zero with the sign bit", "00 00 80 00", "00 00 00 00", 0},
    {"2^126", "00 00 00 FF", "00 00 80 7E", 0},
    {"largest", "FF FF 7F FF", "FF FF FF 7E", 0},
    {"2^-126, smallest IEEE normal", "00 00 00 03", "00 00 80 00", 0},
    {"2^-127, exponent byte 2", "00 00 00 02", "00 00 40 00", 0},
    {"2^-128, smallest MBF", "00 00 00 01", "00 00 20 00", 0},
    {"exponent byte 2 drops its lowest bit", "FF FF 7F 02", "FF FF 7F 00", 0},
    {"exponent byte 1 drops two bits", "03 00 80 01", "00 00 20 80", 0}};

class mbf_single_to_ieee : public ::testing::TestWithParam<byte_case> {};
TEST_P(mbf_single_to_ieee, gives_these_bytes) { check(_fmsbintoieee, GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(cases, mbf_single_to_ieee, ::testing::ValuesIn(mbf4_cases), case_name);

// Going this way the exponent grows by 2, and subnormals are normalized first: fraction 0x7FFFFF
// shifts left once to 0xFFFFFE and gets exponent byte 2. Below 2^-128 the byte would have to be 0,
// and from 2^127 on it would be 256, so both are refused. Minus zero becomes plain zero with
// result 0, unlike in the double conversion.
const byte_case ieee4_cases[] = {{"one", "00 00 80 3F", "00 00 00 81", 0},
                                 {"minus one", "00 00 80 BF", "00 00 80 81", 0},
                                 {"3.15149", "03 B2 49 40", "03 B2 49 82", 0},
                                 {"zero", "00 00 00 00", "00 00 00 00", 0},
                                 {"minus zero", "00 00 00 80", "00 00 00 00", 0},
                                 {"largest with an MBF form", "9E C9 FF 7E", "9E C9 7F FF", 0},
                                 {"2^127", "00 00 00 7F", "", 1},
                                 {"largest finite", "FF FF 7F 7F", "", 1},
                                 {"infinity", "00 00 80 7F", "", 1},
                                 {"minus infinity", "00 00 80 FF", "", 1},
                                 {"NaN", "00 00 C0 7F", "", 1},
                                 {"NaN with the sign bit", "01 00 80 FF", "", 1},
                                 {"smallest normal", "00 00 80 00", "00 00 00 03", 0},
                                 {"largest subnormal, negative", "FF FF 7F 80", "FE FF FF 02", 0},
                                 {"subnormal 2^-127", "00 00 40 00", "00 00 00 02", 0},
                                 {"subnormal 2^-128", "00 00 20 00", "00 00 00 01", 0},
                                 {"subnormal just below 2^-128", "FF FF 1F 00", "", 1},
                                 {"smallest subnormal", "01 00 00 00", "", 1}};

class ieee_single_to_mbf : public ::testing::TestWithParam<byte_case> {};
TEST_P(ieee_single_to_mbf, gives_these_bytes) { check(_fieeetomsbin, GetParam(), true); }
INSTANTIATE_TEST_SUITE_P(cases, ieee_single_to_mbf, ::testing::ValuesIn(ieee4_cases), case_name);

// The exponent field is the byte plus 894, so 0x81 (129) gives 1023, the field of 1.0. MBF has 55
// fraction bits and IEEE 52, so the fraction shifts right by 3: 8 becomes 1 with result 0, while 7
// becomes 0 with result 1.
const byte_case mbf8_cases[] = {
    {"one", "00 00 00 00 00 00 00 81", "00 00 00 00 00 00 F0 3F", 0},
    {"minus one", "00 00 00 00 00 00 80 81", "00 00 00 00 00 00 F0 BF", 0},
    {"3.15149", "50 F2 EA 1C 03 B2 49 82", "4A 5E 9D 63 40 36 09 40", 0},
    {"12.60596", "50 F2 EA 1C 03 B2 49 84", "4A 5E 9D 63 40 36 29 40", 0},
    {"zero", "00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00", 0},
    {"zero with stray bits", "12 34 56 78 9A BC DE 00", "00 00 00 00 00 00 00 00", 0},
    {"zero with the sign bit", "00 00 00 00 00 00 80 00", "00 00 00 00 00 00 00 00", 0},
    {"smallest", "00 00 00 00 00 00 00 01", "00 00 00 00 00 00 F0 37", 0},
    {"largest, truncated", "FF FF FF FF FF FF 7F FF", "FF FF FF FF FF FF DF 47", 1},
    {"lowest fraction bit dropped", "01 00 00 00 00 00 00 81", "00 00 00 00 00 00 F0 3F", 1},
    {"three lowest bits dropped, negative", "07 00 00 00 00 00 80 81", "00 00 00 00 00 00 F0 BF",
     1},
    {"lowest kept bit", "08 00 00 00 00 00 00 81", "01 00 00 00 00 00 F0 3F", 0}};

class mbf_double_to_ieee : public ::testing::TestWithParam<byte_case> {};
// Here result 1 reports lost bits and the truncated value is still written, so the flag is false
// and the bytes are compared.
TEST_P(mbf_double_to_ieee, gives_these_bytes) { check(_dmsbintoieee, GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(cases, mbf_double_to_ieee, ::testing::ValuesIn(mbf8_cases), case_name);

// Fields 895 to 1149 map to bytes 1 to 255 by subtracting 894: two has field 1024 and gets 130, or
// 0x82. The field of 2^-129 is 894 and would give byte 0, the mark of zero, so it is refused.
// Refused values leave a zero with the source's sign in byte 6.
const byte_case ieee8_cases[] = {
    {"one", "00 00 00 00 00 00 F0 3F", "00 00 00 00 00 00 00 81", 0},
    {"two", "00 00 00 00 00 00 00 40", "00 00 00 00 00 00 00 82", 0},
    {"one half", "00 00 00 00 00 00 E0 3F", "00 00 00 00 00 00 00 80", 0},
    {"minus one", "00 00 00 00 00 00 F0 BF", "00 00 00 00 00 00 80 81", 0},
    {"3.15149", "4A 5E 9D 63 40 36 09 40", "50 F2 EA 1C 03 B2 49 82", 0},
    {"lowest fraction bit", "01 00 00 00 00 00 F0 3F", "08 00 00 00 00 00 00 81", 0},
    {"zero", "00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00", 0},
    {"minus zero keeps its sign", "00 00 00 00 00 00 00 80", "00 00 00 00 00 00 80 00", 1},
    {"2^-128, smallest MBF", "00 00 00 00 00 00 F0 37", "00 00 00 00 00 00 00 01", 0},
    {"2^-129", "00 00 00 00 00 00 E0 37", "00 00 00 00 00 00 00 00", 1},
    {"-2^-129", "00 00 00 00 00 00 E0 B7", "00 00 00 00 00 00 80 00", 1},
    {"smallest subnormal", "01 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00", 1},
    {"largest with an MBF form", "FF FF FF FF FF FF DF 47", "F8 FF FF FF FF FF 7F FF", 0},
    {"2^127", "00 00 00 00 00 00 E0 47", "00 00 00 00 00 00 00 00", 1},
    {"infinity", "00 00 00 00 00 00 F0 7F", "00 00 00 00 00 00 00 00", 1},
    {"minus infinity", "00 00 00 00 00 00 F0 FF", "00 00 00 00 00 00 80 00", 1},
    {"NaN", "00 00 00 00 00 00 F8 7F", "00 00 00 00 00 00 00 00", 1}};

class ieee_double_to_mbf : public ::testing::TestWithParam<byte_case> {};
TEST_P(ieee_double_to_mbf, gives_these_bytes) { check(_dieeetomsbin, GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(cases, ieee_double_to_mbf, ::testing::ValuesIn(ieee8_cases), case_name);

// The oracles that the sweeps trust must agree with every hand-checked case above. For a value
// that _fieeetomsbin refuses only the result counts, since the destination is left alone.
template <typename Bits>
void expect_oracle_agrees(converted (*oracle)(Bits), std::span<const byte_case> cases,
                          bool refused_untouched) {
  for (const byte_case& c : cases) {
    SCOPED_TRACE(c.what);
    const converted got = oracle(static_cast<Bits>(bits_from_hex(c.source)));
    EXPECT_EQ(got.result, c.result);
    // Must follow the result check: the oracle's bits are just a filler 0 here, and the row has no
    // expected bytes to parse.
    if (refused_untouched && c.result == 1) continue;
    EXPECT_EQ(hex_bytes(got.bits, sizeof(Bits)),
              hex_bytes(bits_from_hex(c.expected), sizeof(Bits)));
  }
}

TEST(oracle, agrees_with_the_hand_checked_cases) {
  expect_oracle_agrees<std::uint32_t>(mbf4_to_ieee4, mbf4_cases, false);
  expect_oracle_agrees<std::uint32_t>(ieee4_to_mbf4, ieee4_cases, true);
  expect_oracle_agrees<std::uint64_t>(mbf8_to_ieee8, mbf8_cases, false);
  expect_oracle_agrees<std::uint64_t>(ieee8_to_mbf8, ieee8_cases, false);
}

}  // namespace
}  // namespace msbin::test
