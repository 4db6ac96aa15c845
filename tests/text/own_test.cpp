// The library's own exact paths (own.hpp), which the WebAssembly build uses in place of GMP and
// of the floating-point std::to_chars and std::from_chars, proven equal to those here: the exact
// tie-break against the GMP path at rounding midpoints, long and short texts, and the IEEE text
// against the standard library on midpoints, subnormals, range edges and random patterns.
#include "own.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "detail.hpp"
#include "msbin/test/mpfr_reference.hpp"
#include "msbin/text.hpp"

namespace msbin::test {
namespace {

detail::decimal scanned(const std::string& text) {
  detail::decimal d;
  EXPECT_TRUE(detail::scan_decimal(text.data(), text.data() + text.size(), d)) << text;
  return d;
}

// significand x 2^exponent written exactly, then moved by direction x 10^-(pad) relative to its
// last digit: above it for 1, below for -1, the value itself for 0. With zeros true, 0 writes pad
// zeros after the exact digits: the same value, a longer text.
std::string near(std::uint64_t significand, int exponent, int direction, int pad,
                 bool zeros = false) {
  const std::string exact = exact_decimal(significand, exponent);
  const std::size_t e = exact.find('e');
  const std::string mantissa = exact.substr(0, e);
  const long power = e == std::string::npos ? 0 : std::stol(exact.substr(e + 1));
  if (direction == 0 && !zeros) return exact;
  mpz_t z, scale;
  mpz_init_set_str(z, mantissa.c_str(), 10);
  mpz_init(scale);
  mpz_ui_pow_ui(scale, 10, static_cast<unsigned long>(pad));
  mpz_mul(z, z, scale);
  if (direction > 0) mpz_add_ui(z, z, 1);
  if (direction < 0) mpz_sub_ui(z, z, 1);
  char* s = mpz_get_str(nullptr, 10, z);
  const std::string text = std::string(s) + "e" + std::to_string(power - pad);
  std::free(s);
  mpz_clears(z, scale, nullptr);
  return text;
}

void expect_same_rounding(const std::string& text, int precision) {
  const detail::decimal d = scanned(text);
  detail::binary gmp{};
  ASSERT_TRUE(detail::round_decimal(d, precision, gmp)) << text;
  const detail::binary own = detail::round_exact(d, precision);
  EXPECT_EQ(own.significand, gmp.significand)
      << text.substr(0, 80) << " (" << text.size() << " characters) at " << precision << " bits";
  EXPECT_EQ(own.exponent, gmp.exponent) << text.substr(0, 80) << " at " << precision << " bits";
}

// Midpoints between neighbouring MBF values and texts just off them, where round_decimal takes
// the GMP path, from the smallest exponent to the largest; and the same with 900 more digits,
// past the 800 that round_exact reads in full.
TEST(exact_tie, equals_the_gmp_path_at_midpoints) {
  std::mt19937_64 random(14);
  for (const int p : {24, 56}) {
    SCOPED_TRACE(p);
    const std::uint64_t one = std::uint64_t{1} << (p - 1);
    for (int e = -128 - p + 1; e <= 126 - p; e += 3) {
      for (int k = 0; k < 6; ++k) {
        const std::uint64_t m = k == 0 ? one : k == 1 ? 2 * one - 1 : one | (random() & (one - 1));
        for (const int direction : {-1, 0, 1}) {
          expect_same_rounding(near(2 * m + 1, e - 1, direction, 20), p);
        }
        if (k < 3 && e % 15 == 0) {
          expect_same_rounding(near(2 * m + 1, e - 1, 1, 900), p);
          expect_same_rounding(near(2 * m + 1, e - 1, -1, 900), p);
          expect_same_rounding(near(2 * m + 1, e - 1, 0, 900, true), p);
        }
      }
    }
  }
}

// Any decimal, not only one near a midpoint: random digits and exponents over the MBF range.
TEST(exact_tie, equals_round_decimal_on_random_texts) {
  std::mt19937_64 random(1987);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 40);
    std::string text;
    for (int j = 0; j < digits; ++j) text += static_cast<char>('0' + random() % 10);
    if (text[0] == '0') text[0] = '7';
    const int exponent = static_cast<int>(random() % 74) - 37 - digits + 1;
    text += 'e';
    text += std::to_string(exponent);
    expect_same_rounding(text, i % 2 == 0 ? 24 : 56);
  }
}

template <typename Float>
void expect_reads_as_from_chars(const std::string& text) {
  Float own = 1.5f, standard = 1.5f;
  const detail::decimal d = scanned(text);
  parse_error own_error, standard_error;
  if constexpr (sizeof(Float) == 4) {
    own_error = detail::round_to_float(d, own);
    standard_error = parse_f4(text.data(), text.data() + text.size(), standard);
  } else {
    own_error = detail::round_to_double(d, own);
    standard_error = parse_f8(text.data(), text.data() + text.size(), standard);
  }
  using bits = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;
  EXPECT_EQ(static_cast<int>(own_error), static_cast<int>(standard_error)) << text.substr(0, 80);
  EXPECT_EQ(std::bit_cast<bits>(own), std::bit_cast<bits>(standard))
      << text.substr(0, 80) << ": " << own << " vs " << standard;
}

