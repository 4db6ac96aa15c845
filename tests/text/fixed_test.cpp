// to_fixed_notation: scientific text of a decimal exponent in (-7, 21) rewritten without the
// exponent, the digits kept; a sweep over the singles whose text it rewrites, and a sample of
// doubles, read back to the same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "msbin/test/hex.hpp"
#include "msbin/test/sweep.hpp"
#include "msbin/text.hpp"

namespace msbin::test {
namespace {

std::string fixed(std::string text) {
  text.resize(std::max(text.size(), fixed_chars_max));
  const std::size_t length = std::char_traits<char>::length(text.c_str());
  char* end = to_fixed_notation(text.data(), text.data() + length);
  return std::string(text.data(), end);
}

TEST(to_fixed_notation, rewrites_these_texts) {
  const struct {
    const char* text;
    const char* written;
    const char* guards;
  } cases[] = {
      {"6e+06", "6000000", "one digit, zeros after"},
      {"-6e+06", "-6000000", "the sign stays in front"},
      {"1.2345e+15", "1234500000000000", "digits then zeros"},
      {"1.2345e+02", "123.45", "the point moves into the digits"},
      {"1.2345e+04", "12345", "the point moves past the last digit"},
      {"1e+20", "100000000000000000000", "the largest exponent rewritten"},
      {"9.9999999999999999e+20", "999999999999999990000", "17 digits at the largest exponent"},
      {"1e+21", "1e+21", "exponent 21 stays"},
      {"1.5e-05", "0.000015", "below 1"},
      {"1e-06", "0.000001", "the smallest exponent rewritten"},
      {"-1.23456789012345678e-06", "-0.00000123456789012345678",
       "the longest text: fixed_chars_max characters"},
      {"1e-07", "1e-07", "exponent -7 stays"},
      {"2.938736e-39", "2.938736e-39", "far below"},
      {"1.7014117e+38", "1.7014117e+38", "far above"},
      {"123.5", "123.5", "no exponent"},
      {"0", "0", "zero"},
      {"-0", "-0", "BASIC's -0"},
      {"nan", "nan", "not a number"},
      {"-inf", "-inf", "an infinity"},
      {"nan(0x400001)", "nan(0x400001)", "a NaN's payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    EXPECT_EQ(fixed(c.text), c.written);
  }
  EXPECT_EQ(std::string("-0.00000123456789012345678").size(), fixed_chars_max);
}

// What must hold for a value and its shortest text: the fixed text reads back to the same
// bits, has an exponent exactly when the rewrite range excludes it, keeps the digits, and fits.
template <typename Bits, typename Format, typename Parse>
std::string fixed_fault(Bits mbf, Bits expected, Format format, Parse parse) {
  char text[fixed_chars_max];
  char* end = format(text, mbf);
  const std::string shortest(text, end);
  end = to_fixed_notation(text, end);
  const std::string written(text, end);
  Bits back = ~expected;
  if (parse(text, end, back) != parse_error::none || back != expected) {
    return written + " read back as " + hex(back, 2 * sizeof(Bits));
  }
  const std::size_t e = shortest.find('e');
  int exponent = 0;
  if (e != std::string::npos) exponent = std::stoi(shortest.substr(e + 1));
  const bool rewritten = e != std::string::npos && exponent > -7 && exponent < 21;
  const bool keeps_exponent = e != std::string::npos && !rewritten;
  if (keeps_exponent != (written.find('e') != std::string::npos)) {
    return written + " from " + shortest;
  }
  const auto digits = [](const std::string& s) {
    std::string d;
    for (const char c : s) {
      if (c >= '0' && c <= '9') d += c;
    }
    return d;
  };
  if (rewritten) {
    // The fixed text's digits are the shortest text's significand with zeros around it.
    std::string significand = digits(shortest.substr(0, e));
    std::string all = digits(written);
    const std::size_t first = all.find_first_not_of('0');
    all = all.substr(first, all.find_last_not_of('0') + 1 - first);
    significand = significand.substr(0, significand.find_last_not_of('0') + 1);
    if (all != significand) return written + " has other digits than " + shortest;
  } else if (written != shortest) {
    return written + " changed " + shortest;
  }
  return "";
}

// Every 61st fraction (MSBIN_SWEEP_STRIDE times fewer in a build that thins the sweeps out) of
// every MBF single of each sign whose exponent byte is 0x60 to 0xD0, the values from about 1e-10
// to 1e24: the rewrite range and beyond both of its ends.
TEST(to_fixed_notation, singles_read_back_to_their_bits) {
  constexpr std::uint64_t step = 61 * MSBIN_SWEEP_STRIDE;
  constexpr std::uint64_t fractions = ((std::uint64_t{1} << 23) - 1) / step + 1;
  constexpr std::uint64_t exponents = 0xD0 - 0x60 + 1;
  const std::uint64_t count = exponents * 2 * fractions;
  std::vector<std::string> faults(count);
  const auto pattern = [&](std::uint64_t i) {
    const std::uint64_t fraction = (i % fractions) * step;
    const std::uint64_t sign = (i / fractions) % 2;
    const std::uint64_t exponent = 0x60 + i / fractions / 2;
    return static_cast<std::uint32_t>(exponent << 24 | sign << 23 | fraction);
  };
  const sweep_result r = sweep(count, [&](std::uint64_t i) {
    const std::uint32_t mbf = pattern(i);
    return fixed_fault(mbf, mbf, format_mbf4, parse_mbf4).empty();
  });
  if (r.failures == 0) return;
  const std::uint32_t mbf = pattern(r.first);
  FAIL() << r.failures << " faults, the first at " << hex(mbf, 8) << ": "
         << fixed_fault(mbf, mbf, format_mbf4, parse_mbf4);
}

TEST(to_fixed_notation, doubles_read_back_to_their_bits) {
  std::mt19937_64 random(2121);
  std::vector<std::uint64_t> sample;
  // Each exponent byte of the range with the fractions of rounding edges, then random ones.
  for (std::uint64_t exponent = 0x60; exponent <= 0xD0; ++exponent) {
    for (const std::uint64_t fraction :
         {std::uint64_t{0}, std::uint64_t{1}, (std::uint64_t{1} << 55) - 1, std::uint64_t{1} << 54,
          (std::uint64_t{1} << 54) - 1}) {
      for (const std::uint64_t sign : {0U, 1U}) {
        sample.push_back(exponent << 56 | sign << 55 | fraction);
      }
    }
  }
  while (sample.size() < 1'000'000) {
    const std::uint64_t mbf = random();
    const std::uint64_t exponent = mbf >> 56;
    if (exponent >= 0x60 && exponent <= 0xD0) sample.push_back(mbf);
  }
  const sweep_result r = sweep(sample.size(), [&](std::uint64_t i) {
    return fixed_fault(sample[i], sample[i], format_mbf8, parse_mbf8).empty();
  });
  if (r.failures == 0) return;
  FAIL() << r.failures << " faults, the first at " << hex(sample[r.first], 16) << ": "
         << fixed_fault(sample[r.first], sample[r.first], format_mbf8, parse_mbf8);
}

}  // namespace
}  // namespace msbin::test
