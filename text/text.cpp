#include "msbin/text.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

#include "detail.hpp"
#include "dragonbox/dragonbox.h"
#include "msbin/detail/format.hpp"
#include "own.hpp"

namespace msbin {
namespace {

using mbf4 = detail::mbf4_format;
using mbf8 = detail::mbf8_format;

template <typename Layout, typename Bits>
char* format_mbf(char* out, Bits mbf) noexcept {
  const auto exponent_byte = static_cast<int>(mbf >> Layout::exponent_shift);
  const bool negative = (mbf & Layout::sign_bit) != 0;
  // Exponent byte 0 means zero whatever the other bits hold, so stray fraction bits are ignored
  // here.
  if (exponent_byte == 0) {
    // Only the sign-only zero keeps its sign: it is what BASIC writes for -0.
    if (mbf == Layout::sign_bit) *out++ = '-';
    *out++ = '0';
    return out;
  }
  // The sign occupies the place of the implied leading one, so setting that bit restores the full
  // significand; the sign must be read first. For MBF4 0x81000000 this gives 2^23 with exponent
  // -23, which is 1.
  const std::uint64_t significand = (mbf & Layout::fraction_mask) | Layout::sign_bit;
  return detail::format_shortest(out, negative, significand,
                                 exponent_byte - Layout::exponent_bias - Layout::fraction_bits,
                                 Layout::precision);
}

// The sign of d's magnitude minus digits x 10^exponent, for a nonzero d; digits must be below
// 10^7.
int compare_decimal(const detail::decimal& d, std::uint64_t digits, int exponent) noexcept {
  int count = 0;
  for (std::uint64_t r = digits; r != 0; r /= 10) ++count;
  // The places of the leading digits first, then the digits, the shorter run padded with zeros.
  const std::int64_t place = d.digit_count + d.exponent;
  if (place != count + exponent) return place < count + exponent ? -1 : 1;
  std::uint64_t held = d.digits;
  for (int i = d.digit_count; i < count; ++i) held *= 10;
  for (int i = count; i < d.digit_count; ++i) digits *= 10;
  if (held != digits) return held < digits ? -1 : 1;
  return d.truncated ? 1 : 0;
}

// The largest single as BASIC prints it, 1.701412E+38, lies above the largest single and above
// 2^127: numbers up to it are read as the largest single, BASIC's overflow value, so that the
// text BASIC printed for that value loads back. The double's, 1.701411834604692D+38, lies below
// the largest double and already reads as its nearest value, which is what BASIC itself stores
// for that text.
template <typename Layout>
bool at_most_basic_largest(const detail::decimal& d) noexcept {
  if constexpr (Layout::precision == 24) {
    return compare_decimal(d, 1701412, 32) <= 0;
  } else {
    return false;
  }
}

template <typename Layout, typename Bits>
parse_error parse_mbf(const char* first, const char* last, Bits& mbf) noexcept {
  detail::decimal d;
  if (!detail::scan_decimal(first, last, d)) return parse_error::syntax;
  if (d.special) return parse_error::out_of_range;
  const Bits sign = d.negative ? Layout::sign_bit : 0;
  if (d.zero) {
    mbf = sign;
    return parse_error::none;
  }
  detail::binary b;
  // The fast path declines the range's ends, so the largest single's rule below sees every
  // value that rounds past it.
  const bool fast = Layout::precision == 24 && detail::round_decimal_24_fast(d, b);
  if (!fast && !detail::round_decimal(d, Layout::precision, b)) return parse_error::out_of_range;
  int top = b.exponent + Layout::fraction_bits;
  if (top == Layout::max_top + 1 && at_most_basic_largest<Layout>(d)) {
    top = Layout::max_top;
    b.significand = (std::uint64_t{1} << Layout::precision) - 1;
  }
  if (top < Layout::min_top || top > Layout::max_top) return parse_error::out_of_range;
  mbf = static_cast<Bits>(static_cast<Bits>(top + Layout::exponent_bias) << Layout::exponent_shift |
                          sign | (static_cast<Bits>(b.significand) & Layout::fraction_mask));
  return parse_error::none;
}

bool is_digit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

}  // namespace

// 10^0 to 10^10, every one exact in a float (5^10 < 2^24).
constexpr auto float_powers_of_ten = detail::powers_of_ten_table<float, 11>();

bool detail::parse_mbf4_short(const char* first, const char* last, std::uint32_t& mbf) noexcept {
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (p != last && (*p == '-' || *p == '+')) ++p;
  // The digits and one '.' in a single loop; at most 19 digits, leading zeros included, are
  // taken, so that digits cannot overflow.
  constexpr std::ptrdiff_t most_digits = 19;
  std::uint64_t digits = 0;
  const char* const mantissa = p;
  const char* dot = nullptr;
  for (; p != last; ++p) {
    const auto digit = static_cast<unsigned char>(*p - '0');
    if (digit < 10) {
      digits = digits * 10 + digit;
    } else if (*p == '.' && dot == nullptr) {
      dot = p;
    } else {
      break;
    }
  }
  const std::ptrdiff_t count = p - mantissa - (dot != nullptr ? 1 : 0);
  if (count == 0 || count > most_digits) return false;
  std::int64_t exponent = dot != nullptr ? dot + 1 - p : 0;
  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative_exponent = p != last && *p == '-';
    if (p != last && (*p == '-' || *p == '+')) ++p;
    const char* const written = p;
    std::int64_t e = 0;
    for (; p != last && is_digit(*p) && p - written < 3; ++p) e = e * 10 + (*p - '0');
    if (p == written) return false;
    exponent += negative_exponent ? -e : e;
  }
  if (p != last) return false;
  const std::uint32_t sign = negative ? mbf4::sign_bit : 0;
  if (digits == 0) {
    mbf = sign;
    return true;
  }
#if FLT_EVAL_METHOD == 0
  // Below 2^24 the digits are exact in a float, as is 10^k up to 10^10, so one float operation
  // rounds the value once, to nearest with ties to even at 24 bits: a normal float (the value
  // lies between 10^-10 and 2^58) with the significand of the MBF single. MBF's exponent byte
  // is IEEE's plus 2, its sign below it.
  static_assert(std::numeric_limits<float>::is_iec559);
  constexpr std::int64_t max_float_k = 10;
  if (digits < (std::uint64_t{1} << 24) && exponent >= -max_float_k && exponent <= max_float_k) {
    const float x = static_cast<float>(digits);
    const float power =
        float_powers_of_ten[static_cast<std::size_t>(exponent < 0 ? -exponent : exponent)];
    const auto ieee = std::bit_cast<std::uint32_t>(exponent < 0 ? x / power : x * power);
    constexpr int ieee_fraction_bits = detail::ieee4_format::fraction_bits;
    constexpr auto offset = static_cast<std::uint32_t>(detail::single_exponent_offset);
    mbf = ((ieee >> ieee_fraction_bits) + offset) << mbf4::exponent_shift | sign |
          (ieee & mbf4::fraction_mask);
    return true;
  }
#endif
  detail::decimal d;
  d.digits = digits;
  d.exponent = exponent;
  detail::binary b;
  if (!detail::round_decimal_24_fast(d, b)) return false;
  // The fast path decides only values well inside the range: no rule about its ends applies.
  const int top = b.exponent + mbf4::fraction_bits;
  mbf = static_cast<std::uint32_t>(top + mbf4::exponent_bias) << mbf4::exponent_shift | sign |
        (static_cast<std::uint32_t>(b.significand) & mbf4::fraction_mask);
  return true;
}

