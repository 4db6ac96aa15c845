// The fast path of reading a single (round_decimal_24_fast): where it decides and where it
// leaves the text to the exact path, and that it rounds as the exact path does wherever it
// decides. The sweeps in exhaustive_test.cpp prove it on every shortest text and on every
// 24-bit midpoint it could meet.
#include <gtest/gtest.h>

#include <string>

#include "detail.hpp"
#include "msbin/test/mpfr_reference.hpp"
#include "msbin/text.hpp"

namespace msbin::test {
namespace {

struct fast_case {
  const char* text;
  bool decides;
  const char* guards;
};

TEST(round_decimal_24_fast, decides_within_its_domain_and_agrees_with_the_exact_path) {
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
    if (!c.decides) continue;
    detail::binary exact{};
    ASSERT_TRUE(detail::round_decimal(d, 24, exact));
    EXPECT_EQ(fast.significand, exact.significand);
    EXPECT_EQ(fast.exponent, exact.exponent);
    // And parse_mbf4, which takes the fast path, agrees with MPFR.
    std::uint32_t mbf = 0;
    ASSERT_EQ(parse_mbf4(text.data(), text.data() + text.size(), mbf), parse_error::none);
    EXPECT_EQ(mbf, reference_parse(text, 24).bits);
  }
}

}  // namespace
}  // namespace msbin::test
