// Number text for the record tests, standing in for the decimal library: a field's bits in
// decimal, so that every pattern reads back exactly, except for a few spellings the formats
// must carry: "-0" for an MBF zero with only its sign bit set, "nan" for the quiet IEEE NaN.
#ifndef MSBIN_TESTS_RECORDS_STAND_IN_NUMBERS_HPP
#define MSBIN_TESTS_RECORDS_STAND_IN_NUMBERS_HPP

#include <charconv>
#include <cstdint>
#include <string_view>

#include "msbin/record_codec.hpp"

namespace msbin::test {

constexpr std::uint32_t mbf4_negative_zero = 0x00800000;
constexpr std::uint64_t mbf8_negative_zero = 0x0080000000000000;
constexpr std::uint32_t f4_quiet_nan = 0x7FC00000;
constexpr std::uint64_t f8_quiet_nan = 0x7FF8000000000000;

template <typename Bits, Bits special>
char* format_bits(char* out, Bits bits) {
  const std::string_view text = special == mbf4_negative_zero || special == mbf8_negative_zero
                                    ? std::string_view("-0")
                                    : std::string_view("nan");
  if (bits == special) return text.copy(out, text.size()) + out;
  return std::to_chars(out, out + max_number_text, bits).ptr;
}

template <typename Bits, Bits special>
number_status parse_bits(std::string_view text, Bits& bits) {
  if (text == "-0" || text == "nan") {
    const bool wanted =
        (text == "-0") == (special == mbf4_negative_zero || special == mbf8_negative_zero);
    if (!wanted) return number_status::invalid;
    bits = special;
    return number_status::ok;
  }
  if (text == "1e39") return number_status::out_of_range;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bits);
  if (ec == std::errc::result_out_of_range) return number_status::out_of_range;
  return ec == std::errc() && end == text.data() + text.size() ? number_status::ok
                                                               : number_status::invalid;
}

inline number_text stand_in_numbers() {
  number_text numbers;
  numbers.format_mbf4 = format_bits<std::uint32_t, mbf4_negative_zero>;
  numbers.format_mbf8 = format_bits<std::uint64_t, mbf8_negative_zero>;
  numbers.format_f4 = format_bits<std::uint32_t, f4_quiet_nan>;
  numbers.format_f8 = format_bits<std::uint64_t, f8_quiet_nan>;
  numbers.parse_mbf4 = parse_bits<std::uint32_t, mbf4_negative_zero>;
  numbers.parse_mbf8 = parse_bits<std::uint64_t, mbf8_negative_zero>;
  numbers.parse_f4 = parse_bits<std::uint32_t, f4_quiet_nan>;
  numbers.parse_f8 = parse_bits<std::uint64_t, f8_quiet_nan>;
  return numbers;
}

}  // namespace msbin::test

#endif