namespace {

// The IEEE layout of a float or double.
template <typename Float>
using ieee_layout =
    detail::ieee_format<std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>>;

// A NaN keeps its sign and payload: "nan" or "-nan" for the default quiet NaN, and the fraction
// field in hex otherwise, "nan(0x400001)", so that the text reads back to the same bits.
template <typename Float>
char* format_nan(char* out, Float value) noexcept {
  using layout = ieee_layout<Float>;
  const auto bits = std::bit_cast<typename layout::bits>(value);
  if ((bits & layout::sign_bit) != 0) *out++ = '-';
  std::memcpy(out, "nan", 3);
  out += 3;
  const auto fraction = bits & layout::fraction_mask;
  if (fraction == layout::quiet_bit) return out;
  std::memcpy(out, "(0x", 3);
  // Two hex digits for each byte of the field are enough for any value, so this conversion cannot
  // run out of room.
  out = std::to_chars(out + 3, out + 3 + 2 * sizeof(fraction), fraction, 16).ptr;
  *out++ = ')';
  return out;
}

// Reads "nan(0xHEX)" with an optional sign, the form format_nan writes for a NaN other than
// the default one; returns false when text is not of that form or the payload does not fit.
template <typename Float>
bool parse_nan_payload(const char* first, const char* last, Float& value) noexcept {
  using layout = ieee_layout<Float>;
  bool negative = false;
  if (first != last && (*first == '-' || *first == '+')) negative = *first++ == '-';
  // The length test comes first, so that the comparison and last[-1] stay inside the text.
  if (last - first < 7 || std::memcmp(first, "nan(0x", 6) != 0 || last[-1] != ')') return false;
  typename layout::bits fraction = 0;
  const auto [end, error] = std::from_chars(first + 6, last - 1, fraction, 16);
  // A zero fraction would make an infinity, and bits above the field would spill into the
  // exponent: a float refuses 0x800000, as its fraction has 23 bits.
  if (error != std::errc() || end != last - 1 || first + 6 == end || fraction == 0 ||
      (fraction & ~layout::fraction_mask) != 0) {
    return false;
  }
  value = std::bit_cast<Float>(static_cast<typename layout::bits>(
      (negative ? layout::sign_bit : 0) | layout::exponent_mask | fraction));
  return true;
}

template <typename Float>
char* format_ieee(char* out, Float value) noexcept {
  if (std::isnan(value)) return format_nan(out, value);
  if (std::isinf(value)) {
    if (value < 0) *out++ = '-';
    std::memcpy(out, "inf", 3);
    return out + 3;
  }
#if MSBIN_TEXT_OWN_EXACT
  if constexpr (std::is_same_v<Float, float>) {
    return detail::format_float_shortest(out, value);
  } else {
    return detail::format_double_shortest(out, value);
  }
#else
  // The caller's buffer must have this much room, as the error code is not examined.
  constexpr std::size_t room = std::is_same_v<Float, float> ? f4_chars_max : f8_chars_max;
  return std::to_chars(out, out + room, value).ptr;
#endif
}

template <typename Float>
parse_error parse_ieee(const char* first, const char* last, Float& value) noexcept {
  // A false result does not settle the matter: plain "nan", numbers and malformed text all go on
  // to scan_decimal.
  if (parse_nan_payload(first, last, value)) return parse_error::none;
  detail::decimal d;
  if (!detail::scan_decimal(first, last, d)) return parse_error::syntax;
  const Float sign = d.negative ? Float{-1} : Float{1};
  if (d.special) {
    value = std::copysign(d.name_is_nan ? std::numeric_limits<Float>::quiet_NaN()
                                        : std::numeric_limits<Float>::infinity(),
                          sign);
    return parse_error::none;
  }
  if (d.zero) {
    value = std::copysign(Float{0}, sign);
    return parse_error::none;
  }
#if MSBIN_TEXT_OWN_EXACT
  if constexpr (std::is_same_v<Float, float>) {
    return detail::round_to_float(d, value);
  } else {
    return detail::round_to_double(d, value);
  }
#else
  // std::from_chars rounds correctly but takes no '+'; the text is known to be well formed.
  if (*first == '+') ++first;
  Float result;
  const std::from_chars_result r = std::from_chars(first, last, result);
  if (r.ptr != last) return parse_error::syntax;
  // Zeros in the text returned earlier, so a zero here means that a nonzero number such as 1e-400
  // was rounded away.
  if (r.ec == std::errc::result_out_of_range || std::isinf(result) || result == 0) {
    return parse_error::out_of_range;
  }
  value = result;
  return parse_error::none;
#endif
}

// The inverse of the odd m modulo 2^32, by Newton's iteration (each step doubles the bits).
constexpr std::uint32_t inverse_mod_2_32(std::uint32_t m) {
  std::uint32_t x = m;
  for (int i = 0; i < 5; ++i) x *= 2 - m * x;
  return x;
}

constexpr std::uint32_t power(std::uint32_t base, int k) {
  std::uint32_t p = 1;
  for (int i = 0; i < k; ++i) p *= base;
  return p;
}

// Divides n by 10^k when it divides evenly, adding k to exponent; no branch. By Granlund and
// Montgomery: n is a multiple of 2^k x 5^k exactly when n x 5^-k (mod 2^32), rotated right by
// k, is at most (2^32 - 1) / 10^k, and that rotation is then the quotient.
template <int k>
void strip_power_of_ten(std::uint32_t& n, int& exponent) noexcept {
  constexpr std::uint32_t inverse = inverse_mod_2_32(power(5, k));
  static_assert(power(5, k) * inverse == 1);
  constexpr std::uint32_t most = ~std::uint32_t{0} / power(10, k);
  const std::uint32_t quotient = std::rotr(n * inverse, k);
  const bool divides = quotient <= most;
  n = divides ? quotient : n;
  exponent += divides ? k : 0;
}

// Removes the trailing decimal zeros of n > 0 (at most 9 below 2^32), in steps of 8, 4, 2 and
// 1: a fixed cost, where Dragonbox's own removal loops, and a random number of times.
void strip_trailing_zeros(std::uint32_t& n, int& exponent) noexcept {
  strip_power_of_ten<8>(n, exponent);
  strip_power_of_ten<4>(n, exponent);
  strip_power_of_ten<2>(n, exponent);
  strip_power_of_ten<1>(n, exponent);
}

// The shortest digits of m x 2^e (m of 24 bits, -40 <= e <= -7) when they have at most two
// decimals, as n x 10^-2 with n's trailing zeros still on; false when they have more. The
// rounding interval is at most 2^-7 wide, under 0.01, so it holds at most one multiple of 0.01:
// the one nearest the value, n / 100, if any. Every decimal of no more digits that could lie in
// the interval is such a multiple (one with a lower place would have more), so n is then the
// shortest and the nearest of its length. Exact, in integers: 100 (n / 100 - v) = d / 2^-e with
// d = n x 2^-e - 100 m, and the interval's half-widths are 50 (25 below a power of two) in the
// same units, their ends in it when m is even.
bool two_decimals(std::uint32_t m, int e, std::uint32_t& n) noexcept {
  const int s = -e;
  const std::uint64_t hundred_m = std::uint64_t{100} * m;
  const std::uint64_t nearest = (hundred_m + (std::uint64_t{1} << (s - 1))) >> s;
  const auto d = static_cast<std::int64_t>((nearest << s) - hundred_m);
  const bool even = (m & 1) == 0;
  const std::int64_t below = m == mbf4::sign_bit ? 25 : 50;
  const bool inside = even ? d <= 50 && -d <= below : d < 50 && -d < below;
  n = static_cast<std::uint32_t>(nearest);
  return inside;
}

}  // namespace

