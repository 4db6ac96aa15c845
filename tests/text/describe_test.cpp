// The description of a value that mbf show prints: its forms, their fields and verdicts.
#include "msbin/describe.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace msbin {
namespace {

// Runs typed texts and raw MBF patterns through describe, describe_mbf4 and describe_mbf8 and
// checks the value_description that comes back. A text counts as MBF bytes or as a decimal, and
// its value is given in four forms. The order of those forms is shared by the expected rows and by
// the bare forms[0] and forms[1] lookups of the later tests, so reordering them breaks both. The
// table test compares a form's bits, power and subnormal flag only where its verdict is not
// impossible.
struct form_case {
  exactness how;
  std::uint64_t bits;
  // The power of two of the leading bit: exponent byte 0x82 gives 0x82 - 129 = 1, and 1e39 lies
  // between 2^129 and 2^130, so 129. Empty for zeros and for the subnormal form.
  std::optional<long> power;
  bool subnormal;
  const char* why;
};

struct describe_case {
  const char* input;
  value_description::kind given;
  const char* value;
  const char* exactly;
  form_case forms[4];  // MBF single, MBF double, IEEE single, IEEE double
  const char* guards;
};

constexpr auto mbf4 = value_description::kind::mbf4;
constexpr auto mbf8 = value_description::kind::mbf8;
constexpr auto decimal = value_description::kind::decimal;
constexpr auto exact = exactness::exact;
constexpr auto lossy = exactness::lossy;
constexpr auto impossible = exactness::impossible;

// In the second row the value is 2^-128 x (1 + 2^-23). An IEEE single subnormal counts in units of
// 2^-149, so 2^-128 is 2^21 units, 0x00200000, and the remaining 2^-151 is a quarter of a unit,
// which is lost: hence lossy there and exact in the wider double.
const describe_case cases[] = {
    {"03B24982",
     mbf4,
     "3.15149",
     "3.1514899730682373046875e+00",
     {{exact, 0x8249B203, 1, false, ""},
      {exact, 0x8249B20300000000, 1, false, ""},
      {exact, 0x4049B203, 1, false, ""},
      {exact, 0x4009364060000000, 1, false, ""}},
     "a value every form holds"},
    {"01 00 00 01",
     mbf4,
     "2.9387362e-39",
     "2.93873622...",
     {{exact, 0x01000001, -128, false, ""},
      {exact, 0x0100000100000000, -128, false, ""},
      {lossy, 0x00200000, std::nullopt, true, "low bits dropped"},
      {exact, 0x37F0000020000000, -128, false, ""}},
     "the smallest exponent: an IEEE subnormal that drops a set bit"},
    {"00 00 80 00",
     mbf4,
     "-0",
     "",
     {{exact, 0x00800000, std::nullopt, false, ""},
      {exact, 0x0080000000000000, std::nullopt, false, ""},
      {exact, 0, std::nullopt, false, ""},
      {exact, 0, std::nullopt, false, ""}},
     "the zero BASIC writes for -0: every MBF zero converts to +0 exactly"},
    {"1e39",
     decimal,
     "",
     "",
     {{impossible, 0, std::nullopt, false, "outside the MBF range"},
      {impossible, 0, std::nullopt, false, "outside the MBF range"},
      {impossible, 0, std::nullopt, false, "outside the IEEE single range"},
      {lossy, 0x48078287F49C4A1D, 129, false, "rounded to nearest"}},
     "beyond MBF and IEEE single, inside IEEE double"},
};

TEST(describe, forms_fields_and_verdicts) {
  for (const describe_case& row : cases) {
    SCOPED_TRACE(row.guards);
    const std::optional<value_description> d = describe(row.input);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->given, row.given);
    EXPECT_EQ(d->value, row.value);
    // An expectation ending in "..." is matched on its first 10 characters only, so exactly 10
    // must stand before the dots, as in "2.93873622...". With fewer, the dots themselves would be
    // compared; with more, the extra digits would go unchecked.
    if (std::string(row.exactly).ends_with("...")) {
      EXPECT_TRUE(d->exactly.starts_with(std::string(row.exactly).substr(0, 10))) << d->exactly;
    } else {
      EXPECT_EQ(d->exactly, row.exactly);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const value_form& got = d->forms[i];
      const form_case& want = row.forms[i];
      SCOPED_TRACE(std::string(got.name));
      EXPECT_EQ(got.how, want.how);
      EXPECT_EQ(got.why, want.why);
      if (want.how == impossible) continue;
      EXPECT_EQ(got.bits, want.bits) << std::hex << got.bits;
      EXPECT_EQ(got.subnormal, want.subnormal);
      EXPECT_EQ(got.power, want.power);
    }
  }
}

