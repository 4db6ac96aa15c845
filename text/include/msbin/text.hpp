// Decimal text for MBF and IEEE numbers: the shortest text that reads back to the same bits, and
// correctly rounded reading of decimal text.
//
// An MBF value travels as an unsigned integer whose little-endian bytes are the stored bytes:
// std::uint32_t for a single (exponent byte in bits 31-24, sign in bit 23) and std::uint64_t
// for a double (exponent byte in bits 63-56, sign in bit 55). All functions are thread-safe,
// keep no state and do not throw.
#ifndef MSBIN_TEXT_HPP
#define MSBIN_TEXT_HPP

#include <cstddef>
#include <cstdint>

namespace msbin {

// The longest texts the format functions write: "-1.17549435e-38" for a single,
// "-1.2345678901234567e-39" plus one more digit for an MBF double (56 bits can need 18 digits),
// "-2.2250738585072014e-308" for an IEEE double.
inline constexpr std::size_t mbf4_chars_max = 15;
inline constexpr std::size_t mbf8_chars_max = 24;
inline constexpr std::size_t f4_chars_max = 15;
inline constexpr std::size_t f8_chars_max = 24;

// Writes the shortest decimal that parse_mbf4 reads back to the same bits, and among equally
// short ones the nearest to the value (the even last digit on an exact tie); no terminator.
// Returns the end of the text; out must have room for mbf4_chars_max characters. The style is
// that of std::to_chars without a format: fixed notation when not longer than scientific,
// else "2.938736e-39" or "1e+10". A zero (exponent byte 0) is "-0" when only the sign bit is
// set (bits == 0x00800000) and "0" for any other pattern.
char* format_mbf4(char* out, std::uint32_t mbf) noexcept;

// As format_mbf4, for an MBF double at its full 56-bit precision (bits == 0x0080000000000000
// is "-0"); out must have room for mbf8_chars_max characters.
char* format_mbf8(char* out, std::uint64_t mbf) noexcept;

enum class parse_error {
  none,          // the value was stored
  syntax,        // the text is not a decimal number
  out_of_range,  // a number with no MBF form: inf, infinity, nan, or a magnitude out of range
};

// Reads all of [first, last) as a decimal number: an optional '+' or '-', digits with an
// optional '.' and fraction (at least one digit in all), and an optional exponent e or E with
// an optional sign and at least one digit. Nothing else is accepted: no spaces, no hex.
// "inf", "infinity" and "nan" in any case, with or without a sign, give out_of_range; any
// other text that does not match gives syntax.
//
// The number is rounded once, to nearest with ties to even, at 24 significant bits, whatever
// the length of the text. A nonzero number whose rounded magnitude is 2^127 or more, or below
// 2^-128, gives out_of_range: it is never flushed to zero. One exception: a magnitude from
// 2^127 up to 1.701412e38, the text BASIC prints for the largest single (its overflow value),
// gives the largest single, 0xFF7FFFFF with the sign. A zero written with '-' gives the
// sign-only zero 0x00800000, any other zero 0. On an error mbf is left unchanged.
parse_error parse_mbf4(const char* first, const char* last, std::uint32_t& mbf) noexcept;

// As parse_mbf4, rounding at 56 significant bits for an MBF double; "-0" gives
// 0x0080000000000000. There is no exception at the top: BASIC prints the largest double as
// 1.701411834604692D+38, below it, and that text reads as its nearest double,
// 0xFF7FFFFFFFFFFFF3, as BASIC itself reads it.
parse_error parse_mbf8(const char* first, const char* last, std::uint64_t& mbf) noexcept;

// Rewrites a number that a format function wrote in scientific notation ("6e+06", "1.5e-05")
// in fixed notation ("6000000", "0.000015") when its decimal exponent lies above -7 and below
// 21, the range in which fixed notation stays readable; other texts stay as they are. The
// digits do not change, so the text still reads back to the same bits. [first, last) is the
// text, with room for fixed_chars_max characters from first; returns the new end.
inline constexpr std::size_t fixed_chars_max = 26;
char* to_fixed_notation(char* first, char* last) noexcept;

// Writes an IEEE float or double as std::to_chars does (shortest text that reads back to the
// same value, "-0" for negative zero); infinities as "inf" and "-inf". A NaN keeps its sign and
// payload: the default quiet NaN is "nan" (or "-nan"), any other writes its fraction field in
// hex, "nan(0x400001)", so that every pattern reads back to the same bits.
char* format_f4(char* out, float value) noexcept;
char* format_f8(char* out, double value) noexcept;

// Reads the grammar of parse_mbf4 into an IEEE float or double, rounded to nearest with ties to
// even, subnormal results included. "inf" and "infinity" (any case, optional sign) give an
// infinity and "nan" a quiet NaN ("-nan" one with the sign bit set); "nan(0xHEX)" gives the NaN
// with that nonzero fraction field, as format_f4 and format_f8 write it. A finite number too large
// for the type, or a nonzero one that rounds to zero, gives out_of_range; on an error value is
// left unchanged.
parse_error parse_f4(const char* first, const char* last, float& value) noexcept;
parse_error parse_f8(const char* first, const char* last, double& value) noexcept;

}  // namespace msbin

#endif  // MSBIN_TEXT_HPP
