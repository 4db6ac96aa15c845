#include "msbin/msbin.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "msbin/detail/format.hpp"

// The conversions move bits between byte positions; none of them does floating-point
// arithmetic. Each one copies its source bytes first, so that the source and the destination
// may be the same object.

namespace {

using msbin::detail::ieee4_format;
using msbin::detail::mbf4_format;

constexpr std::uint8_t sign_bit = mbf4_format::sign_byte_mask;  // bit 7 of the sign's byte
constexpr std::uint8_t low_seven_bits = mbf4_format::sign_byte_fraction_mask;
// Byte 6 of an IEEE double holds the four highest fraction bits in bits 3-0.
constexpr std::uint8_t double_top_fraction_bits = 0x0F;
// Once an MBF double's bytes are shifted left by one bit, bits 3-1 of byte 0 hold the three
// lowest fraction bits, which an IEEE double has no room for.
constexpr std::uint8_t double_dropped_fraction_bits = 0x0E;

constexpr auto single_exponent_offset =
    static_cast<std::uint8_t>(msbin::detail::single_exponent_offset);
// IEEE exponent fields 254 and 255 would need an MBF exponent byte of 256 or more.
constexpr std::uint8_t first_single_field_without_mbf_form = 0x100 - single_exponent_offset;
// MBF exponent bytes 1 and 2 stand for magnitudes below 2^-126, which IEEE singles hold only
// as subnormals.
constexpr std::uint8_t first_mbf_single_normal_exponent = single_exponent_offset + 1;
constexpr std::uint32_t single_hidden_bit = std::uint32_t{1} << ieee4_format::fraction_bits;
constexpr std::uint32_t single_fraction_mask = single_hidden_bit - 1;
// The smallest MBF magnitude, 2^-128, is 2^21 units of the IEEE subnormal spacing 2^-149.
constexpr std::uint32_t smallest_mbf_in_subnormal_units =
    std::uint32_t{1} << (mbf4_format::min_top + ieee4_format::exponent_bias - 1 +
                         ieee4_format::fraction_bits);
static_assert(smallest_mbf_in_subnormal_units == std::uint32_t{1} << 21);

// Double precision: e = E + 894.
constexpr auto double_exponent_offset =
    static_cast<std::uint16_t>(msbin::detail::double_exponent_offset);
constexpr std::uint16_t lowest_double_field_with_mbf_form = double_exponent_offset + 1;
constexpr std::uint16_t highest_double_field_with_mbf_form = double_exponent_offset + 255;

// Returns the 23 fraction bits of a four-byte MBF or IEEE single; both keep them in the same
// places.
std::uint32_t single_fraction(const unsigned char* bytes) {
  return (std::uint32_t{bytes[2]} & low_seven_bits) << 16 | std::uint32_t{bytes[1]} << 8 | bytes[0];
}

// Stores the low 23 bits of fraction in a four-byte single whose fraction bits are 0.
void put_single_fraction(unsigned char* bytes, std::uint32_t fraction) {
  assert(single_fraction(bytes) == 0);
  bytes[0] = static_cast<unsigned char>(fraction);
  bytes[1] = static_cast<unsigned char>(fraction >> 8);
  bytes[2] |= static_cast<unsigned char>((fraction >> 16) & low_seven_bits);
}

}  // namespace

extern "C" int _fmsbintoieee(const float* src4, float* dest4) {
  unsigned char msbin[4];
  std::memcpy(msbin, src4, sizeof msbin);
  auto* ieee = reinterpret_cast<unsigned char*>(dest4);

  const std::uint8_t sign = msbin[2] & sign_bit;
  std::memset(ieee, 0, 4);
  if (msbin[3] == 0) return 0;  // an MBF zero, whatever its other bits: +0.0

  ieee[3] |= sign;
  if (msbin[3] < first_mbf_single_normal_exponent) {
    // 1.f x 2^(E-129) in units of 2^-149 is (2^23 + f) / 2^(3-E); the division truncates.
    const unsigned shift = first_mbf_single_normal_exponent - msbin[3];
    put_single_fraction(ieee, (single_hidden_bit | single_fraction(msbin)) >> shift);
    return 0;
  }

  const std::uint8_t ieee_exp = static_cast<std::uint8_t>(msbin[3] - single_exponent_offset);
  ieee[3] |= static_cast<unsigned char>(ieee_exp >> 1);
  ieee[2] |= static_cast<unsigned char>(ieee_exp << 7);
  ieee[2] |= msbin[2] & low_seven_bits;
  ieee[1] = msbin[1];
  ieee[0] = msbin[0];
  return 0;
}

