// Decimal text to MBF against MPFR, on any text: parse_mbf4 and parse_mbf8 must accept exactly
// the decimal grammar, round once to nearest-even at 24 or 56 bits as MPFR does, and refuse
// what has no MBF form; the shortest text of what they give must read back to the same bits.
#include <string>
#include <string_view>

#include "fuzz.hpp"
#include "msbin/test/mpfr_reference.hpp"
#include "msbin/text.hpp"

namespace {

using msbin::parse_error;
using msbin::test::parsed;

bool digit(char c) { return c >= '0' && c <= '9'; }

bool equal_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// syntax for what is not a number, out_of_range for the spellings of infinity and NaN, none
// for a decimal number (which MPFR then reads).
parse_error shape_of(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::string_view word = text.substr(i);
  if (equal_ignoring_case(word, "inf") || equal_ignoring_case(word, "infinity") ||
      equal_ignoring_case(word, "nan")) {
    return parse_error::out_of_range;
  }
  std::size_t digits = 0;
  for (; i < text.size() && digit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && digit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return parse_error::syntax;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size() || !digit(text[i])) return parse_error::syntax;
    while (i < text.size() && digit(text[i])) ++i;
  }
  return i == text.size() ? parse_error::none : parse_error::syntax;
}

// MPFR reads up to a NUL, the parsers the whole text; the grammar has no NUL, so MPFR only
// sees texts without one.
parsed expected(const std::string& text, int precision) {
  const parse_error shape = shape_of(text);
  if (shape != parse_error::none) return {shape, 0};
  return msbin::test::reference_parse(text, precision);
}

template <typename Bits, typename Parse, typename Format>
void check(const std::string& text, int precision, Parse parse, Format format,
           std::size_t chars_max) {
  const parsed want = expected(text, precision);
  Bits bits = 0x5A;  // left alone on an error
  const parse_error error = parse(text.data(), text.data() + text.size(), bits);
  const parsed got{error, error == parse_error::none ? bits : 0};
  FUZZ_CHECK(got == want, std::to_string(precision) + " bits, \"" + text + "\": error " +
                              std::to_string(static_cast<int>(got.error)) + " bits " +
                              msbin::test::hex(got.bits, 16) + ", MPFR says error " +
                              std::to_string(static_cast<int>(want.error)) + " bits " +
                              msbin::test::hex(want.bits, 16));
  if (error != parse_error::none) {
    FUZZ_CHECK(bits == 0x5A, "an error leaves the value alone");
    return;
  }
  char shortest[32];
  const char* end = format(shortest, bits);
  FUZZ_CHECK(static_cast<std::size_t>(end - shortest) <= chars_max, text);
  Bits back = 0;
  FUZZ_CHECK(
      parse(shortest, end, back) == parse_error::none && back == bits,
      std::string(shortest, static_cast<std::size_t>(end - shortest)) + " does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check<std::uint32_t>(text, 24, msbin::parse_mbf4, msbin::format_mbf4, msbin::mbf4_chars_max);
  check<std::uint64_t>(text, 56, msbin::parse_mbf8, msbin::format_mbf8, msbin::mbf8_chars_max);
  return 0;
}
