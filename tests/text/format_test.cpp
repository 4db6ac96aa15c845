// format_mbf4 and format_mbf8: known texts, then samples against the MPFR-derived shortest
// decimal, and MBF doubles through format and back.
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

// Formats into a stack buffer of mbf4_chars_max characters. format_mbf4 returns the end of what it
// wrote, and the braces build the string from that pointer pair, so the text needs no terminating
// NUL.
std::string format4(std::uint32_t mbf) {
  char text[mbf4_chars_max];
  return {text, format_mbf4(text, mbf)};
}

// The same for the 64-bit pattern, with the buffer sized by the double's own maximum.
std::string format8(std::uint64_t mbf) {
  char text[mbf8_chars_max];
  return {text, format_mbf8(text, mbf)};
}

// One row serves both widths: a single sits in the low 32 bits of mbf and is cast down before
// formatting. guards says what the row protects and is shown in the failure trace.
struct format_case {
  std::uint64_t mbf;
  const char* text;
  const char* guards;
};

// The exponent byte is on top, then the sign bit, then 23 fraction bits. For 0x9A000004 the byte
// 0x9A stands for 2^25 and fraction 4 adds 4 x 4, which gives 33554448. Any pattern with exponent
// byte 0 is a zero, and only the exact pattern 0x00800000 keeps its minus sign.
constexpr format_case single_cases[] = {
    {0x81000000, "1", "1.0"},
    {0x81800000, "-1", "sign bit"},
    {0x80000000, "0.5", "fixed notation below 1"},
    {0x8349B203, "6.30298", "third record of the data-file programs"},
    {0x01000000, "2.938736e-39", "smallest value: within half an ulp, not 2e-39"},
    {0x01800000, "-2.938736e-39", "smallest negative value"},
    {0x01000001, "2.9387362e-39", "exponent byte 1, general routine"},
    {0x02000000, "5.877472e-39", "exponent byte 2, general routine"},
    {0x03000000, "1.1754944e-38", "exponent byte 3, first pattern of the float shortcut"},
    {0xFF7FFFFF, "1.7014117e+38", "largest value"},
    {0xA21502F9, "1e+10", "scientific when shorter than fixed"},
    {0x7351B717, "1e-04", "scientific when shorter than fixed, below 1"},
    {0x99000000, "16777216", "fixed when not longer than scientific"},
    {0x9A000004, "33554448", "an integer prints exactly: 33554450 is as short in characters"},
    {0x00000000, "0", "zero"},
    {0x00800000, "-0", "sign-only zero, as BASIC writes -0"},
    {0x00123456, "0", "zero with stray fraction bits"},
    {0x00800001, "0", "zero with the sign and a stray bit"},
    {0x00FFFFFF, "0", "zero with every other bit set"},
    {0x8713C7AE, "73.89", "a price: two decimals, found without Dragonbox"},
    {0x8793C7AE, "-73.89", "a negative price"},
    {0x7A23D70A, "0.01", "the smallest hundredth"},
    {0x7C4CCCCD, "0.05", "a hundredth below 0.1"},
    {0x84480000, "12.5", "one decimal"},
    {0x8B0BC000, "1118", "an integer among the prices"},
    {0x91435000, "1e+05", "the one integer of the prices' range shorter in scientific notation"},
    {0x91434FFF, "99999.99", "largest of the bench's prices"},
    {0x917FFFFF, "131071.99", "the last binade below 2^17, where 0.01 is wider than an ulp"},
    {0x92000000, "131072", "2^17: past the prices' range"},
    {0x7A23D70B, "0.010000001", "the single after 0.01: more than two decimals"},
};

