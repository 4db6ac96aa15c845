// format_f4/f8 and parse_f4/f8: std::to_chars and std::from_chars behind the grammar and the
// special-value policy of the MBF functions.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "msbin/test/mpfr_reference.hpp"
#include "msbin/text.hpp"

namespace msbin::test {
namespace {

// This overload and the one for double let the templated round-trip check call one name and get
// the formatter that fits its type.
std::string format(float value) {
  char text[f4_chars_max];
  return {text, format_f4(text, value)};
}

std::string format(double value) {
  char text[f8_chars_max];
  return {text, format_f8(text, value)};
}

// The branch is chosen at compile time and the other one is discarded. An ordinary if would not
// compile, because a float cannot bind to the double reference or the reverse.
template <typename Float>
parse_error parse(const std::string& text, Float& value) {
  if constexpr (sizeof(Float) == 4) {
    return parse_f4(text.data(), text.data() + text.size(), value);
  } else {
    return parse_f8(text.data(), text.data() + text.size(), value);
  }
}

TEST(format_ieee, special_values) {
  constexpr float inf4 = std::numeric_limits<float>::infinity();
  constexpr double inf8 = std::numeric_limits<double>::infinity();
  EXPECT_EQ(format(inf4), "inf");
  EXPECT_EQ(format(-inf4), "-inf");
  EXPECT_EQ(format(inf8), "inf");
  EXPECT_EQ(format(-inf8), "-inf");
  // A NaN with only the top fraction bit set is written bare. Others show the whole fraction
  // field, top bit included, so 0xFFC00001 gives 0x400001.
  EXPECT_EQ(format(std::bit_cast<float>(0x7FC00000u)), "nan");
  EXPECT_EQ(format(std::bit_cast<float>(0xFFC00000u)), "-nan");
  EXPECT_EQ(format(std::bit_cast<float>(0xFFC00001u)), "-nan(0x400001)") << "payload kept";
  EXPECT_EQ(format(std::bit_cast<double>(0x7FF0000000000001u)), "nan(0x1)") << "signalling";
  EXPECT_EQ(format(std::bit_cast<double>(0xFFFFFFFFFFFFFFFFu)), "-nan(0xfffffffffffff)");
  EXPECT_EQ(format(-0.0f), "-0");
  EXPECT_EQ(format(0.0), "0");
  // The least subnormal is about 1.4e-45, and one digit is enough because no other float is nearer
  // to 1e-45.
  EXPECT_EQ(format(std::numeric_limits<float>::denorm_min()), "1e-45");
  EXPECT_EQ(format(-std::numeric_limits<float>::min()), "-1.1754944e-38");
  EXPECT_EQ(format(-std::numeric_limits<double>::min()), "-2.2250738585072014e-308");
}

TEST(parse_ieee, special_values_and_range) {
  float f = 1;
  EXPECT_EQ(parse("-Infinity", f), parse_error::none);
  EXPECT_EQ(f, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse("nan", f), parse_error::none);
  // A NaN compares unequal even to itself, so its class and sign are tested separately.
  EXPECT_TRUE(std::isnan(f) && !std::signbit(f));
  EXPECT_EQ(parse("-NAN", f), parse_error::none);
  EXPECT_TRUE(std::isnan(f) && std::signbit(f));
  EXPECT_EQ(parse("-0.0", f), parse_error::none);
  // The bits are compared because -0 == 0 would hold for either sign.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(f), 0x80000000u);
  EXPECT_EQ(parse("+1e-45", f), parse_error::none);
  EXPECT_EQ(f, std::numeric_limits<float>::denorm_min()) << "subnormal results are kept";
  // Half the least subnormal is about 7.006e-46. This text lies above it and rounds up, while
  // 1e-46 in the table below lies under it and is refused as out of range.
  EXPECT_EQ(parse("8e-46", f), parse_error::none);
  EXPECT_EQ(f, std::numeric_limits<float>::denorm_min()) << "rounds up to the least subnormal";

  struct refused {
    const char* text;
    parse_error error;
  };
  // The payload rows mark the limits of a float's 23 fraction bits: 0x0 would be the pattern of an
  // infinity, and 0x800000 needs a 24th bit.
  constexpr refused cases[] = {
      {"1e39", parse_error::out_of_range},
      {"-3.5e38", parse_error::out_of_range},
      {"1e-46", parse_error::out_of_range},
      {"1e-99999", parse_error::out_of_range},
      {" 1", parse_error::syntax},
      {"0x1p3", parse_error::syntax},
      {"1e", parse_error::syntax},
      {"nan(1)", parse_error::syntax},
      {"nan(0x)", parse_error::syntax},
      {"nan(0x0)", parse_error::syntax},
      {"nan(0x800000)", parse_error::syntax},
      {"nan(0x1", parse_error::syntax},
      {"", parse_error::syntax},
      {"+-1", parse_error::syntax},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh value for every row makes a store on a refused text visible.
    float value = 7;
    EXPECT_EQ(parse(c.text, value), c.error);
    EXPECT_EQ(value, 7) << "left unchanged";
  }
  double d = 7;
  EXPECT_EQ(parse("1e309", d), parse_error::out_of_range);
  EXPECT_EQ(parse("1e-325", d), parse_error::out_of_range);
  EXPECT_EQ(parse("1.7976931348623157e308", d), parse_error::none);
  EXPECT_EQ(d, std::numeric_limits<double>::max());
  EXPECT_EQ(parse(".5", d), parse_error::none);
  EXPECT_EQ(d, 0.5);
  EXPECT_EQ(parse("5.", d), parse_error::none);
  EXPECT_EQ(d, 5);
}

// Random bit patterns of both types: the text is std::to_chars's for finite values, and every
// pattern, NaNs included, reads back to the same bits.
template <typename Float, typename Bits>
void check_round_trip(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  for (int i = 0; i < 300'000; ++i) {
    // For float the cast keeps the low 32 bits of each 64-bit draw, so NaNs, infinities,
    // subnormals and both signs can all turn up.
    const auto bits = static_cast<Bits>(random());
    const Float value = std::bit_cast<Float>(bits);
    const std::string text = format(value);
    // Only finite values are held to std::to_chars, as the hexadecimal NaN payload is this
    // library's own spelling. The reading check below still covers the rest.
    if (std::isfinite(value)) {
      char expected[64];
      char* end = std::to_chars(expected, expected + sizeof expected, value).ptr;
      ASSERT_EQ(text, std::string(expected, end)) << hex(bits, 2 * sizeof(Bits));
    }
    Float back = 0;
    ASSERT_EQ(parse(text, back), parse_error::none) << text;
    // Comparing bits rather than values lets NaNs match and tells -0 from 0.
    ASSERT_EQ(std::bit_cast<Bits>(back), bits) << text;
  }
}

TEST(format_ieee, random_patterns_read_back) {
  // A failed ASSERT returns only from the helper, so the double run still takes place after a
  // float failure.
  check_round_trip<float, std::uint32_t>(4);
  check_round_trip<double, std::uint64_t>(8);
}

}  // namespace
}  // namespace msbin::test
