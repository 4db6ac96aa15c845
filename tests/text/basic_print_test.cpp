// format_basic_mbf4 and format_basic_mbf8: numbers the interpreter printed, then every exponent
// and random patterns against the rule computed in rationals with GMP.
#include "msbin/basic_print.hpp"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "msbin/test/sweep.hpp"
#include "msbin/text.hpp"

namespace msbin::test {
namespace {

// The second initialiser comes from the formatter and bounds the string, so the buffer needs no
// terminating null and the test compares just the characters written.
std::string basic4(std::uint32_t mbf) {
  char text[basic_mbf4_chars_max];
  return {text, format_basic_mbf4(text, mbf)};
}

std::string basic8(std::uint64_t mbf) {
  char text[basic_mbf8_chars_max];
  return {text, format_basic_mbf8(text, mbf)};
}

// One row type serves both widths: a single sits in the low 32 bits of mbf and is narrowed at the
// call. guards says what the row protects and reaches the log through SCOPED_TRACE when the row
// fails.
struct printed_case {
  std::uint64_t mbf;
  const char* text;
  const char* guards;
};

// As the interpreter printed them (its listings, without the ! or # of a listed constant), but
// for the rows marked hand-made, whose text is the value's exact decimal, far from a rounding
// boundary.
constexpr printed_case single_cases[] = {
    {0x80000000, ".5", "no leading zero"},
    {0x7D4CCCCD, ".1", "an inexact value rounds to its short decimal"},
    {0x81400000, "1.5", "a point"},
    {0x81000000, "1", "an integer, no suffix"},
    {0x90000000, "32768", "beyond the integer forms"},
    {0x947423F0, "999999", "six nines: a ledger's limit (WHIZACT.BAS)"},
    {0x915AC000, "112000", "an integer with trailing zeros (WDGRAF.BAS)"},
    {0x7B0EFA34, "1.745329E-02", "pi / 180: too many places for fixed notation (WDGRAF.BAS)"},
    {0x94742400, "1000000", "the largest power of ten in fixed notation"},
    {0x9516B438, "1234567", "seven digits in fixed notation"},
    {0x98189680, "1E+07", "eight digits go scientific"},
    {0x6956BF95, ".0000001", "seven places after the point in fixed notation"},
    {0x6A210FB0, "1.5E-07", "too many places for fixed notation"},
    {0xFF167699, "1E+38", "a large power of ten"},
    {0xFF7FC99E, "1.7E+38", "scaled down by many tenths"},
    {0xFF7FFFFF, "1.701412E+38", "the largest single, BASIC's overflow value"},
    {0xFFFFFFFF, "-1.701412E+38", "the most negative single"},
    {0xFF16768F, "9.999989E+37", "9.99999E+37 typed: the interpreter's scaling moves a digit"},
    {0xDE013F39, "1E+28", "just below a power of ten prints as that power"},
    {0x0102AB1E, "3E-39", "exponent byte 1"},
    {0x01000003, "2.938737E-39", "hand-made: the two bits IEEE cannot hold count"},
    {0x00563412, "0", "exponent byte 0 is zero, whatever the other bits"},
    {0x00800000, "0", "BASIC's -0 prints as 0"},
    {0x81C00000, "-1.5", "hand-made: negative"},
    {0x90800000, "-32768", "hand-made: negative integer"},
};

// Two rows mark the limit for small doubles: 1D-16 needs 15 zeros and one digit, 16 places, and
// stays fixed, while 1D-17 needs 17 and goes scientific.
constexpr printed_case double_cases[] = {
    {0x8100000000000000, "1", "an integer double"},
    {0x7D4CCCCCCCCCCCCD, ".1", "a fraction"},
    {0x9B6B79A2A0000000, "123456789", "nine digits"},
    {0x983C614E00000000, "12345678", "eight digits, fixed for a double"},
    {0x811E06521462CFDB, "1.234567890123457", "sixteen digits"},
    {0xB60E1BC9BF040000, "1D+16", "seventeen digits go scientific, with D"},
    {0x4B669594BEC44DE1, ".0000000000000001", "fixed, far right"},
    {0x483877AA3236A4B4, "1D-17", "scientific, small"},
    {0xFF7FFFFFFFFFFFFF, "1.701411834604692D+38", "the largest double, BASIC's overflow value"},
    {0x8100000000000017, "1.000000000000001", "hand-made: the bits IEEE cannot hold count"},
    {0x81C0000000000000, "-1.5", "hand-made: negative"},
    {0x0007060504030201, "0", "exponent byte 0"},
};

TEST(format_basic_mbf4, numbers_as_the_interpreter_printed_them) {
  for (const printed_case& row : single_cases) {
    SCOPED_TRACE(row.guards);
    EXPECT_EQ(basic4(static_cast<std::uint32_t>(row.mbf)), row.text) << std::hex << row.mbf;
  }
}

TEST(format_basic_mbf8, numbers_as_the_interpreter_printed_them) {
  for (const printed_case& row : double_cases) {
    SCOPED_TRACE(row.guards);
    EXPECT_EQ(basic8(row.mbf), row.text) << std::hex << row.mbf;
  }
}

// The rule in rationals: w = v x 10^k, a tenth cut to P + 8 bits when k < 0, rounded to P bits
// (a tie up) and to an integer (a half up). Written apart from the library, in GMP's arbitrary
// precision, with division where the library multiplies.
struct rule {
  // The most significant digits printed, n in reference. The value 7 also selects the rounding to
  // a power of ten that only singles get.
  int digits;
  // P, the width of the significand that the scaled value is rounded to before it becomes an
  // integer.
  int bits;
  char letter;
};

mpz_class power_of_two(long b) {
  mpz_class r(1);
  mpz_mul_2exp(r.get_mpz_t(), r.get_mpz_t(), static_cast<mp_bitcnt_t>(b));
  return r;
}

// GMP takes the power as an unsigned long, so y must not be negative; ten_to negates it first.
mpz_class power_of_ten(long y) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(y));
  return r;
}

