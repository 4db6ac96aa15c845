// The bit layouts of MBF and IEEE 754 numbers, defined once for the module, the array kernels,
// the text library and everything above them. Not part of the installed interface.
//
// A value is handled as an unsigned integer whose little-endian bytes are the stored bytes:
// std::uint32_t for a single, std::uint64_t for a double. An MBF value then holds its exponent
// byte on top (bits 31-24 or 63-56), the sign below it (bit 23 or 55) and the fraction under the
// sign; it stands for (-1)^sign x 1.fraction x 2^(exponent byte - 129), and exponent byte 0 is
// zero whatever the other bits.
#ifndef MSBIN_DETAIL_FORMAT_HPP
#define MSBIN_DETAIL_FORMAT_HPP

#include <cstddef>
#include <cstdint>
#include <limits>

namespace msbin::detail {

template <typename Bits>
struct mbf_format {
  using bits = Bits;
  static constexpr std::size_t size = sizeof(Bits);
  static constexpr int precision = std::numeric_limits<Bits>::digits - 8;  // 24 or 56
  static constexpr int fraction_bits = precision - 1;                      // 23 or 55
  static constexpr int exponent_shift = precision;
  static constexpr Bits sign_bit = Bits{1} << fraction_bits;
  static constexpr Bits fraction_mask = sign_bit - 1;
  static constexpr Bits exponent_mask = ~Bits{0} << exponent_shift;
  static constexpr int exponent_bias = 129;
  // The zero with only the sign bit set: what BASIC writes for -0.
  static constexpr Bits negative_zero = sign_bit;
  // Binary exponents of the leading bit that a nonzero value can have: 2^-128 to 2^126.
  static constexpr int min_top = 1 - exponent_bias;
  static constexpr int max_top = 255 - exponent_bias;
  // The same layout as stored bytes: the exponent byte last, the sign in bit 7 of the one
  // before it.
  static constexpr std::size_t exponent_byte = size - 1;
  static constexpr std::size_t sign_byte = size - 2;
  static constexpr unsigned char sign_byte_mask = 0x80;
  static constexpr unsigned char sign_byte_fraction_mask = 0x7F;
};

using mbf4_format = mbf_format<std::uint32_t>;
using mbf8_format = mbf_format<std::uint64_t>;

template <typename Bits>
struct ieee_format {
  using bits = Bits;
  static constexpr int exponent_width = sizeof(Bits) == 4 ? 8 : 11;
  static constexpr int fraction_bits = sizeof(Bits) == 4 ? 23 : 52;
  static constexpr Bits sign_bit = Bits{1} << (exponent_width + fraction_bits);
  static constexpr Bits fraction_mask = (Bits{1} << fraction_bits) - 1;
  static constexpr Bits exponent_mask = ~sign_bit & ~fraction_mask;
  static constexpr Bits max_exponent_field = (Bits{1} << exponent_width) - 1;
  static constexpr Bits quiet_bit = Bits{1} << (fraction_bits - 1);
  static constexpr int exponent_bias = sizeof(Bits) == 4 ? 127 : 1023;
};

using ieee4_format = ieee_format<std::uint32_t>;
using ieee8_format = ieee_format<std::uint64_t>;

// Wherever both formats hold a value as a normal number, the MBF single's exponent byte is the
// IEEE single's exponent field plus 2, and the IEEE double's field is the MBF double's exponent
// byte plus 894. MBF single exponent bytes 1 and 2 are IEEE subnormals; IEEE single fields 254
// and 255 have no MBF form.
inline constexpr int single_exponent_offset =
    mbf4_format::exponent_bias - ieee4_format::exponent_bias;
inline constexpr int double_exponent_offset =
    ieee8_format::exponent_bias - mbf8_format::exponent_bias;
static_assert(single_exponent_offset == 2 && double_exponent_offset == 894);

}  // namespace msbin::detail

#endif  // MSBIN_DETAIL_FORMAT_HPP