// The fraction has 55 bits here. The two rows for 0.1 lie three units apart in the last place, so
// they must get different texts: the nearest MBF double is written 0.1, its neighbour needs 18
// digits.
constexpr format_case double_cases[] = {
    {0x8100000000000000, "1", "1.0"},
    {0x8180000000000000, "-1", "sign bit"},
    {0x7D4CCCCCCCCCCCCD, "0.1", "the MBF double nearest 0.1"},
    {0x7D4CCCCCCCCCCCD0, "0.100000000000000006", "IEEE 0.1 widened: 56-bit neighbours are closer"},
    {0x0100000000000000, "2.9387358770557188e-39", "smallest value"},
    {0x0180000000000001, "-2.93873587705571885e-39", "18 digits: the longest text"},
    {0xFF7FFFFFFFFFFFFF, "1.7014118346046923e+38", "largest value"},
    {0x0000000000000000, "0", "zero"},
    {0x0080000000000000, "-0", "sign-only zero"},
    {0x0000000000000001, "0", "zero with a stray fraction bit"},
    {0x0080000000000001, "0", "zero with the sign and a stray bit"},
};

TEST(format_mbf4, writes_these_texts) {
  for (const format_case& c : single_cases) {
    SCOPED_TRACE(c.guards);
    EXPECT_EQ(format4(static_cast<std::uint32_t>(c.mbf)), c.text) << hex(c.mbf, 8);
  }
}

TEST(format_mbf8, writes_these_texts) {
  for (const format_case& c : double_cases) {
    SCOPED_TRACE(c.guards);
    EXPECT_EQ(format8(c.mbf), c.text) << hex(c.mbf, 16);
  }
}

// Checks text against the MPFR-derived shortest decimal for the value, written in the style
// of std::to_chars; returns an empty string or what was expected instead.
std::string check_shortest(const std::string& text, const fields& f, int precision) {
  // The digit count of the text under test is the starting guess for the reference search, which
  // fills best.
  const digits mine = digits_of(text);
  digits best{"", 0};
  // An exactly written integer may have more digits than the fewest; search from 1 then.
  const std::size_t guess = text.find_first_of(".e") == std::string::npos && f.exponent >= 0
                                ? 1
                                : mine.significant.size();
  // A false result is reported as a shorter text being possible, without naming that text.
  if (!reference_shortest(f.significand, f.exponent, precision, guess, best)) {
    return "a shorter text";
  }
  // A non-negative binary exponent means a whole number, so its exact decimal is handed to styled
  // as well, for the cases where the integer is spelled out in full.
  const std::string integer = f.exponent >= 0 ? exact_decimal(f.significand, f.exponent) : "";
  // The comparison is on the whole text, so sign, digits and choice of notation must all agree,
  // not just the value.
  const std::string expected = styled(f.negative, best, integer);
  return expected == text ? std::string() : "expected " + expected;
}

// Runs one formatter over a sample. The lambda returns an empty string for a good pattern and a
// description otherwise; lowest_faults hands back index and description pairs, and failures are
// raised from those after the run. split takes the pattern apart for the reference, and precision
// counts the implied leading bit: 24 or 56.
template <typename Bits, typename Format, typename Split>
void check_sample(const std::vector<Bits>& sample, Format format, Split split, int precision,
                  std::size_t chars_max) {
  const auto faults = lowest_faults(sample.size(), [&](std::uint64_t i) {
    const std::string text = format(sample[i]);
    std::string problem = check_shortest(text, split(sample[i]), precision);
    // The length is tested apart from the digits, so a text that is right but too long still
    // counts as a fault.
    if (text.size() > chars_max) problem += " longer than the maximum";
    return problem.empty() ? problem : text + ": " + problem;
  });
  for (const auto& [i, fault] : faults) {
    ADD_FAILURE() << hex(sample[i], 2 * sizeof(Bits)) << " wrote " << fault;
  }
}