// Reading IEEE text: midpoints between neighbouring floats and doubles, normal and subnormal,
// and texts just off them; the overflow and underflow edges; random texts over the whole range.
TEST(own_ieee, reads_as_from_chars) {
  std::mt19937_64 random(2026);
  const auto midpoints = [&](int p, int min_e, int max_e, auto expect) {
    const std::uint64_t one = std::uint64_t{1} << (p - 1);
    for (int e = min_e; e <= max_e; e += 7) {
      for (int k = 0; k < 4; ++k) {
        std::uint64_t m = k == 0 ? one : k == 1 ? 2 * one - 1 : one | (random() & (one - 1));
        // At the bottom exponent the values are subnormal: any significand below 2^(p - 1).
        if (e == min_e && k > 0) m = 1 + random() % (2 * one - 1);
        for (const int direction : {-1, 0, 1}) expect(near(2 * m + 1, e - 1, direction, 20));
      }
    }
  };
  midpoints(24, -149, 104, expect_reads_as_from_chars<float>);
  midpoints(53, -1074, 971, expect_reads_as_from_chars<double>);

  const std::vector<std::string> edges4 = {"3.4028235e38",
                                           "3.4028236e38",
                                           "3.40282356779733661637539395458142568448e38",
                                           "3.40282356779733661637539395458142568447e38",
                                           "1e39",
                                           "1.4e-45",
                                           "7.006e-46",
                                           "7."
                                           "0064923216240853546186479164495806564013097093825788587"
                                           "8534141944895541342930300743319094181060791015625e-46",
                                           "7."
                                           "0064923216240853546186479164495806564013097093825788587"
                                           "8534141944895541342930300743319094181060791015626e-46",
                                           "1e-46",
                                           "1.1754942e-38",
                                           "1.17549435e-38",
                                           "-0.1",
                                           "+3",
                                           "1e-400",
                                           "1e400"};
  for (const std::string& text : edges4) expect_reads_as_from_chars<float>(text);
  const std::vector<std::string> edges8 = {"1.7976931348623157e308",
                                           "1.7976931348623158e308",
                                           "1.797693134862315808e308",
                                           "1.7976931348623159e308",
                                           "1e309",
                                           "4.9406564584124654e-324",
                                           "2.4703282292062328e-324",
                                           "2.4703282292062327e-324",
                                           "2.2250738585072011e-308",
                                           "2.2250738585072014e-308",
                                           "1e-325",
                                           "123456789012345678901234567890",
                                           "0.1",
                                           "-2.5e-5",
                                           "1e-400",
                                           "9e400"};
  for (const std::string& text : edges8) expect_reads_as_from_chars<double>(text);

  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 25);
    std::string text = i % 3 == 0 ? "-" : "";
    for (int j = 0; j < digits; ++j) text += static_cast<char>('1' + random() % 9);
    if (i % 2 == 0) {
      text += 'e';
      text += std::to_string(static_cast<int>(random() % 100) - 60);
      expect_reads_as_from_chars<float>(text);
    } else {
      text += 'e';
      text += std::to_string(static_cast<int>(random() % 680) - 360);
      expect_reads_as_from_chars<double>(text);
    }
  }
}

std::string standard_text(float value) {
  char text[64];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}
std::string standard_text(double value) {
  char text[64];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}
std::string own_text(float value) {
  char text[64];
  return {text, detail::format_float_shortest(text, value)};
}
std::string own_text(double value) {
  char text[64];
  return {text, detail::format_double_shortest(text, value)};
}

// Writing IEEE text: zeros, subnormals, the largest values, the integers where the fixed form
// spells the value out, and float patterns a prime stride apart over all 2^32 (MSBIN_SWEEP_STRIDE
// times wider in a build that thins the sweeps out), read back too (the exhaustive label writes
// every one), double patterns at random and at every exponent.
TEST(own_ieee, writes_as_to_chars) {
  for (const float f : {0.0f, -0.0f, 1.0f, 0.1f, 1e-45f, -1.1754942e-38f, 3.4028235e38f, 1e23f,
                        8.589973e9f, 16777216.0f, 16777217.0f, 123456789.0f}) {
    EXPECT_EQ(own_text(f), standard_text(f));
  }
  for (const double v : {0.0, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e22,
                         1e23, 9007199254740993.0, 123456789012345678.0, 0.3}) {
    EXPECT_EQ(own_text(v), standard_text(v));
  }
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 4099 * MSBIN_SWEEP_STRIDE) {
    const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (!std::isfinite(f)) continue;
    const std::string text = own_text(f);
    ASSERT_EQ(text, standard_text(f)) << hex(bits, 8);
    if (f == 0) continue;
    float back = 0;
    ASSERT_EQ(detail::round_to_float(scanned(text), back), parse_error::none) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), bits) << text;
  }
  std::mt19937_64 random(56);
  for (std::uint64_t exponent = 0; exponent < 2047; ++exponent) {
    for (int k = 0; k < 200; ++k) {
      const std::uint64_t fraction = k == 0   ? 0
                                     : k == 1 ? (std::uint64_t{1} << 52) - 1
                                              : random() >> 12;
      const auto v = std::bit_cast<double>(exponent << 52 | fraction |
                                           (k % 2 == 0 ? 0 : std::uint64_t{1} << 63));
      ASSERT_EQ(own_text(v), standard_text(v)) << hex(std::bit_cast<std::uint64_t>(v), 16);
    }
  }
}

}  // namespace
}  // namespace msbin::test