// Issue 20: the largest MBF values, BASIC's overflow values, are marked in every form that
// holds them, and only there.
TEST(describe, basic_overflow_values) {
  // Exponent byte 0xFF, sign bit 23 clear and all lower bits set; 0xFFFFFFFF below is its
  // negative, and 0xFF7FFFFE the next smaller magnitude.
  const value_description single = describe_mbf4(0xFF7FFFFF);
  EXPECT_TRUE(single.forms[0].basic_overflow);
  EXPECT_FALSE(single.forms[1].basic_overflow);  // the same value is no overflow for a double
  EXPECT_FALSE(single.forms[2].basic_overflow);
  EXPECT_TRUE(describe_mbf4(0xFFFFFFFF).forms[0].basic_overflow);
  EXPECT_FALSE(describe_mbf4(0xFF7FFFFE).forms[0].basic_overflow);
  const value_description dbl = describe_mbf8(0xFF7FFFFFFFFFFFFF);
  EXPECT_TRUE(dbl.forms[1].basic_overflow);
  EXPECT_TRUE(dbl.forms[0].basic_overflow);  // rounds to the largest single
  // The printed text is rounded up past 2^127, about 1.7014118e+38, where the MBF range ends. The
  // single form must still read it back as the largest single, while the double form reports it as
  // impossible.
  const std::optional<value_description> printed = describe("1.701412E+38");
  ASSERT_TRUE(printed);
  EXPECT_EQ(printed->forms[0].bits, 0xFF7FFFFFu);
  EXPECT_TRUE(printed->forms[0].basic_overflow);
  EXPECT_EQ(printed->forms[1].how, exactness::impossible);
}

TEST(describe, bytes_or_decimal_or_neither) {
  EXPECT_EQ(describe("81000000")->given, mbf4);
  EXPECT_EQ(describe("00 00 00 00 00 00 00 81")->given, mbf8);
  EXPECT_EQ(describe("12345")->given, decimal);
  EXPECT_EQ(describe("-inf")->given, decimal);
  // Bytes are spelt lowest first, so the exponent byte 0x82 comes last.
  EXPECT_EQ(hex_bytes(0x8249B203, 4), "03 B2 49 82");
  // Byte input is echoed in this spaced form, whereas a decimal keeps its own spelling, as
  // "1.5D+10" does below.
  EXPECT_EQ(describe("0x03B24982")->input, "03 B2 49 82");
  // Bare digits of the length of bytes are bytes, and say so; spaced or 0x ones are bytes too.
  EXPECT_TRUE(describe("12345678")->digits_read_as_bytes);
  EXPECT_FALSE(describe("12 34 56 78")->digits_read_as_bytes);
  EXPECT_FALSE(describe("0x12345678")->digits_read_as_bytes);
  EXPECT_FALSE(describe("0A345678")->digits_read_as_bytes);
  EXPECT_EQ(describe("12345678.0")->given, decimal);
  // BASIC's D exponent reads as E; a D elsewhere is no number.
  EXPECT_EQ(describe("1.5D+10")->forms[1].bits, describe("1.5e+10")->forms[1].bits);
  EXPECT_EQ(describe("1.5D+10")->input, "1.5D+10");
  for (const char* text :
       {"", "0 3B24982", "03B2498", "0x03B2498", "1e", "abc", "1.5 ", "D5", "1D", "1.5D+10D"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(describe(text));
  }
}

}  // namespace
}  // namespace msbin