TEST(format_mbf4, shortest_against_mpfr_below_the_ieee_normal_range) {
  // Exponent bytes 1 and 2 take the general routine: every 61st fraction, both signs.
  std::vector<std::uint32_t> sample;
  for (std::uint32_t exponent_byte : {1u, 2u}) {
    for (std::uint32_t fraction = 0; fraction < 0x800000; fraction += 61) {
      // The step 61 is odd, so fractions alternate between even and odd, and the sign alternates
      // with them.
      sample.push_back(make_mbf4(fraction % 2 == 0, exponent_byte, fraction));
    }
    // The steps of 61 end at 8388598, short of the largest fraction 8388607, so that one is added
    // by hand.
    sample.push_back(make_mbf4(false, exponent_byte, 0x7FFFFF));
  }
  check_sample(sample, format4, mbf4_fields, 24, mbf4_chars_max);
}

TEST(format_mbf4, shortest_against_mpfr_on_random_patterns) {
  std::mt19937 random(4);
  std::vector<std::uint32_t> sample;
  while (sample.size() < 200'000) {
    const auto mbf = static_cast<std::uint32_t>(random());
    // Exponent byte 0 means zero, which has no significant digits to compare; the tables above
    // cover those patterns. The fixed seed gives the same sample on every run.
    if ((mbf >> 24) != 0) sample.push_back(mbf);
  }
  check_sample(sample, format4, mbf4_fields, 24, mbf4_chars_max);
}

// Every exponent byte with the fractions next to the binade ends and a few random ones.
std::vector<std::uint64_t> double_boundaries() {
  constexpr std::uint64_t top = (std::uint64_t{1} << 55) - 1;
  std::mt19937_64 random(8);
  std::vector<std::uint64_t> sample;
  for (unsigned exponent_byte = 1; exponent_byte <= 255; ++exponent_byte) {
    // Fractions 0, 1 and 2 sit at and just above a power of two, top - 1 and top just below the
    // next one, where the spacing of values changes. top / 3 has alternating bits. With two signs
    // and 255 exponent bytes this makes 4080 patterns.
    for (const std::uint64_t fraction : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2},
                                         top - 1, top, top / 3, random() & top, random() & top}) {
      sample.push_back(make_mbf8(false, exponent_byte, fraction));
      sample.push_back(make_mbf8(true, exponent_byte, fraction));
    }
  }
  return sample;
}

TEST(format_mbf8, shortest_against_mpfr_at_every_exponent) {
  check_sample(double_boundaries(), format8, mbf8_fields, 56, mbf8_chars_max);
}

TEST(format_mbf8, shortest_against_mpfr_on_random_patterns) {
  std::mt19937_64 random(56);
  std::vector<std::uint64_t> sample;
  while (sample.size() < 200'000) {
    const std::uint64_t mbf = random();
    // Zeros are left out here too, for the same reason as in the single's sample.
    if ((mbf >> 56) != 0) sample.push_back(mbf);
  }
  check_sample(sample, format8, mbf8_fields, 56, mbf8_chars_max);
}

TEST(format_mbf8, reads_back_to_the_same_bits) {
  std::vector<std::uint64_t> sample = double_boundaries();
  std::mt19937_64 random(5656);
  // These patterns are not filtered, so some have exponent byte 0 and exercise the zero rule
  // below.
  for (int i = 0; i < 2'000'000; ++i) sample.push_back(random());
  const auto faults = lowest_faults(sample.size(), [&](std::uint64_t i) {
    const std::uint64_t mbf = sample[i];
    // Stray bits of a zero are lost in the text: 0x0000000000000001 is written as 0 and reads back
    // as all zero bits. Only the exact sign-only zero survives, as -0.
    const std::uint64_t expected =
        (mbf >> 56) != 0 || mbf == 0x0080000000000000 ? mbf : std::uint64_t{0};
    const std::string text = format8(mbf);
    // Starting from the complement of the expected bits means a parser that reports success but
    // stores nothing cannot pass.
    std::uint64_t back = ~expected;
    const parse_error error = parse_mbf8(text.data(), text.data() + text.size(), back);
    return error == parse_error::none && back == expected ? std::string()
                                                          : text + " read back as " + hex(back, 16);
  });
  for (const auto& [i, fault] : faults) ADD_FAILURE() << hex(sample[i], 16) << " wrote " << fault;
}

}  // namespace
}  // namespace msbin::test
