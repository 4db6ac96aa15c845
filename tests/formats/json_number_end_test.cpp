// Where the JSON Lines scan takes a number to end, against the JSON grammar checked on its own:
// every text of up to six characters of a small alphabet, and runs of digits of every length to
// 40 in every part of a number, each at the end of what is read in and with more after it, as
// the scan measures digit runs 16 bytes at a time when that much is left. And the quick first
// try at plain numbers, against the grammar it takes and against the scan it stands in for.
#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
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

// Calls check with every text of length 0 to longest over alphabet, counted in its base.
template <typename Check>
void every_text(std::string_view alphabet, std::size_t longest, Check check) {
  std::string text;
  for (std::size_t length = 0; length <= longest; ++length) {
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

TEST(json_number_end, every_short_text) { every_text("019-+.eE}", 6, check); }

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

// Checks plain_json_number_end on text followed by what ends a value, or by more of a number,
// with 16 bytes of room: it takes exactly the plain numbers of fewer than 16 characters that
// ',' or '}' follows, and ends them where short_json_number_end does.
void check_plain(const std::string& text) {
  static const std::regex plain("-?(0|[1-9][0-9]*)([.][0-9]+)?");
  for (const std::string after : {"}", ",", "e5}", "x", "", " }", "\"", "]"}) {
    std::string buffer = text + after;
    const std::size_t size = buffer.size();
    buffer.append(32, 'x');
    const std::size_t run = buffer.find_first_not_of("0123456789.-");
    const bool takes = run < 16 && (buffer[run] == '}' || buffer[run] == ',') &&
                       std::regex_match(buffer.substr(0, run), plain);
    const char* const begin = buffer.data();
    const char* const end = detail::plain_json_number_end(begin);
    ASSERT_EQ(end == nullptr ? -1 : end - begin, takes ? static_cast<std::ptrdiff_t>(run) : -1)
        << '"' << text << "\" then \"" << after << '"';
    if (end != nullptr) {
      ASSERT_EQ(detail::short_json_number_end(begin, begin + size), end);
    }
  }
}

TEST(json_number_end, plain_numbers_every_short_text) { every_text("0129-+.eE,}", 5, check_plain); }

TEST(json_number_end, plain_numbers_to_sixteen_characters) {
  const auto run = [](std::size_t n) { return std::string(n, '7'); };
  for (const std::string sign : {"", "-"}) {
    for (std::size_t whole = 0; whole <= 17; ++whole) {
      check_plain(sign + "1" + run(whole));
      check_plain(sign + "0" + run(whole));
      for (std::size_t fraction = 0; fraction <= 17; ++fraction) {
        check_plain(sign + "1" + run(whole) + "." + run(fraction));
        check_plain(sign + "0" + run(whole) + "." + run(fraction));
        check_plain(sign + run(whole) + "." + run(fraction) + ".5");
      }
    }
  }
}

}  // namespace
}  // namespace msbin::test
