// Bit patterns built from their fields, and sets of them that visit every exponent of a
// double format.
#ifndef MSBIN_TEST_PATTERNS_HPP
#define MSBIN_TEST_PATTERNS_HPP

#include <cstdint>
#include <span>
#include <vector>

namespace msbin::test {

// Builds an MBF single or double from its sign, exponent byte and fraction bits.
constexpr std::uint32_t make_mbf4(bool negative, unsigned exponent_byte, std::uint32_t fraction) {
  return exponent_byte << 24 | (negative ? 0x800000u : 0u) | fraction;
}
constexpr std::uint64_t make_mbf8(bool negative, unsigned exponent_byte, std::uint64_t fraction) {
  return std::uint64_t{exponent_byte} << 56 | (negative ? std::uint64_t{1} << 55 : 0) | fraction;
}

// Builds an IEEE double from its sign, exponent field and fraction bits.
constexpr std::uint64_t make_ieee8(bool negative, unsigned exponent_field, std::uint64_t fraction) {
  return (negative ? std::uint64_t{1} << 63 : 0) | std::uint64_t{exponent_field} << 52 | fraction;
}

// Every exponent field below `exponents`, each with both signs and each of fractions cut by
// fraction_mask, made into a pattern by make(negative, exponent, fraction): exponent by
// exponent, the positive value first.
template <typename Make>
std::vector<std::uint64_t> at_every_exponent(unsigned exponents, std::uint64_t fraction_mask,
                                             Make make, std::span<const std::uint64_t> fractions) {
  std::vector<std::uint64_t> patterns;
  for (unsigned exponent = 0; exponent < exponents; ++exponent) {
    for (const bool negative : {false, true}) {
      for (const std::uint64_t fraction : fractions) {
        patterns.push_back(make(negative, exponent, fraction & fraction_mask));
      }
    }
  }
  return patterns;
}

// The MBF doubles of each exponent byte with fractions cut to their 55 bits, and the IEEE
// doubles of each exponent field with fractions cut to 52.
inline std::vector<std::uint64_t> mbf8_at_every_exponent(std::span<const std::uint64_t> fractions) {
  return at_every_exponent(256, (std::uint64_t{1} << 55) - 1, make_mbf8, fractions);
}
inline std::vector<std::uint64_t> ieee8_at_every_exponent(
    std::span<const std::uint64_t> fractions) {
  return at_every_exponent(2048, (std::uint64_t{1} << 52) - 1, make_ieee8, fractions);
}

}  // namespace msbin::test

#endif