char* format_mbf4(char* out, std::uint32_t mbf) noexcept {
  // From exponent byte 3 up, the value is an IEEE normal float of the same significand, and
  // Dragonbox finds its shortest digits, as the general routine would; the tests prove the two
  // write the same text for every pattern.
  constexpr int ieee_exponent_shift = detail::ieee4_format::fraction_bits;
  constexpr auto mbf_minus_ieee_exponent =
      static_cast<std::uint32_t>(detail::single_exponent_offset);
  const std::uint32_t exponent_byte = mbf >> mbf4::exponent_shift;
  // Values below 2^17, from about 10^-5 up, in two decimals (prices, say) need no Dragonbox.
  constexpr std::uint32_t two_decimals_lowest = mbf4::exponent_bias + mbf4::fraction_bits - 40;
  constexpr std::uint32_t two_decimals_highest = mbf4::exponent_bias + mbf4::fraction_bits - 7;
  if (exponent_byte - two_decimals_lowest <= two_decimals_highest - two_decimals_lowest) {
    const std::uint32_t m = (mbf & mbf4::fraction_mask) | mbf4::sign_bit;
    const int e = static_cast<int>(exponent_byte) - mbf4::exponent_bias - mbf4::fraction_bits;
    std::uint32_t n = 0;
    if (two_decimals(m, e, n)) {
      // The sign without a branch, as either sign is as likely.
      *out = '-';
      out += (mbf & mbf4::sign_bit) != 0 ? 1 : 0;
      return detail::write_hundredths(out, n);
    }
  }
  if (exponent_byte > mbf_minus_ieee_exponent) {
    const std::uint32_t fraction = mbf & mbf4::fraction_mask;
    const std::uint32_t ieee =
        (exponent_byte - mbf_minus_ieee_exponent) << ieee_exponent_shift | fraction;
    auto shortest =
        jkj::dragonbox::to_decimal(std::bit_cast<float>(ieee), jkj::dragonbox::policy::sign::ignore,
                                   jkj::dragonbox::policy::trailing_zero::ignore);
    strip_trailing_zeros(shortest.significand, shortest.exponent);
    if ((mbf & mbf4::sign_bit) != 0) *out++ = '-';
    return detail::write_decimal(
        out, shortest.significand, shortest.exponent, fraction | mbf4::sign_bit,
        static_cast<int>(exponent_byte) - mbf4::exponent_bias - mbf4::fraction_bits);
  }
  return format_mbf<mbf4>(out, mbf);
}

