// The fast path of reading a single (round_decimal_24_fast): where it decides and where it
// leaves the text to the exact path, and that it rounds as the exact path does wherever it
// decides. The sweeps in exhaustive_test.cpp prove it on every shortest text and on every
// 24-bit midpoint it could meet.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "detail.hpp"
#include "msbin/test/mpfr_reference.hpp"
#include "msbin/text.hpp"

namespace msbin::test {
namespace {

// Checks two shortcuts for reading an MBF single against the slower routines they stand in for. A
// shortcut returns whether it decided the text: false hands the text on and is no error, true
// commits it to the slow routine's exact result. The first test works on a scanned decimal and
// compares significand and exponent; the others start from the text and compare the 32-bit
// pattern. Both tables use this row type, so decides refers to round_decimal_24_fast in one and to
// parse_mbf4_short in the other.
struct fast_case {
  const char* text;
  bool decides;
  const char* guards;
};

TEST(round_decimal_24_fast, decides_within_its_domain_and_agrees_with_the_exact_path) {
  // The power limit follows from 10^22 = 2^22 x 5^22: 5^22 is below 2^53, so a double holds it
  // exactly, while 5^23 is not. A tie such as 16777217 lies midway between the 24-bit neighbours
  // 16777216 and 16777218. Near the top, 2^126 is about 8507059173023461.6e22, so the rows ending
  // in 461 and 462 sit on either side of it.
  constexpr fast_case cases[] = {
      {"73.89", true, "a price: digits over a power of ten"},
      {"1118", true, "an integer"},
      {"0.1", true, "rounded up"},
      {"1e22", true, "the largest power of ten a double holds exactly"},
      {"1e23", false, "a power of ten a double does not hold exactly"},
      {"1e-22", true, "the smallest exact divisor"},
      {"1e-23", false, "beyond the exact divisors"},
      {"9007199254740992", true, "2^53 digits, exact in a double"},
      {"9007199254740993", false, "2^53 + 1 digits, not exact in a double"},
      {"1.2345678901234567891", false, "digits dropped past the 19th"},
      {"16777217", false, "2^24 + 1: an exact tie at 24 bits"},
      {"16777219", false, "2^24 + 3: an exact tie that rounds up to even"},
      {"8388608.5", false, "an exact tie with a fraction"},
      {"16777217.000001", true, "just above a tie"},
      {"16777216.999999", true, "just below a tie"},
      {"8507059173023462e22", false, "just above 2^126: the top binade of the range"},
      {"8507059173023461e22", false, "rounds up to 2^126, into the top binade"},
      {"8400000000000000e22", true, "the binade below the top"},
      {"8507059173024e25", false, "the top binade in fewer digits"},
  };
  for (const fast_case& c : cases) {
    SCOPED_TRACE(std::string(c.guards) + ": " + c.text);
    const std::string text = c.text;
    detail::decimal d;
    ASSERT_TRUE(detail::scan_decimal(text.data(), text.data() + text.size(), d));
    detail::binary fast{0, 0};
    EXPECT_EQ(detail::round_decimal_24_fast(d, fast), c.decides);
    // After a refusal there is no fast result to compare, so the row ends here.
    if (!c.decides) continue;
    detail::binary exact{};
    ASSERT_TRUE(detail::round_decimal(d, 24, exact));
    EXPECT_EQ(fast.significand, exact.significand);
    EXPECT_EQ(fast.exponent, exact.exponent);
    // And parse_mbf4, which takes the fast path, agrees with MPFR.
    std::uint32_t mbf = 0;
    ASSERT_EQ(parse_mbf4(text.data(), text.data() + text.size(), mbf), parse_error::none);
    // Both paths above round the same scanned decimal, so a scanning mistake would make them agree
    // on a wrong value. The reference starts again from the text and would show it.
    EXPECT_EQ(mbf, reference_parse(text, 24).bits);
  }
}

// parse_mbf4's short path (parse_mbf4_short): the texts it decides, which must read as the
// general path reads them, and those it leaves to that path.
TEST(parse_mbf4_short, decides_plain_numbers_and_leaves_the_rest) {
  // The float step's power limit matches what a float holds exactly: 5^10 = 9765625 is below 2^24,
  // 5^11 = 48828125 is not. The limit of 19 digits counts leading zeros too; any 19-digit number
  // fits in 64 bits, whereas 20 digits may not.
  constexpr fast_case cases[] = {
      {"73.89", true, "a price, by the float step"},
      {"-0.07", true, "a negative price"},
      {"+12.5", true, "a '+' sign"},
      {"007.50", true, "leading and trailing zeros"},
      {"0", true, "zero"},
      {"-0", true, "the sign-only zero"},
      {"-0.000", true, "a negative zero with a fraction"},
      {"+0e7", true, "a zero with an exponent"},
      {".5", true, "no integer digits"},
      {"5.", true, "no fraction digits"},
      {"16777215", true, "2^24 - 1, the largest float-step digits"},
      {"16777216", true, "2^24, by the double step"},
      {"16777217", false, "2^24 + 1: an exact tie, for the exact path"},
      {"8388608.5", false, "a tie with a fraction"},
      {"1e10", true, "the largest float-step power"},
      {"1e-10", true, "the smallest float-step power"},
      {"1e11", true, "beyond the float step: the double step"},
      {"1E-22", true, "the double step's smallest power, upper-case E"},
      {"1e-23", false, "beyond both steps"},
      {"1.5e+3", true, "an exponent with '+'"},
      {"1e999", false, "a three-digit exponent, out of the steps' range"},
      {"1e0001", false, "a four-digit exponent"},
      {"0000000000000000001", true, "19 digits, leading zeros and all"},
      {"1234567890123456789", false, "19 digits above 2^53, which the double step declines"},
      {"12345678901234567890", false, "20 digits"},
      {"0.0000000000000000001", false, "20 digits with the leading zeros"},
      {"1.701412e38", false, "BASIC's overflow text: the range's top"},
      {"2.938736e-39", false, "the range's bottom"},
      {"1.5D+3", false, "a D exponent, which only the codec reads"},
      {" 5", false, "a space"},
      {"5 ", false, "a trailing space"},
      {"", false, "nothing"},
      {".", false, "no digit"},
      {"-", false, "a sign alone"},
      {"1e", false, "an exponent without digits"},
      {"1e+", false, "an exponent sign without digits"},
      {"1.2.3", false, "two points"},
      {"--1", false, "two signs"},
      {"inf", false, "a name"},
  };
  for (const fast_case& c : cases) {
    SCOPED_TRACE(std::string(c.guards) + ": \"" + c.text + "\"");
    const std::string text = c.text;
    const char* const first = text.data();
    const char* const last = first + text.size();
    // A marker value, to show that a refusal leaves the output untouched.
    std::uint32_t fast = 0x12345678;
    EXPECT_EQ(detail::parse_mbf4_short(first, last, fast), c.decides);
    std::uint32_t general = 0x12345678;
    // Run for refused rows too, but its result counts only for decided ones: the refused rows mix
    // valid numbers such as "1e-23" with malformed texts such as "--1".
    const parse_error error = detail::parse_mbf4_general(first, last, general);
    if (!c.decides) {
      EXPECT_EQ(fast, 0x12345678u) << "changed when declining";
      continue;
    }
    ASSERT_EQ(error, parse_error::none);
    // Comparing bit patterns also tells "-0" from "0", which compare equal as numbers.
    EXPECT_EQ(fast, general);
  }
}

// Random texts of the short grammar, decided or not, read as the general path reads them.
TEST(parse_mbf4_short, random_texts_read_as_the_general_path) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  int decided = 0;
  for (int n = 0; n < 2000000; ++n) {
    std::string text;
    if (random() % 4 == 0) text += random() % 2 == 0 ? '-' : '+';
    // 1 to 21 digits, which runs past the 19 that the short path takes.
    const auto digits = 1 + random() % 21;
    // Position 0 puts the point before the first digit. The three values from digits upwards are
    // never reached by the loop and leave the text without a point.
    const auto point = random() % (digits + 3);
    for (std::uint64_t i = 0; i < digits; ++i) {
      if (i == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    if (random() % 3 == 0) {
      text += random() % 2 == 0 ? 'e' : 'E';
      if (random() % 2 == 0) text += random() % 2 == 0 ? '-' : '+';
      // Exponents from 0 to 59 of either sign, so many fall beyond the steps' limit of 22.
      text += std::to_string(random() % 60);
    }
    std::uint32_t fast = 0, general = 0;
    // A refusal is allowed for any text here; which texts must be decided is fixed by the table
    // above.
    if (!detail::parse_mbf4_short(text.data(), text.data() + text.size(), fast)) continue;
    ++decided;
    ASSERT_EQ(detail::parse_mbf4_general(text.data(), text.data() + text.size(), general),
              parse_error::none)
        << text;
    ASSERT_EQ(fast, general) << text;
  }
  // Since refusals are skipped, a short path that declined everything would pass the loop. More
  // than a quarter of the 2000000 texts must be decided for the comparison to count.
  EXPECT_GT(decided, 500000);
}

}  // namespace
}  // namespace msbin::test
