// Internals of the text library shared by its sources and its tests.
#ifndef MSBIN_TEXT_DETAIL_HPP
#define MSBIN_TEXT_DETAIL_HPP

#include <array>
#include <cstddef>
#include <cstdint>

#include "msbin/text.hpp"

namespace msbin::detail {

// 10^0 to 10^(n - 1) as T, by repeated multiplication: exact while T holds them.
template <typename T, std::size_t n>
constexpr std::array<T, n> powers_of_ten_table() {
  std::array<T, n> table{};
  T p = 1;
  for (T& entry : table) {
    entry = p;
    p *= 10;
  }
  return table;
}

// Writes the shortest decimal that rounds back to significand x 2^exponent at `precision`
// bits, the nearest such one to the value, in the style of std::to_chars; "-" first when
// negative. The rounding interval is taken in an unbounded exponent range: its lower half is
// halved when significand is 2^(precision - 1), even at the smallest MBF exponent. Requires
// 2^(precision - 1) <= significand < 2^precision, 1 <= precision <= 56 and a magnitude in
// [2^-128, 2^127).
char* format_shortest(char* out, bool negative, std::uint64_t significand, int exponent,
                      int precision) noexcept;

// Writes digits x 10^exponent, the shortest decimal for the value m x 2^e2 (m its binary
// significand), as std::to_chars writes a float or double: fixed notation when it is not longer
// than scientific. When the fixed form is an integer, every integer in the rounding interval has
// as many characters, and std::to_chars then writes the nearest one, which is the value itself:
// that case writes m x 2^e2 exactly. digits must be nonzero.
char* write_decimal(char* out, std::uint64_t digits, int exponent, std::uint64_t m,
                    int e2) noexcept;

// Writes n / 100 as write_decimal writes the digits n x 10^-2 (n's trailing zeros dropped) of a
// value m x 2^e2 below 2^17 with e2 < 0: in fixed notation, but "1e+05" for
// 100000. Requires 0 < n < 13107200; stores at most 9 bytes from out.
char* write_hundredths(char* out, std::uint32_t n) noexcept;

// A decimal number as read from text: digits x 10^exponent, where digits holds the first (at
// most 19) significant digits and truncated says whether any nonzero digit came after them.
// first_digit..end_digits spans every digit of the mantissa (and the '.') for the exact path.
struct decimal {
  bool negative = false;
  bool zero = false;     // every digit is 0
  bool special = false;  // inf, infinity or nan: name_is_nan tells which
  bool name_is_nan = false;
  bool truncated = false;
  int digit_count = 0;  // significant digits held in digits
  std::uint64_t digits = 0;
  std::int64_t exponent = 0;
  std::int64_t written_exponent = 0;  // the exponent as written after e/E, saturated
  const char* mantissa_first = nullptr;
  const char* mantissa_last = nullptr;
};

// Reads [first, last) as parse_mbf4 does when it is a short plain number: an optional sign,
// at most 19 digits with an optional '.', and an optional exponent of at most 3 digits, whose
// value round_decimal_24_fast decides (or a zero). Returns false, mbf untouched, for any other
// text, which parse_mbf4's general path then reads; parse_mbf4 takes this path first.
bool parse_mbf4_short(const char* first, const char* last, std::uint32_t& mbf) noexcept;
// parse_mbf4 without that path: the reference it is proven against.
parse_error parse_mbf4_general(const char* first, const char* last, std::uint32_t& mbf) noexcept;

// Splits [first, last) into a decimal; returns false when the text is not one (see
// parse_mbf4 for the grammar). Never reads outside the range.
bool scan_decimal(const char* first, const char* last, decimal& out) noexcept;

// A value rounded to `precision` bits: significand x 2^exponent with significand in
// [2^(precision - 1), 2^precision), or zero.
struct binary {
  std::uint64_t significand;
  int exponent;
};

// Rounds a nonzero, non-special decimal to nearest, ties to even, at `precision` bits
// (1 <= precision <= 56), in an unbounded exponent range. Returns false without touching out
// when the magnitude is at least 10^39 or below 10^-39, outside the MBF range either way.
bool round_decimal(const decimal& d, int precision, binary& out) noexcept;

// Rounds a nonzero, non-special decimal at 24 bits as round_decimal does, by one IEEE double
// operation (Clinger's fast path) when that is exact: at most 2^53 in digits, none dropped, a
// decimal exponent within +-22, and a double result that is not itself a midpoint between two
// 24-bit values, where rounding twice could differ from rounding once. Results in the top and
// bottom binades of the MBF range are left to round_decimal too, so that every rule about the
// range ends stays in one place. Returns false, out untouched, whenever it does not decide.
bool round_decimal_24_fast(const decimal& d, binary& out) noexcept;

}  // namespace msbin::detail

#endif  // MSBIN_TEXT_DETAIL_HPP
