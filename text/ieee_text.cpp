// Shortest text and correct reading of IEEE floats and doubles without the floating-point
// std::to_chars and std::from_chars: Dragonbox finds the digits, write_decimal spells them as
// std::to_chars does, and round_exact reads text.
#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "dragonbox/dragonbox.h"
#include "own.hpp"

namespace msbin::detail {
namespace {

template <typename Float>
char* format_shortest_ieee(char* out, Float value) noexcept {
  using bits_type = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;
  constexpr int fraction_bits = std::numeric_limits<Float>::digits - 1;
  constexpr int bias = std::numeric_limits<Float>::max_exponent - 1;
  const auto bits = std::bit_cast<bits_type>(value);
  if (bits >> (sizeof(bits_type) * 8 - 1) != 0) *out++ = '-';
  const auto fraction = static_cast<std::uint64_t>(bits & ((bits_type{1} << fraction_bits) - 1));
  const auto biased = static_cast<int>((bits << 1) >> (fraction_bits + 1));
  if (biased == 0 && fraction == 0) {
    *out++ = '0';
    return out;
  }
  // The exact value m x 2^e2, for write_decimal's integers.
  const std::uint64_t m = biased == 0 ? fraction : fraction | std::uint64_t{1} << fraction_bits;
  const int e2 = (biased == 0 ? 1 : biased) - bias - fraction_bits;
  const auto shortest = jkj::dragonbox::to_decimal(value, jkj::dragonbox::policy::sign::ignore);
  return write_decimal(out, shortest.significand, shortest.exponent, m, e2);
}

template <typename Float>
parse_error round_ieee(const decimal& d, Float& value) {
  using bits_type = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;
  constexpr int precision = std::numeric_limits<Float>::digits;
  constexpr int fraction_bits = precision - 1;
  constexpr int min_exponent = std::numeric_limits<Float>::min_exponent - precision;  // -149
  constexpr int max_exponent = std::numeric_limits<Float>::max_exponent;              // 2^128
  // The value lies in [10^(n - 1 + k), 10^(n + k)); outside these bounds it surely overflows
  // (10^39 > FLT_MAX, 10^309 > DBL_MAX) or rounds to zero (10^-46 < 2^-150, 10^-325 < 2^-1075).
  constexpr int max_decimal = sizeof(Float) == 4 ? 39 : 309;
  constexpr int min_decimal = sizeof(Float) == 4 ? -46 : -325;
  const std::int64_t n = d.digit_count;
  if (n - 1 + d.exponent >= max_decimal) return parse_error::out_of_range;
  if (n + d.exponent <= min_decimal) return parse_error::out_of_range;
  const binary b = round_exact(d, precision, min_exponent);
  if (b.significand == 0) return parse_error::out_of_range;
  const int top = 64 - __builtin_clzll(b.significand) + b.exponent;  // value < 2^top
  if (top > max_exponent) return parse_error::out_of_range;
  // A subnormal result has exponent min_exponent and a significand below 2^fraction_bits; the
  // stored exponent field is then 0, else the position of the leading bit.
  const bool normal = b.significand >> fraction_bits != 0;
  const auto field = static_cast<bits_type>(normal ? b.exponent - min_exponent + 1 : 0)
                     << fraction_bits;
  const auto fraction =
      static_cast<bits_type>(b.significand) & ((bits_type{1} << fraction_bits) - 1);
  const bits_type sign = d.negative ? bits_type{1} << (sizeof(bits_type) * 8 - 1) : 0;
  value = std::bit_cast<Float>(static_cast<bits_type>(sign | field | fraction));
  return parse_error::none;
}

}  // namespace

char* format_float_shortest(char* out, float value) noexcept {
  return format_shortest_ieee(out, value);
}

char* format_double_shortest(char* out, double value) noexcept {
  return format_shortest_ieee(out, value);
}

parse_error round_to_float(const decimal& d, float& value) { return round_ieee(d, value); }
parse_error round_to_double(const decimal& d, double& value) { return round_ieee(d, value); }

}  // namespace msbin::detail
