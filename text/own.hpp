// The library's own exact paths, for platforms that lack GMP or the floating-point overloads of
// std::to_chars and std::from_chars (WebAssembly with emscripten's libc++). The CMake option
// MSBIN_TEXT_OWN_EXACT makes the library use them; they are built and tested everywhere, against
// GMP and the standard library.
#ifndef MSBIN_TEXT_OWN_HPP
#define MSBIN_TEXT_OWN_HPP

#include <climits>

#include "detail.hpp"

namespace msbin::detail {

// Rounds the number d stands for, taken from every digit of its mantissa, to nearest with ties
// to even at `precision` bits, and with no bit below 2^min_exponent (the subnormal range of an
// IEEE type); the result is significand x 2^exponent with significand below 2^precision, zero
// when the value is less than half of 2^min_exponent. Requires a nonzero, non-special d whose
// magnitude lies within 10^-400 to 10^400 (scan the bounds first), 1 <= precision <= 56.
// Allocates; the work grows with the length of the mantissa up to 800 significant digits only.
binary round_exact(const decimal& d, int precision, int min_exponent = INT_MIN);

// Writes a finite float or double as std::to_chars does without a format: the shortest text
// that reads back to the same value, nearest to it, in fixed notation when not longer than
// scientific; "0" and "-0" for the zeros.
char* format_float_shortest(char* out, float value) noexcept;
char* format_double_shortest(char* out, double value) noexcept;

// Rounds a nonzero, non-special decimal to the nearest float or double, ties to even, subnormal
// results included. Returns out_of_range, leaving value unchanged, when the result overflows or
// rounds to zero.
parse_error round_to_float(const decimal& d, float& value);
parse_error round_to_double(const decimal& d, double& value);

}  // namespace msbin::detail

#endif  // MSBIN_TEXT_OWN_HPP
