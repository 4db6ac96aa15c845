// Numeric constants as LIST prints them: the interpreter's own texts for chosen values, and
// every exponent against the value the text stands for.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>

#include "msbin/basic/listing.hpp"
#include "msbin/msbin.h"

namespace {

struct single_case {
  std::array<unsigned char, 4> mbf;  // as stored, exponent byte last
  const char* listed;
  const char* guards;
};

// Listed by the interpreter, but for the rows marked hand-made, whose expected text is the
// value's exact decimal, far from a rounding boundary.
const single_case single_cases[] = {
    {{0x00, 0x00, 0x00, 0x80}, ".5", "no leading zero"},
    {{0xCD, 0xCC, 0x4C, 0x7D}, ".1", "an inexact value rounds to its short decimal"},
    {{0x00, 0x00, 0x40, 0x81}, "1.5", "a point, so no suffix"},
    {{0x00, 0x00, 0x00, 0x81}, "1!", "an integer gets !"},
    {{0x00, 0x00, 0x00, 0x90}, "32768!", "beyond the integer forms"},
    {{0x00, 0xFF, 0x7F, 0x90}, "65535!", "16 bits"},
    {{0x00, 0x24, 0x74, 0x94}, "1000000!", "the largest power of ten in fixed notation"},
    {{0x38, 0xB4, 0x16, 0x95}, "1234567!", "seven digits in fixed notation"},
    {{0x80, 0x96, 0x18, 0x98}, "1E+07", "eight digits go scientific"},
    {{0x00, 0x00, 0x76, 0x87}, "123!", "typed with spaces between the digits"},
    {{0x95, 0xBF, 0x56, 0x69}, ".0000001", "seven places after the point in fixed notation"},
    {{0xB0, 0x0F, 0x21, 0x6A}, "1.5E-07", "too many places for fixed notation"},
    {{0x99, 0x76, 0x16, 0xFF}, "1E+38", "a large power of ten"},
    {{0x9E, 0xC9, 0x7F, 0xFF}, "1.7E+38", "scaled down by many tenths"},
    {{0xFF, 0xFF, 0x7F, 0xFF}, "1.701412E+38", "the largest single"},
    {{0x8F, 0x76, 0x16, 0xFF}, "9.999989E+37", "9.99999E+37 typed, stored inexactly"},
    {{0x39, 0x3F, 0x01, 0xDE}, "1E+28", "just below a power of ten lists as that power"},
    {{0x1E, 0xAB, 0x02, 0x01}, "3E-39", "exponent byte 1"},
    {{0x03, 0x00, 0x00, 0x01}, "2.938737E-39", "hand-made: the two bits IEEE cannot hold count"},
    {{0x03, 0x00, 0x00, 0x02}, "5.877474E-39", "hand-made: the bit IEEE cannot hold counts"},
    {{0x12, 0x34, 0x56, 0x00}, "0!", "exponent byte 0 is zero, whatever the other bits"},
    {{0x00, 0x00, 0x80, 0x00}, "0!", "the zero with its sign bit set"},
    {{0x00, 0x00, 0xC0, 0x81}, "-1.5", "hand-made: negative"},
    {{0x00, 0x00, 0x80, 0x90}, "-32768!", "hand-made: negative integer"},
};

struct double_case {
  std::array<unsigned char, 8> mbf;
  const char* listed;
  const char* guards;
};

const double_case double_cases[] = {
    {{0, 0, 0, 0, 0, 0, 0x00, 0x81}, "1#", "an integer double gets #"},
    {{0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D}, ".1#", "a fraction gets # too"},
    {{0x00, 0x00, 0x00, 0xA0, 0xA2, 0x79, 0x6B, 0x9B}, "123456789#", "nine digits"},
    {{0x00, 0x00, 0x00, 0x00, 0x4E, 0x61, 0x3C, 0x98}, "12345678#", "eight digits"},
    {{0xDB, 0xCF, 0x62, 0x14, 0x52, 0x06, 0x1E, 0x81}, "1.234567890123457#", "sixteen digits"},
    {{0x00, 0x00, 0x04, 0xBF, 0xC9, 0x1B, 0x0E, 0xB6}, "1D+16", "seventeen digits go scientific"},
    {{0xE1, 0x4D, 0xC4, 0xBE, 0x94, 0x95, 0x66, 0x4B}, ".0000000000000001#", "fixed, far right"},
    {{0xB4, 0xA4, 0x36, 0x32, 0xAA, 0x77, 0x38, 0x48}, "1D-17", "scientific, small"},
    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF}, "1.701411834604692D+38", "the largest"},
    {{0x17, 0, 0, 0, 0, 0, 0x00, 0x81},
     "1.000000000000001#",
     "hand-made: the three bits IEEE cannot hold decide the last digit"},
    {{0, 0, 0, 0, 0, 0, 0xC0, 0x81}, "-1.5#", "hand-made: negative"},
    {{1, 2, 3, 4, 5, 6, 7, 0x00}, "0#", "exponent byte 0"},
};

