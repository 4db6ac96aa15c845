// parse_mbf4 and parse_mbf8: the grammar, zeros, the range edges, rounding midpoints, long
// texts, and random decimal texts, all against MPFR's correctly rounded reading.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "msbin/test/mpfr_reference.hpp"
#include "msbin/test/sweep.hpp"
#include "msbin/text.hpp"

namespace msbin::test {
namespace {

// Filler put in the output before each parse. A failed parse must leave it as it is, so the tests
// expect these bits beside every error they compare in full.
constexpr std::uint32_t untouched4 = 0xA5A5A5A5;
constexpr std::uint64_t untouched8 = 0xA5A5A5A5A5A5A5A5;

// Returns the error together with whatever the output holds afterwards, so one comparison checks
// both the outcome and that nothing was stored on failure.
parsed parse4(const std::string& text) {
  std::uint32_t mbf = untouched4;
  const parse_error error = parse_mbf4(text.data(), text.data() + text.size(), mbf);
  return {error, mbf};
}

// The 64-bit counterpart, with its own filler.
parsed parse8(const std::string& text) {
  std::uint64_t mbf = untouched8;
  const parse_error error = parse_mbf8(text.data(), text.data() + text.size(), mbf);
  return {error, mbf};
}

// Text for failure messages; width is the number of hex digits to show.
std::string describe(const parsed& p, int width) {
  return "error " + std::to_string(static_cast<int>(p.error)) + ", " + hex(p.bits, width);
}

// Used for refused texts and again for the short range edges, where error may also be none.
struct error_case {
  const char* text;
  parse_error error;
};

TEST(parse_mbf, refuses_text_that_is_not_a_decimal_number) {
  // Two kinds of refusal are kept apart. Text outside the grammar is a syntax error, and that
  // includes surrounding blanks, hex, a type suffix and a D exponent. The words for infinity and
  // NaN, in either case and with a sign, are understood but have no MBF value, so they are out of
  // range; a NaN with a payload is again a syntax error.
  constexpr error_case cases[] = {
      {"", parse_error::syntax},
      {"+", parse_error::syntax},
      {"-", parse_error::syntax},
      {".", parse_error::syntax},
      {"-.", parse_error::syntax},
      {"e5", parse_error::syntax},
      {".e5", parse_error::syntax},
      {"1e", parse_error::syntax},
      {"1e+", parse_error::syntax},
      {"1e-", parse_error::syntax},
      {"1.2.3", parse_error::syntax},
      {"1e5.5", parse_error::syntax},
      {"1e5e5", parse_error::syntax},
      {" 1", parse_error::syntax},
      {"1 ", parse_error::syntax},
      {"1,5", parse_error::syntax},
      {"--1", parse_error::syntax},
      {"+-1", parse_error::syntax},
      {"0x10", parse_error::syntax},
      {"0x1p3", parse_error::syntax},
      {"1f", parse_error::syntax},
      {"1d2", parse_error::syntax},
      {"in", parse_error::syntax},
      {"infin", parse_error::syntax},
      {"infinityy", parse_error::syntax},
      {"nan(1)", parse_error::syntax},
      {"nana", parse_error::syntax},
      {"--inf", parse_error::syntax},
      {"inf", parse_error::out_of_range},
      {"-INF", parse_error::out_of_range},
      {"+Inf", parse_error::out_of_range},
      {"Infinity", parse_error::out_of_range},
      {"-infinity", parse_error::out_of_range},
      {"nan", parse_error::out_of_range},
      {"NaN", parse_error::out_of_range},
      {"-nan", parse_error::out_of_range},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // Both widths must refuse with the same error and leave their output alone.
    EXPECT_EQ(parse4(c.text), (parsed{c.error, untouched4}));
    EXPECT_EQ(parse8(c.text), (parsed{c.error, untouched8}));
  }
  // A NUL is a character like any other: the range, not a terminator, ends the text.
  const std::string with_nul("1\0", 2);
  // The string is built with an explicit length of 2, so the NUL is part of the range the parser
  // gets.
  EXPECT_EQ(parse4(with_nul).error, parse_error::syntax);
}

// One text with its expected pattern at both widths, since each is rounded from the decimal
// separately.
struct value_case {
  const char* text;
  std::uint32_t mbf4;
  std::uint64_t mbf8;
  const char* guards;
};

TEST(parse_mbf, reads_these_texts) {
  // For 6.30298 the double continues with 1C after the single's bits, less than half a unit, so
  // the single rounds down. For 0.1 it continues with CC, more than half, so the single ends in
  // CD. A zero stays zero even when its exponent is too large for a 64-bit integer.
  constexpr value_case cases[] = {
      {"1", 0x81000000, 0x8100000000000000, "1.0"},
      {"+1", 0x81000000, 0x8100000000000000, "plus sign"},
      {"-1", 0x81800000, 0x8180000000000000, "minus sign"},
      {"1.", 0x81000000, 0x8100000000000000, "point without fraction"},
      {".5", 0x80000000, 0x8000000000000000, "fraction without integer digits"},
      {"5E-1", 0x80000000, 0x8000000000000000, "upper-case exponent"},
      {"0.05e+1", 0x80000000, 0x8000000000000000, "exponent with plus sign"},
      {"000000000000000000000000000001", 0x81000000, 0x8100000000000000, "leading zeros"},
      {"6.30298", 0x8349B203, 0x8349B2031CEAF252, "third record of the data-file programs"},
      {"0.1", 0x7D4CCCCD, 0x7D4CCCCCCCCCCCCD, "rounded up at both widths"},
      {"0", 0x00000000, 0x0000000000000000, "zero"},
      {"+0.000", 0x00000000, 0x0000000000000000, "zero with plus sign"},
      {"-0", 0x00800000, 0x0080000000000000, "minus zero is the sign-only zero"},
      {"-0.0e-99999999999999999999", 0x00800000, 0x0080000000000000, "zero, huge exponent"},
      {"0e99999999999999999999", 0x00000000, 0x0000000000000000, "zero, huge exponent"},
  };
  for (const value_case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + ": " + c.guards);
    EXPECT_EQ(parse4(c.text), (parsed{parse_error::none, c.mbf4}));
    EXPECT_EQ(parse8(c.text), (parsed{parse_error::none, c.mbf8}));
  }
}

// The decimal text of value + direction x 10^(-digits of the exact value - 30): just above or
// below the value when direction is 1 or -1, the value itself for 0.
std::string nudged(std::uint64_t significand, int exponent, int direction) {
  // The digits before the e go to GMP as a base-10 integer, so this relies on exact_decimal
  // writing no decimal point when direction is not 0.
  const std::string exact = exact_decimal(significand, exponent);
  if (direction == 0) return exact;
  const std::size_t e = exact.find('e');
  std::string mantissa = exact.substr(0, e);
  // Without an e the digits are the whole number itself, and the power is 0.
  long power = e == std::string::npos ? 0 : std::stol(exact.substr(e + 1));
  mpz_t z;
  mpz_init_set_str(z, mantissa.c_str(), 10);
  // Two factors of 10^9 append 18 zeros. Each fits an unsigned long of 32 bits, which 10^18 would
  // not. Adding or subtracting 1 then changes the value far below its last digit: 5e-1 becomes
  // 5000000000000000001e-19 or 4999999999999999999e-19.
  mpz_mul_ui(z, z, 1000000000);
  mpz_mul_ui(z, z, 1000000000);
  if (direction > 0) {
    mpz_add_ui(z, z, 1);
  } else {
    mpz_sub_ui(z, z, 1);
  }
  char* s = mpz_get_str(nullptr, 10, z);
  // The power drops by 18 to make up for the appended zeros. The digits are copied into the string
  // before their buffer is released.
  const std::string text = std::string(s) + "e" + std::to_string(power - 18);
  // Given a null buffer, mpz_get_str allocates one with GMP's allocator, malloc by default, and
  // the caller has to free it.
  std::free(s);
  mpz_clear(z);
  return text;
}

// expected is for the positive text; check_edges derives the negative one from it.
struct edge_case {
  std::uint64_t significand;  // the text stands for significand x 2^exponent, nudged
  int exponent;
  int direction;
  parsed expected;
  const char* guards;
};

// Edges at precision p, for the MBF single (p = 24) or double (p = 56).
std::vector<edge_case> range_edges(int p) {
  // At precision p a pattern has p - 1 fraction bits, the sign at bit p - 1 and the exponent byte
  // from bit p up. one is the smallest full significand and all the largest.
  const std::uint64_t one = std::uint64_t{1} << (p - 1);  // 1.0 x 2^(p - 1)
  const std::uint64_t all = (one << 1) - 1;
  // Exponent byte 255 with every fraction bit set and the sign clear: 0xFF7FFFFF for p = 24.
  const std::uint64_t max_bits = std::uint64_t{255} << p | (one - 1);
  const std::uint64_t min_bits = std::uint64_t{1} << p;
  // The 0 is a placeholder, since check_edges puts the untouched filler in its place.
  const parsed out{parse_error::out_of_range, 0};
  // A single up to 1.701412E+38, BASIC's text for its overflow value, is that value (issue 20);
  // a double has no such exception.
  const parsed above_largest = p == 24 ? parsed{parse_error::none, max_bits} : out;
  // For p = 24 max_e is 103, and (2^24 - 1) x 2^103 is one step of 2^103 below 2^127. min_e is
  // -151, and 2^23 x 2^-151 is 2^-128.
  const int max_e = 127 - p;       // all x 2^max_e is the largest value
  const int min_e = -128 - p + 1;  // one x 2^min_e = 2^-128 is the smallest
  // The midpoint between m x 2^e and its upper neighbour is (2m + 1) x 2^(e - 1), which is why
  // those rows use one exponent less. Below 2^-128 the spacing halves, so that midpoint has min_e
  // - 2. The rows there show that rounding to p bits comes before the range check: a text slightly
  // under 2^-128 still becomes the smallest value, and only one nearer to the p-bit value below it
  // is out of range.
  return {
      {all, max_e, 0, {parse_error::none, max_bits}, "largest value"},
      {2 * all + 1, max_e - 1, -1, {parse_error::none, max_bits}, "just below the midpoint"},
      {2 * all + 1, max_e - 1, 0, above_largest, "midpoint to 2^127 rounds to even, 2^127"},
      {2 * all + 1, max_e - 1, 1, above_largest, "just above the midpoint"},
      {one, max_e + 1, -1, above_largest, "just below 2^127"},
      {one, max_e + 1, 0, above_largest, "2^127"},
      {one, min_e, 0, {parse_error::none, min_bits}, "2^-128, the smallest value"},
      {one, min_e, 1, {parse_error::none, min_bits}, "just above 2^-128"},
      {one, min_e, -1, {parse_error::none, min_bits}, "just below 2^-128 rounds up to it"},
      {2 * all + 1, min_e - 2, 1, {parse_error::none, min_bits}, "just above the midpoint below"},
      {2 * all + 1,
       min_e - 2,
       0,
       {parse_error::none, min_bits},
       "the midpoint below 2^-128 rounds to even, 2^-128"},
      {2 * all + 1, min_e - 2, -1, out, "just below the midpoint below 2^-128"},
      {all, min_e - 1, 0, out, "the largest 24- or 56-bit value below 2^-128"},
      {2 * one + 1,
       min_e - 1,
       0,
       {parse_error::none, min_bits},
       "midpoint above 2^-128 rounds to even"},
      {2 * one + 3,
       min_e - 1,
       0,
       {parse_error::none, min_bits + 2},
       "next midpoint rounds to even, up"},
      {2 * one + 3, min_e - 1, -1, {parse_error::none, min_bits + 1}, "just below it, down"},
      {2 * one + 1, min_e - 1, 1, {parse_error::none, min_bits + 1}, "just above, up"},
  };
}

// Runs each edge with both signs through the parser and through the MPFR reference. Checking the
// reference against the table as well tells a wrong table row from a wrong parser.
void check_edges(int p) {
  for (const edge_case& c : range_edges(p)) {
    const std::string text = nudged(c.significand, c.exponent, c.direction);
    SCOPED_TRACE(std::string(c.guards) + ": " + text);
    for (const bool negative : {false, true}) {
      const std::string signed_text = (negative ? "-" : "") + text;
      // The range is symmetric, so a negative text has the same outcome with the sign bit added,
      // 0x00800000 for a single. An error carries no sign.
      parsed expected = c.expected;
      if (negative && expected.error == parse_error::none)
        expected.bits |= std::uint64_t{1} << (p - 1);
      // On an error the expected bits become the filler, so the comparison also proves that the
      // output was not written.
      if (expected.error != parse_error::none) expected.bits = p == 24 ? untouched4 : untouched8;
      const parsed got = p == 24 ? parse4(signed_text) : parse8(signed_text);
      EXPECT_EQ(got, expected) << "got " << describe(got, p == 24 ? 8 : 16) << ", expected "
                               << describe(expected, p == 24 ? 8 : 16);
      const parsed reference = reference_parse(signed_text, p);
      // MPFR agrees with the expected outcome; its bits do not count on an error.
      EXPECT_EQ(reference.error, expected.error) << "(reference)";
      if (expected.error == parse_error::none) {
        EXPECT_EQ(reference.bits, expected.bits) << "(reference)";
      }
    }
  }
}

TEST(parse_mbf4, range_edges) { check_edges(24); }
TEST(parse_mbf8, range_edges) { check_edges(56); }

// Limits that both widths share, written as a user might type them: 2^127 is about 1.7014e38 and
// 2^-128 about 2.9387e-39, so 3e-39 is read and 2.9e-39 is not. Exponents of 23 digits must still
// end as out of range instead of wrapping round. Only the error is compared.
TEST(parse_mbf, range_edges_in_short_decimals) {
  constexpr error_case cases[] = {
      {"1e39", parse_error::out_of_range},
      {"-1e39", parse_error::out_of_range},
      {"1.7e38", parse_error::none},
      {"1.8e38", parse_error::out_of_range},
      {"3e-39", parse_error::none},
      {"2.9e-39", parse_error::out_of_range},
      {"2e-39", parse_error::out_of_range},
      {"1e-39", parse_error::out_of_range},
      {"1e-99999", parse_error::out_of_range},
      {"1e99999", parse_error::out_of_range},
      {"1e-99999999999999999999999", parse_error::out_of_range},
      {"1e+99999999999999999999999", parse_error::out_of_range},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse4(c.text).error, c.error);
    EXPECT_EQ(parse8(c.text).error, c.error);
  }
}

