// Where the JSON Lines scan takes a number to end, against the JSON grammar checked on its own:
// every text of up to six characters of a small alphabet, and runs of digits of every length to
// 40 in every part of a number, each at the end of what is read in and with more after it, as
// the scan measures digit runs 16 bytes at a time when that much is left.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "writers.hpp"

namespace msbin::test {
namespace {

bool number_char(char c) {
  return std::string_view("0123456789-+.eE").find(c) != std::string_view::npos;
}

// The run of number characters at the start, when it is a JSON number of at most 300 characters
// whose exponent has at most two digits: its length, else -1.
std::ptrdiff_t expected_end(std::string_view text) {
  std::size_t run = 0;
  while (run < text.size() && number_char(text[run])) ++run;
  const std::string_view number = text.substr(0, run);
  if (!detail::is_json_number(number.data(), number.data() + number.size()) || run > 300) return -1;
  const std::size_t e = number.find_first_of("eE");
  if (e != std::string_view::npos) {
    const std::size_t sign = number[e + 1] == '+' || number[e + 1] == '-' ? 1 : 0;
    if (run - e - 1 - sign > 2) return -1;
  }
  return static_cast<std::ptrdiff_t>(run);
}

// Checks text both as all that is read in and followed by more, wherever it sits in a buffer.
void check(const std::string& text) {
  const std::ptrdiff_t expected = expected_end(text);
  for (const std::string& after : {std::string(), std::string("}") + std::string(40, ' ')}) {
    const std::string buffer = text + after;
    const char* const begin = buffer.data();
    const char* const end = detail::short_json_number_end(begin, begin + buffer.size());
    ASSERT_EQ(end == nullptr ? -1 : end - begin, expected)
        << '"' << text << "\" then \"" << after << '"';
  }
}

TEST(json_number_end, every_short_text) {
  constexpr std::string_view alphabet = "019-+.eE}";
  std::string text;
  // Every text of length 0 to 6 over the alphabet, counted in base 9.
  for (std::size_t length = 0; length <= 6; ++length) {
    std::size_t count = 1;
    for (std::size_t i = 0; i < length; ++i) count *= alphabet.size();
    text.assign(length, ' ');
    for (std::size_t n = 0; n < count; ++n) {
      std::size_t digits = n;
      for (std::size_t i = 0; i < length; ++i, digits /= alphabet.size())
        text[i] = alphabet[digits % alphabet.size()];
      check(text);
    }
  }
}

TEST(json_number_end, digit_runs_of_every_length) {
  const auto run = [](std::size_t n) { return std::string(n, '7'); };
  for (const std::string sign : {"", "-"}) {
    for (std::size_t whole = 0; whole <= 40; ++whole) {
      check(sign + run(whole));
      check(sign + "1" + run(whole) + "x");
      for (std::size_t fraction = 0; fraction <= 40; fraction += fraction < 20 ? 1 : 5) {
        const std::string number = sign + "1" + run(whole) + "." + run(fraction);
        check(number);
        check(sign + "0" + run(whole) + "." + run(fraction));
        for (std::size_t exponent = 0; exponent <= 20; ++exponent) {
          check(number + "e" + run(exponent));
          check(number + "E-" + run(exponent) + ",");
        }
      }
    }
  }
  // The limit of 300 characters.
  check(run(300));
  check(run(301));
  check("-" + run(299));
  check("-" + run(300));
}

}  // namespace
}  // namespace msbin::test
