// MBF numbers as GW-BASIC's PRINT and STR$ show them: 7 significant digits for a single, 16
// for a double, fixed notation while the digits fit, else BASIC's own exponents (1.5E-07,
// 1.701411834604692D+38). Thread-safe, no state, no allocation, no exceptions.
#ifndef MSBIN_BASIC_PRINT_HPP
#define MSBIN_BASIC_PRINT_HPP

#include <cstddef>
#include <cstdint>

namespace msbin {

// The longest texts the functions write: "-1.701412E+38" and "-1.701411834604692D+38".
inline constexpr std::size_t basic_mbf4_chars_max = 13;
inline constexpr std::size_t basic_mbf8_chars_max = 22;

// Writes the MBF single as the interpreter prints it, without the space PRINT and STR$ put
// before a number that is not negative, and without the space PRINT puts after every number:
// "3.3", ".25", "-1.5E+07", "1000000", "1E+07", ".0000001". No terminator; returns the end, and
// out must have room for basic_mbf4_chars_max characters.
//
// The digits are the interpreter's, not the correctly rounded ones: it scales a number down by
// tenths cut to 32 bits, which can move the last digit of a value near a rounding boundary
// ("9.999989E+37" for the single nearest 9.99999E+37), and it shows a single just below a power
// of ten as that power. Every zero, whatever its sign and stray bits, is "0". The text reads back
// (parse_mbf4) to the same bits only when the value has a 7-digit decimal form that BASIC found.
char* format_basic_mbf4(char* out, std::uint32_t mbf) noexcept;

// As format_basic_mbf4, for an MBF double at 16 digits with a D exponent ("1D+16"); tenths are
// cut to 64 bits. out must have room for basic_mbf8_chars_max characters.
char* format_basic_mbf8(char* out, std::uint64_t mbf) noexcept;

}  // namespace msbin

#endif  // MSBIN_BASIC_PRINT_HPP