// An MBF8 significand can have 56 bits, more than the 53 of a double, so the Dragonbox shortcut
// does not apply.
char* format_mbf8(char* out, std::uint64_t mbf) noexcept { return format_mbf<mbf8>(out, mbf); }

parse_error parse_mbf4(const char* first, const char* last, std::uint32_t& mbf) noexcept {
  if (detail::parse_mbf4_short(first, last, mbf)) return parse_error::none;
  return parse_mbf<mbf4>(first, last, mbf);
}

parse_error detail::parse_mbf4_general(const char* first, const char* last,
                                       std::uint32_t& mbf) noexcept {
  return parse_mbf<mbf4>(first, last, mbf);
}

parse_error parse_mbf8(const char* first, const char* last, std::uint64_t& mbf) noexcept {
  return parse_mbf<mbf8>(first, last, mbf);
}

// Returns the new end, or last with the text untouched when it stays as it is. The buffer needs
// room past last: "1e+20" grows from 5 characters to 21.
char* to_fixed_notation(char* first, char* last) noexcept {
  const bool negative = first != last && *first == '-';
  char* const start = first + (negative ? 1 : 0);
  if (start == last || *start < '0' || *start > '9') return last;  // nan, inf
  char* const e = std::find(start, last, 'e');
  if (e == last) return last;
  // The digits are copied aside because the output overwrites them; each early return comes before
  // the first write.
  char digits[24];
  int n = 0;
  for (const char* p = start; p != e; ++p) {
    if (*p == '.') continue;
    if (n == static_cast<int>(sizeof digits)) return last;
    digits[n++] = *p;
  }
  int exponent = 0;
  // std::from_chars accepts a minus but no plus, so the plus is skipped.
  std::from_chars(e + (e[1] == '+' ? 2 : 1), last, exponent);
  if (exponent <= -7 || exponent >= 21) return last;
  char* out = start;
  // "1.5e+10" has digits 15 and gets nine zeros: 15000000000.
  if (exponent >= n - 1) {
    out = std::copy(digits, digits + n, out);
    out = std::fill_n(out, exponent - (n - 1), '0');
  } else if (exponent >= 0) {
    out = std::copy(digits, digits + exponent + 1, out);
    *out++ = '.';
    out = std::copy(digits + exponent + 1, digits + n, out);
  } else {
    *out++ = '0';
    *out++ = '.';
    // "1.5e-5" gets four zeros after the point: 0.000015.
    out = std::fill_n(out, -exponent - 1, '0');
    out = std::copy(digits, digits + n, out);
  }
  return out;
}

char* format_f4(char* out, float value) noexcept { return format_ieee(out, value); }
char* format_f8(char* out, double value) noexcept { return format_ieee(out, value); }

// Rounds straight to float; going through double would round twice and could miss the nearest
// float.
parse_error parse_f4(const char* first, const char* last, float& value) noexcept {
  return parse_ieee(first, last, value);
}

parse_error parse_f8(const char* first, const char* last, double& value) noexcept {
  return parse_ieee(first, last, value);
}

}  // namespace msbin