extern "C" int _fieeetomsbin(const float* src4, float* dest4) {
  unsigned char ieee[4];
  std::memcpy(ieee, src4, sizeof ieee);
  auto* msbin = reinterpret_cast<unsigned char*>(dest4);

  const std::uint8_t sign = ieee[3] & sign_bit;
  // The IEEE exponent field.
  const std::uint8_t field = static_cast<std::uint8_t>(ieee[3] << 1 | ieee[2] >> 7);
  if (field >= first_single_field_without_mbf_form) return 1;

  if (field == 0) {
    // +0.0, -0.0 or a subnormal F x 2^-149.
    std::uint32_t fraction = single_fraction(ieee);
    if (fraction == 0) {
      std::memset(msbin, 0, 4);
      return 0;
    }
    if (fraction < smallest_mbf_in_subnormal_units) return 1;
    // F lies in [2^21, 2^23): normalise it so that the hidden bit is bit 23.
    std::uint8_t exponent_byte = 2;
    fraction <<= 1;
    if (fraction < single_hidden_bit) {
      exponent_byte = 1;
      fraction <<= 1;
    }
    std::memset(msbin, 0, 4);
    msbin[3] = exponent_byte;
    msbin[2] |= sign;
    put_single_fraction(msbin, fraction & single_fraction_mask);
    return 0;
  }

  std::memset(msbin, 0, 4);
  msbin[3] = static_cast<std::uint8_t>(field + single_exponent_offset);
  msbin[2] |= sign;
  msbin[2] |= ieee[2] & low_seven_bits;
  msbin[1] = ieee[1];
  msbin[0] = ieee[0];
  return 0;
}

extern "C" int _dmsbintoieee(const double* src8, double* dest8) {
  unsigned char msbin[8];
  std::memcpy(msbin, src8, sizeof msbin);
  auto* ieee = reinterpret_cast<unsigned char*>(dest8);

  const std::uint8_t sign = msbin[6] & sign_bit;
  std::memset(ieee, 0, 8);
  if (msbin[7] == 0) return 0;  // an MBF zero, whatever its other bits: +0.0

  ieee[7] |= sign;
  // E + 894 lies in 895..1149 for E in 1..255: always a normal IEEE exponent.
  const std::uint16_t ieee_exp = static_cast<std::uint16_t>(msbin[7] + double_exponent_offset);
  ieee[7] |= static_cast<unsigned char>(ieee_exp >> 4);
  ieee[6] |= static_cast<unsigned char>(ieee_exp << 4);

  // Shift bytes 0-6 left by one bit as one 56-bit number: the sign drops out of the top and
  // the 55 fraction bits fill bits 55-1.
  for (int i = 6; i >= 1; --i) {
    msbin[i] = static_cast<unsigned char>(msbin[i] << 1 | msbin[i - 1] >> 7);
  }
  msbin[0] = static_cast<unsigned char>(msbin[0] << 1);

  // Move the top 52 of those bits into the IEEE fraction, four bits down. The lowest three
  // fraction bits, bits 3-1 of msbin[0], are dropped, not rounded.
  for (int i = 6; i >= 1; --i) {
    ieee[i] |= static_cast<unsigned char>(msbin[i] >> 4);
    ieee[i - 1] |= static_cast<unsigned char>(msbin[i] << 4);
  }
  ieee[0] |= static_cast<unsigned char>(msbin[0] >> 4);

  return (msbin[0] & double_dropped_fraction_bits) != 0 ? 1 : 0;
}

extern "C" int _dieeetomsbin(const double* src8, double* dest8) {
  unsigned char ieee[8];
  std::memcpy(ieee, src8, sizeof ieee);
  auto* msbin = reinterpret_cast<unsigned char*>(dest8);

  std::memset(msbin, 0, 8);
  std::uint8_t any_on = 0;
  for (int i = 0; i < 8; ++i) any_on |= ieee[i];
  if (any_on == 0) return 0;  // +0.0

  const std::uint8_t sign = ieee[7] & sign_bit;
  msbin[6] |= sign;

  // The IEEE exponent field.
  const std::uint16_t field =
      static_cast<std::uint16_t>((ieee[7] & low_seven_bits) << 4 | ieee[6] >> 4);
  if (field < lowest_double_field_with_mbf_form || field > highest_double_field_with_mbf_form) {
    return 1;  // the destination is an MBF zero that keeps the sign
  }
  msbin[7] = static_cast<unsigned char>(field - double_exponent_offset);

  // The 52 IEEE fraction bits become the top 52 of the 55 MBF fraction bits, three bits up;
  // the three lowest MBF fraction bits stay 0.
  ieee[6] &= double_top_fraction_bits;
  for (int i = 6; i >= 1; --i) {
    msbin[i] |= static_cast<unsigned char>(ieee[i] << 3);
    msbin[i] |= static_cast<unsigned char>(ieee[i - 1] >> 5);
  }
  msbin[0] |= static_cast<unsigned char>(ieee[0] << 3);
  return 0;
}