// BASIC prints its largest single as 1.701412E+38, above 2^127, and reads that text as the
// largest single; its largest double as 1.701411834604692D+38, below the largest double, which
// it reads as the nearest double (issue 20; the fixtures' SNGCONST and DBLCONST show both).
TEST(parse_mbf, basic_text_of_the_largest_values) {
  // The two widths have separate expectations because only the single accepts values past its
  // largest, up to and including 1.701412E+38. One digit more, even 26 places down, is refused.
  const struct {
    const char* text;
    parsed single;
    parsed dbl;
    const char* guards;
  } cases[] = {
      {"1.701412E+38",
       {parse_error::none, 0xFF7FFFFF},
       {parse_error::out_of_range, 0},
       "BASIC's overflow value as PRINT shows it"},
      {"-1.701412E+38",
       {parse_error::none, 0xFFFFFFFF},
       {parse_error::out_of_range, 0},
       "and its negative"},
      {"170141200000000000000000000000000000000",
       {parse_error::none, 0xFF7FFFFF},
       {parse_error::out_of_range, 0},
       "the same number in fixed notation"},
      {"1.7014118e38",
       {parse_error::none, 0xFF7FFFFF},
       {parse_error::none, 0xFF7FFFFFA8A53DE2},
       "between 2^127 and BASIC's text"},
      {"1.70141200000000000000000001e38",
       {parse_error::out_of_range, 0},
       {parse_error::out_of_range, 0},
       "just above BASIC's text"},
      {"1.7014121e38",
       {parse_error::out_of_range, 0},
       {parse_error::out_of_range, 0},
       "a digit above BASIC's text"},
      {"1.701411834604692e38",
       {parse_error::none, 0xFF7FFFFF},
       {parse_error::none, 0xFF7FFFFFFFFFFFF3},
       "BASIC's text of the largest double: its nearest, 12 units below, as BASIC reads it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.guards) + ": " + c.text);
    const parsed single = parse4(c.text);
    const parsed dbl = parse8(c.text);
    EXPECT_EQ(single.error, c.single.error);
    // Bits are compared only on success: rows with an error hold 0, while the parser's output then
    // still holds the filler.
    if (c.single.error == parse_error::none) {
      EXPECT_EQ(single.bits, c.single.bits);
    }
    EXPECT_EQ(dbl.error, c.dbl.error);
    if (c.dbl.error == parse_error::none) {
      EXPECT_EQ(dbl.bits, c.dbl.bits);
    }
    // The reference has to know the single's exception too, otherwise it would report 1.701412E+38
    // as out of range.
    EXPECT_EQ(reference_parse(c.text, 24).error, c.single.error) << "(reference)";
  }
}

// Random MBF values and the midpoint to their upper neighbour, written exactly, with a tail of
// zeros, and nudged either way; every text against MPFR, and the exact tie to the even side.
template <typename Parse>
void check_midpoints(int p, Parse parse, std::uint64_t seed) {
  // Builds five texts for each of 3000 random values. texts and ties run in parallel, so each text
  // added needs exactly one entry in ties.
  std::mt19937_64 random(seed);
  const std::uint64_t one = std::uint64_t{1} << (p - 1);
  std::vector<std::string> texts;
  std::vector<std::uint64_t> ties;  // the expected bits of exact ties, 0 for other texts
  for (int i = 0; i < 3000; ++i) {
    // Setting the top bit gives a full p-bit significand, as the implied leading bit of MBF
    // requires.
    const std::uint64_t significand = one | (random() & (one - 1));
    const int exponent_byte = static_cast<int>(random() % 255) + 1;
    // Scales the integer significand: byte 0x81 stands for 2^0, so with p = 24 the exponent is -23
    // and 2^23 x 2^-23 is 1.
    const int exponent = exponent_byte - 129 - (p - 1);
    // One bit more than the precision, with that bit set, is exactly halfway to the next value,
    // hence exponent - 1 below.
    const std::uint64_t mid = 2 * significand + 1;
    const std::string exact = exact_decimal(mid, exponent - 1);
    // A tie goes to whichever neighbour has an even significand: this one, or the one above it.
    std::uint64_t even = significand % 2 == 0 ? significand : significand + 1;
    int even_byte = exponent_byte;
    // Rounding up an all-ones significand carries into the next power of two: the significand
    // falls back to one and the exponent byte goes up by 1.
    if (even == 2 * one) {
      even = one;
      ++even_byte;
    }
    // Past byte 255 there is no pattern for the result, so the entry is 0 and the tie check is
    // skipped. No real result is 0 here, as its exponent byte is at least 1.
    const std::uint64_t tie_bits =
        even_byte > 255 ? 0 : std::uint64_t(even_byte) << p | (even & (one - 1));
    const std::size_t e = exact.find('e');
    const std::string mantissa = exact.substr(0, e);
    // Keeps the e at the front, which is why the number is read from position 1 further down.
    const std::string power = e == std::string::npos ? "" : exact.substr(e);
    texts.push_back(exact);
    ties.push_back(tie_bits);
    // Trailing zeros keep the tie; digits past them break it.
    texts.push_back(mantissa + "0000000000000000000000000" + power + (power.empty() ? "e-25" : ""));
    ties.push_back(tie_bits);
    if (!power.empty()) {
      // The 25 extra digits scale the mantissa by 10^25, so the exponent drops by 25 to keep the
      // value.
      const long k = std::stol(power.substr(1)) - 25;
      // Replaces the text just added, whose power was not yet adjusted. Its entry in ties stays
      // valid because the corrected text is the exact midpoint.
      texts.back() = mantissa + "0000000000000000000000000e" + std::to_string(k);
      // The same length with a final 1 in place of a 0, so the text lies just above the midpoint
      // and must round up.
      texts.push_back(mantissa + "0000000000000000000000001e" + std::to_string(k));
    } else {
      // With no exponent the mantissa is a whole number, so the deciding digit can follow a
      // decimal point.
      texts.push_back(mantissa + ".0000000000000000000000001");
    }
    ties.push_back(0);
    texts.push_back(nudged(mid, exponent - 1, -1));
    ties.push_back(0);
    texts.push_back(nudged(mid, exponent - 1, 1));
    ties.push_back(0);
  }
  const auto faults = lowest_faults(texts.size(), [&](std::uint64_t i) {
    const parsed got = parse(texts[i]);
    const parsed expected = reference_parse(texts[i], p);
    parsed want = expected;
    // The reference's bits mean nothing on an error, so the filler stands in for them and the
    // parser's output is checked as unchanged.
    if (want.error != parse_error::none) want.bits = p == 24 ? untouched4 : untouched8;
    std::string fault;
    if (!(got == want)) fault = "got " + describe(got, 16) + ", MPFR " + describe(want, 16);
    // This tests the reference, not the parser. Together with the comparison above it ties the
    // parser's result to the pattern worked out by hand, so both cannot agree on a wrong tie
    // unnoticed.
    if (ties[i] != 0 && !(expected == parsed{parse_error::none, ties[i]})) {
      fault += " MPFR does not round the tie to even";
    }
    return fault;
  });
  for (const auto& [i, fault] : faults) ADD_FAILURE() << texts[i] << ": " << fault;
}

TEST(parse_mbf4, midpoints_round_to_even) { check_midpoints(24, parse4, 24); }
TEST(parse_mbf8, midpoints_round_to_even) { check_midpoints(56, parse8, 56); }

// Random decimal texts: 1 to 40 digits (a few of several hundred), the point anywhere, leading
// zeros, exponents that reach past both ends of the range.
std::vector<std::string> random_texts(std::uint64_t seed, std::size_t count) {
  // All choices come from one generator in a fixed order, so adding, removing or moving a pick
  // changes every later text for the same seed.
  std::mt19937_64 random(seed);
  std::vector<std::string> texts;
  // A number from 0 to n - 1; n must not be 0.
  const auto pick = [&](std::uint64_t n) { return static_cast<int>(random() % n); };
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    const int sign = pick(3);
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    // About one text in fifty has 100 to 899 digits, the others 1 to 40.
    const int length = pick(50) == 0 ? 100 + pick(800) : 1 + pick(40);
    std::string digits;
    const int leading_zeros = pick(4) == 0 ? pick(20) : 0;
    digits.append(static_cast<std::size_t>(leading_zeros), '0');
    for (int d = 0; d < length; ++d) digits += static_cast<char>('0' + pick(10));
    if (pick(4) == 0) digits.append(static_cast<std::size_t>(pick(30)), '0');
    if (pick(3) != 0) {
      // The position may be 0 or the full length, so texts such as .5 and 5. occur as well.
      digits.insert(static_cast<std::size_t>(pick(digits.size() + 1)), ".");
      if (digits == ".") digits = "0.";
    }
    text += digits;
    // The base exponent runs from -50 to 39. A long text gets half its length taken off, as a
    // point at a random place leaves about that many integer digits; without it few long texts
    // would come near the MBF range.
    const int exponent = pick(90) - 50 - (length > 40 ? length / 2 : 0);
    // One text in five has no exponent; the others use either case of the letter.
    if (pick(5) != 0) text += (pick(2) != 0 ? "e" : "E") + std::to_string(exponent);
    texts.push_back(text);
  }
  return texts;
}