mpq_class ten_to(long y) {
  return y >= 0 ? mpq_class(power_of_ten(y)) : mpq_class(mpz_class(1), power_of_ten(-y));
}

mpz_class floor_of(const mpq_class& q) {
  mpz_class r;
  mpz_fdiv_q(r.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return r;
}

// The value is significand x 2^exponent and must not be zero, or the search for x would never end;
// reference4 and reference8 return "0" before calling. The sign only adds the leading "-", so
// rounding works on the magnitude.
std::string reference(bool negative, std::uint64_t significand, int exponent, const rule& p) {
  const long n = p.digits;
  // The significand travels as decimal text because mpz_class has constructors for long but none
  // for long long, and std::uint64_t may be either.
  const mpz_class m(std::to_string(significand));
  mpq_class v =
      exponent >= 0 ? mpq_class(m * power_of_two(exponent)) : mpq_class(m, power_of_two(-exponent));
  // GMP expects rationals in lowest terms, and an even significand over a power of two is not.
  v.canonicalize();
  // x becomes the decimal exponent, 10^x <= v < 10^(x + 1), found by exact comparison so that no
  // logarithm can be off by one near a power of ten.
  long x = 0;
  while (v < ten_to(x)) --x;
  while (v >= ten_to(x + 1)) ++x;
  // Scaling by 10^k leaves n digits before the point: 1.5 has x = 0, so k = 6 and w = 1500000 for
  // a single.
  const long k = n - 1 - x;
  mpq_class w = v * ten_to(k);
  if (k < 0) {
    const mpz_class g = power_of_two(p.bits + 8);
    const mpq_class factor(g - 1, g);  // C x 10 = 1 - 2^-(P + 8)
    // Each tenth falls short by the same factor, so the error grows with the number of steps:
    // 1.7E+38 has k = -32 and takes it 32 times.
    for (long i = 0; i < -k; ++i) w *= factor;
  }
  w.canonicalize();
  std::string digits;
  // Singles this close to 10^7 print as the next power of ten. The threshold depends on the
  // direction of scaling: 9999999 after scaling down, 79999995 / 8 = 9999999.375 otherwise.
  if (p.digits == 7 && (k < 0 ? w >= mpq_class(9999999) : w >= mpq_class(79999995, 8))) {
    digits = "1";
    ++x;
  } else {
    // To P bits, a tie up: find b with 2^b <= w < 2^(b + 1).
    long b = 0;
    mpq_class scaled = w;
    while (scaled >= 2) {
      scaled /= 2;
      ++b;
    }
    while (scaled < 1) {
      scaled *= 2;
      --b;
    }
    // Multiplying by 2^up brings w into [2^(P - 1), 2^P), where the integer part has exactly P
    // bits.
    const long up = p.bits - 1 - b;
    const mpz_class two = power_of_two(up < 0 ? -up : up);
    mpq_class at_bits = up >= 0 ? mpq_class(w * two) : mpq_class(w / two);
    // Rounding twice is part of the rule and can differ from rounding once: at 24 bits 1234567.45
    // becomes 9876540 / 8 = 1234567.5, and the next step makes that 1234568.
    const mpz_class t = floor_of(at_bits + mpq_class(1, 2));
    mpq_class rounded = up >= 0 ? mpq_class(t, two) : mpq_class(t * two);
    rounded.canonicalize();
    mpz_class q = floor_of(rounded + mpq_class(1, 2));
    const mpz_class limit = power_of_ten(n);
    // Rounding can carry into an extra digit, as when a double's w reaches 9999999999999999.5; the
    // digits restart at 1 and the exponent grows. Singles are caught by the earlier threshold.
    if (q >= limit) {
      q = limit / 10;
      ++x;
    }
    digits = q.get_str();
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  }
  const auto d = static_cast<long>(digits.size());
  std::string text = negative ? "-" : "";
  if (x >= 0 && x <= n - 1) {
    // Stripped zeros before the point are put back: 112000 has digits "112" and x = 5, so three
    // zeros follow. For 1.5, "15" with x = 0 splits after the first digit.
    text += digits.substr(0, static_cast<std::size_t>(std::min(d, x + 1)));
    if (d < x + 1) text += std::string(static_cast<std::size_t>(x + 1 - d), '0');
    if (d > x + 1) text += "." + digits.substr(static_cast<std::size_t>(x + 1));
  } else if (x < 0 && -x - 1 + d <= n) {
    // Zeros after the point count towards the n places: 1E-07 needs 6 + 1 = 7 and stays fixed,
    // 1.5E-07 needs 8 and does not.
    text += "." + std::string(static_cast<std::size_t>(-x - 1), '0') + digits;
  } else {
    text += digits.substr(0, 1);
    if (d > 1) text += "." + digits.substr(1);
    text += p.letter;
    text += x < 0 ? '-' : '+';
    const std::string magnitude = std::to_string(x < 0 ? -x : x);
    text += (magnitude.size() < 2 ? "0" : "") + magnitude;
  }
  return text;
}

// The implied top bit replaces the sign bit, and the exponent treats the significand as an
// integer: 0x81400000 gives 0xC00000 x 2^(129 - 152) = 12582912 / 2^23 = 1.5.
std::string reference4(std::uint32_t mbf) {
  const std::uint32_t exponent_byte = mbf >> 24;
  if (exponent_byte == 0) return "0";
  return reference((mbf & 0x800000) != 0, (mbf & 0x7FFFFF) | 0x800000,
                   static_cast<int>(exponent_byte) - 128 - 24, {7, 24, 'E'});
}

std::string reference8(std::uint64_t mbf) {
  const auto exponent_byte = static_cast<int>(mbf >> 56);
  if (exponent_byte == 0) return "0";
  constexpr std::uint64_t sign = std::uint64_t{1} << 55;
  return reference((mbf & sign) != 0, (mbf & (sign - 1)) | sign, exponent_byte - 128 - 56,
                   {16, 56, 'D'});
}

// Ties the reference to the printed numbers, for both widths, so that agreement with it in the
// pattern tests below means something.
TEST(format_basic_mbf4, the_tables_agree_with_the_reference) {
  for (const printed_case& row : single_cases) {
    SCOPED_TRACE(row.guards);
    EXPECT_EQ(reference4(static_cast<std::uint32_t>(row.mbf)), row.text);
  }
  for (const printed_case& row : double_cases) {
    SCOPED_TRACE(row.guards);
    EXPECT_EQ(reference8(row.mbf), row.text);
  }
}

// Every exponent byte with the fractions at its edges and random ones, both signs; and the
// singles nearest each power of ten, where the interpreter's own rounding to the power decides.
TEST(format_basic_mbf4, every_exponent_and_each_power_of_ten_as_the_reference) {
  // The fixed seed gives the same patterns on each run, so a reported failure can be repeated.
  std::mt19937 random(20261229);
  std::vector<std::uint32_t> patterns;
  for (std::uint32_t exponent = 1; exponent <= 255; ++exponent) {
    std::vector<std::uint32_t> fractions{0, 1, 2, 0x7FFFFF, 0x7FFFFE, 0x400000, 0x3FFFFF};
    for (int i = 0; i < 200; ++i) fractions.push_back(random() & 0x7FFFFF);
    for (const std::uint32_t fraction : fractions) {
      for (const std::uint32_t sign : {0u, 0x800000u})
        patterns.push_back(exponent << 24 | sign | fraction);
    }
  }
  for (int x = -38; x <= 38; ++x) {
    std::uint32_t nearest = 0;
    const std::string text = "1e" + std::to_string(x);
    // A power that the parser does not accept adds no patterns.
    if (parse_mbf4(text.data(), text.data() + text.size(), nearest) != parse_error::none) continue;
    for (std::uint32_t d = 0; d < 12; ++d) {
      // Stepping the bit pattern steps the last place. Where the fraction is zero the borrow
      // crosses the sign bit: for 1, 0x81000000 - 1 is 0x80FFFFFF, a negative number just under 1
      // in magnitude, which is compared like the others.
      patterns.push_back(nearest - d);
      patterns.push_back(nearest + d);
    }
  }
  // The lambda runs on several threads at once, so it only reads patterns and keeps the rest
  // local. Its return type is spelt out because "" and a std::string would deduce differently.
  const std::string fault = first_fault(patterns.size(), [&](std::uint64_t i) -> std::string {
    const std::uint32_t mbf = patterns[i];
    const std::string got = basic4(mbf);
    const std::string expected = reference4(mbf);
    if (got == expected) return "";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", mbf);
    return std::string(hex) + ": " + got + ", the rule gives " + expected;
  });
  EXPECT_EQ(fault, "");
}

TEST(format_basic_mbf8, every_exponent_and_random_patterns_as_the_reference) {
  std::mt19937_64 random(20261229);
  constexpr std::uint64_t sign = std::uint64_t{1} << 55;
  std::vector<std::uint64_t> patterns;
  for (std::uint64_t exponent = 1; exponent <= 255; ++exponent) {
    // The edges are the smallest and largest fractions and the two on either side of the
    // fraction's top bit, sign >> 1.
    std::vector<std::uint64_t> fractions{0, 1, sign - 1, sign - 2, sign >> 1, (sign >> 1) - 1};
    for (int i = 0; i < 60; ++i) fractions.push_back(random() & (sign - 1));
    for (const std::uint64_t fraction : fractions) {
      for (const std::uint64_t s : {std::uint64_t{0}, sign}) {
        patterns.push_back(exponent << 56 | s | fraction);
      }
    }
  }
  // An empty string means agreement; otherwise the lowest failing index supplies the message,
  // whichever thread finds it.
  const std::string fault = first_fault(patterns.size(), [&](std::uint64_t i) -> std::string {
    const std::uint64_t mbf = patterns[i];
    const std::string got = basic8(mbf);
    const std::string expected = reference8(mbf);
    if (got == expected) return "";
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(mbf));
    return std::string(hex) + ": " + got + ", the rule gives " + expected;
  });
  EXPECT_EQ(fault, "");
}

}  // namespace
}  // namespace msbin::test
