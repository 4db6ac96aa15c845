// Reference conversions that compute what the msbin functions must return from the values
// the bit patterns stand for: they decode fields into numbers and rebuild the other format by
// powers of two (made by std::ldexp) and std::frexp, so they share no bit moves with the code
// under test.
#ifndef MSBIN_TESTS_MSBIN_ORACLE_H
#define MSBIN_TESTS_MSBIN_ORACLE_H

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "msbin/msbin.h"
#include "msbin/test/hex.hpp"

namespace msbin::test {

// The module works on bytes in memory order, least significant first; so do these helpers.
static_assert(std::endian::native == std::endian::little);

// What a conversion leaves: the destination and the return code.
struct converted {
  std::uint64_t bits;  // the destination, as a little-endian integer
  int result;          // the return code
  bool operator==(const converted&) const = default;
};

// 2^(k - 152) for k from 0 to 255, the scale of a 24-bit MBF significand under exponent byte k,
// made by std::ldexp once: the sweeps multiply by it, which is exact in a double and takes a
// fraction of the time of a call to std::ldexp for each of their 2^32 patterns.
inline const std::array<double, 256> mbf4_scales = [] {
  std::array<double, 256> scales{};
  for (int k = 0; k < 256; ++k) scales[static_cast<std::size_t>(k)] = std::ldexp(1.0, k - 129 - 23);
  return scales;
}();

// Expected IEEE single for an MBF single. Exponent bytes 1 and 2 lie below the IEEE normal
// range and are truncated toward zero to the subnormal grid of 2^-149.
inline converted mbf4_to_ieee4(std::uint32_t mbf) {
  const int exponent_byte = static_cast<int>(mbf >> 24);
  if (exponent_byte == 0) return {0, 0};
  const double significand = static_cast<double>((mbf & 0x7FFFFF) | 0x800000);
  double value = significand * mbf4_scales[static_cast<std::size_t>(exponent_byte)];
  if (value < 0x1p-126) value = std::trunc(value * 0x1p149) * 0x1p-149;
  if (mbf & 0x800000) value = -value;
  return {std::bit_cast<std::uint32_t>(static_cast<float>(value)), 0};
}

// Expected MBF single for an IEEE single; on result 1 the destination is untouched, which
// the callers check separately, so bits is then 0.
inline converted ieee4_to_mbf4(std::uint32_t ieee) {
  const float x = std::bit_cast<float>(ieee);
  if (!std::isfinite(x)) return {0, 1};
  if (x == 0) return {0, 0};
  int k = 0;
  const double m = std::frexp(static_cast<double>(x), &k);  // |m| in [0.5, 1)
  const int exponent_byte = k + 128;                        // x = 0.1f x 2^(E - 128)
  if (exponent_byte < 1 || exponent_byte > 255) return {0, 1};
  const auto significand = static_cast<std::uint32_t>(std::fabs(m) * 0x1p24);
  return {std::uint64_t{static_cast<std::uint32_t>(exponent_byte) << 24 |
                        (std::signbit(x) ? 0x800000u : 0u) | (significand - 0x800000)},
          0};
}

// Expected IEEE double for an MBF double: the 56-bit significand loses its three lowest bits
// by truncation, and result 1 says that any of them was set.
inline converted mbf8_to_ieee8(std::uint64_t mbf) {
  const int exponent_byte = static_cast<int>(mbf >> 56);
  if (exponent_byte == 0) return {0, 0};
  const std::uint64_t significand = (mbf & ((std::uint64_t{1} << 55) - 1)) | std::uint64_t{1} << 55;
  double value = std::ldexp(static_cast<double>(significand / 8), exponent_byte - 129 - 52);
  if (mbf >> 55 & 1) value = -value;
  return {std::bit_cast<std::uint64_t>(value), significand % 8 != 0 ? 1 : 0};
}

// Expected MBF double for an IEEE double. A value without MBF form gives result 1 and an MBF
// zero that keeps the sign; -0.0 is one of those.
inline converted ieee8_to_mbf8(std::uint64_t ieee) {
  const double x = std::bit_cast<double>(ieee);
  const converted refused{std::signbit(x) ? std::uint64_t{1} << 55 : 0, 1};
  if (!std::isfinite(x)) return refused;
  if (x == 0) return std::signbit(x) ? refused : converted{0, 0};
  int k = 0;
  const double m = std::frexp(x, &k);
  const int exponent_byte = k + 128;
  if (exponent_byte < 1 || exponent_byte > 255) return refused;
  const auto significand = static_cast<std::uint64_t>(std::ldexp(std::fabs(m), 53));
  return {static_cast<std::uint64_t>(exponent_byte) << 56 | (std::signbit(x) ? 1ull << 55 : 0) |
              (significand - (std::uint64_t{1} << 52)) << 3,
          0};
}

// Calls the module on the value whose bytes are the little-endian integer bits, with the
// destination holding destination_before.
template <typename Float, typename Bits>
converted call(int (*convert)(const Float*, Float*), Bits bits, Bits destination_before = 0) {
  static_assert(sizeof(Float) == sizeof(Bits));
  Float src;
  Float dest;
  std::memcpy(&src, &bits, sizeof src);
  std::memcpy(&dest, &destination_before, sizeof dest);
  const int result = convert(&src, &dest);
  Bits out;
  std::memcpy(&out, &dest, sizeof out);
  return {out, result};
}

}  // namespace msbin::test

#endif  // MSBIN_TESTS_MSBIN_ORACLE_H