// Compares error and bits with MPFR for 200,000 texts, with the filler expected after an error, as
// for the midpoints.
template <typename Parse>
void check_random(int p, Parse parse, std::uint64_t seed) {
  const std::vector<std::string> texts = random_texts(seed, 200'000);
  const auto faults = lowest_faults(texts.size(), [&](std::uint64_t i) {
    const parsed got = parse(texts[i]);
    parsed want = reference_parse(texts[i], p);
    if (want.error != parse_error::none) want.bits = p == 24 ? untouched4 : untouched8;
    return got == want ? std::string()
                       : "got " + describe(got, 16) + ", MPFR " + describe(want, 16);
  });
  for (const auto& [i, fault] : faults) ADD_FAILURE() << texts[i] << ": " << fault;
}

TEST(parse_mbf4, random_texts_against_mpfr) { check_random(24, parse4, 4); }
TEST(parse_mbf8, random_texts_against_mpfr) { check_random(56, parse8, 8); }

TEST(parse_mbf, long_texts) {
  const std::string zeros(800, '0');
  // The 1 stands at decimal place 801, and e801 brings it back to exactly 1. Neither the long run
  // of zeros nor the large exponent may be judged out of range on its own.
  EXPECT_EQ(parse4("0." + zeros + "1e801"), (parsed{parse_error::none, 0x81000000}));
  EXPECT_EQ(parse8("0." + zeros + "1e801"), (parsed{parse_error::none, 0x8100000000000000}));
  // The opposite case: 800 zeros before the end, cancelled by the exponent.
  EXPECT_EQ(parse4("1" + zeros + "e-800"), (parsed{parse_error::none, 0x81000000}));
  EXPECT_EQ(parse8(std::string(800, '9')).error, parse_error::out_of_range);
  // 800 nines after the point round up to 1, so the carry moves the exponent byte from 0x80 to
  // 0x81.
  EXPECT_EQ(parse8("0." + std::string(800, '9')), (parsed{parse_error::none, 0x8100000000000000}));
  // 1 + 2^-24 is the midpoint above 1 at 24 bits: a 1 far behind it still decides.
  const std::string mid = "1.000000059604644775390625";
  // An exact tie between fractions 0 and 1 goes to the even one, 0.
  EXPECT_EQ(parse4(mid), (parsed{parse_error::none, 0x81000000}));
  // The last 1 is at decimal place 825, so digits that far along cannot simply be dropped: they
  // turn the tie into rounding up.
  EXPECT_EQ(parse4(mid + zeros + "1"), (parsed{parse_error::none, 0x81000001}));
  EXPECT_EQ(parse4(mid + zeros), (parsed{parse_error::none, 0x81000000}));
  // Approaches the same midpoint from below. However long the run of nines, the value stays under
  // it and rounds down to 1.
  EXPECT_EQ(parse4("1.000000059604644775390624" + std::string(800, '9')),
            (parsed{parse_error::none, 0x81000000}));
}

}  // namespace
}  // namespace msbin::test