TEST(constants, singles_as_the_interpreter_lists_them) {
  for (const single_case& row : single_cases) {
    SCOPED_TRACE(row.guards);
    EXPECT_EQ(msbin::basic::single_constant(row.mbf), row.listed);
  }
}

TEST(constants, doubles_as_the_interpreter_lists_them) {
  for (const double_case& row : double_cases) {
    SCOPED_TRACE(row.guards);
    EXPECT_EQ(msbin::basic::double_constant(row.mbf), row.listed);
  }
}

// The value a listed constant stands for, read as C does once the suffix is dropped and a D
// exponent is written E.
double value_of(std::string text) {
  if (text.back() == '!' || text.back() == '#') text.pop_back();
  for (char& c : text) {
    if (c == 'D') c = 'E';
  }
  return std::strtod(text.c_str(), nullptr);
}

// The grammar of listed constants: fixed with ! for an integer single, fixed with # for any
// double, or scientific with a two-digit exponent at least; significant digits, trailing zeros of
// a fraction dropped.
const std::regex single_grammar(
    R"(-?([1-9][0-9]*!|[0-9]*\.[0-9]*[1-9]|[1-9](\.[0-9]*[1-9])?E[-+][0-9]{2}))");
const std::regex double_grammar(
    R"(-?([1-9][0-9]*#|[0-9]*\.[0-9]*[1-9]#|[1-9](\.[0-9]*[1-9])?D[-+][0-9]{2}))");

std::size_t significant_digits(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == 'E' || c == 'D') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? 0 : digits.size() - first;
}

// Every exponent, both signs, a spread of fractions: the text is well formed, holds at most
// 7 digits, and stands for the value to within one unit of its last digit (the interpreter's
// scaling and its double rounding may move the digit by more than half a unit).
TEST(constants, every_single_exponent_lists_near_its_value) {
  std::mt19937 random(20261224);
  for (unsigned exponent = 1; exponent <= 255; ++exponent) {
    std::vector<std::uint32_t> fractions{0, 1, 0x7FFFFF, 0x400000, 0x3FFFFF};
    for (int i = 0; i < 40; ++i) fractions.push_back(random() & 0x7FFFFF);
    for (const std::uint32_t fraction : fractions) {
      for (const std::uint32_t sign : {0u, 0x800000u}) {
        const std::uint32_t bits = exponent << 24 | sign | fraction;
        const std::array<unsigned char, 4> mbf{
            static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
            static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
        const std::string text = msbin::basic::single_constant(mbf);
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << bits << " listed " << text);
        ASSERT_TRUE(std::regex_match(text, single_grammar));
        EXPECT_LE(significant_digits(text), 7u);
        float stored, value;
        std::memcpy(&stored, mbf.data(), 4);
        _fmsbintoieee(&stored, &value);
        // For exponent bytes 1 and 2 the float is truncated by up to 2^-22 of the value.
        EXPECT_NEAR(value_of(text) / value, 1.0, exponent <= 2 ? 1.3e-6 : 1.0e-6);
      }
    }
  }
}

TEST(constants, every_double_exponent_lists_near_its_value) {
  std::mt19937_64 random(20261224);
  constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << 55) - 1;
  for (std::uint64_t exponent = 1; exponent <= 255; ++exponent) {
    std::vector<std::uint64_t> fractions{0, 1, 7, fraction_mask, std::uint64_t{1} << 54};
    for (int i = 0; i < 20; ++i) fractions.push_back(random() & fraction_mask);
    for (const std::uint64_t fraction : fractions) {
      for (const std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 55}) {
        const std::uint64_t bits = exponent << 56 | sign | fraction;
        std::array<unsigned char, 8> mbf;
        for (int i = 0; i < 8; ++i)
          mbf[static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits >> (8 * i));
        const std::string text = msbin::basic::double_constant(mbf);
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << bits << " listed " << text);
        ASSERT_TRUE(std::regex_match(text, double_grammar));
        EXPECT_LE(significant_digits(text), 16u);
        double stored, value;
        std::memcpy(&stored, mbf.data(), 8);
        _dmsbintoieee(&stored, &value);
        EXPECT_NEAR(value_of(text) / value, 1.0, 1.0e-15);
      }
    }
  }
}

}  // namespace
