// Decimal text to binary at up to 56 bits, correctly rounded.
//
// The first 19 significant digits D and the exponent k bound the value: D x 10^k <= x <
// (D + 1) x 10^k, with equality on the left when no digit was dropped. A table holds 10^k as a
// 128-bit significand R, exact for k >= 0 and rounded down for k < 0. Rounding D x R and the
// upper bound (D + dropped) x (R + inexact) gives the same result whenever no rounding boundary
// lies between them, since rounding is monotonic; otherwise, near a midpoint, the number is
// rounded exactly with GMP integers from all of its digits.
#if !MSBIN_TEXT_OWN_EXACT
#include <gmp.h>
#endif

#include <array>
#include <bit>
#include <cassert>
#include <cfloat>
#include <cstdint>
#include <limits>

#include "detail.hpp"
#include "own.hpp"

namespace msbin::detail {
namespace {

using u64 = std::uint64_t;
// GCC and Clang provide 128-bit integers on 64-bit targets; __extension__ marks the use as
// deliberate under -Wpedantic.
__extension__ typedef unsigned __int128 u128;

// The exponents of 19-digit-or-shorter numbers that round_decimal does not reject outright.
constexpr int min_k = -57;
constexpr int max_k = 38;

struct power_of_ten {
  u128 significand;  // in [2^127, 2^128)
  int exponent;      // 10^k ~ significand x 2^exponent
  bool exact;
};

// Little-endian limbs, enough for 2^318 (10^58 < 2^193, plus 128 bits of quotient).
struct wide {
  u64 w[6] = {};
  constexpr int bit_length() const {
    for (int i = 5; i >= 0; --i) {
      if (w[i] != 0) return 64 * i + 64 - __builtin_clzll(w[i]);
    }
    return 0;
  }
  constexpr void multiply(u64 factor) {
    u128 carry = 0;
    for (u64& limb : w) {
      const u128 t = u128{limb} * factor + carry;
      limb = static_cast<u64>(t);
      carry = t >> 64;
    }
  }
  constexpr void divide(u64 divisor) {
    u128 remainder = 0;
    for (int i = 5; i >= 0; --i) {
      const u128 t = remainder << 64 | w[i];
      w[i] = static_cast<u64>(t / divisor);
      remainder = t % divisor;
    }
  }
};

constexpr power_of_ten make_power(int k) {
  wide ten_k;
  ten_k.w[0] = 1;
  for (int i = 0; i < (k < 0 ? -k : k); ++i) ten_k.multiply(10);
  const int bits = ten_k.bit_length();
  if (k >= 0) {  // 10^38 < 2^127: held exactly
    const int shift = 128 - bits;
    return {(u128{ten_k.w[1]} << 64 | ten_k.w[0]) << shift, -shift, true};
  }
  // floor(2^(127 + bits) / 10^-k), which lies in [2^127, 2^128) as 2^(bits - 1) < 10^-k < 2^bits.
  wide v;
  const int numerator_bits = 127 + bits;
  v.w[numerator_bits / 64] = u64{1} << (numerator_bits % 64);
  for (int i = 0; i < -k; ++i) v.divide(10);
  return {u128{v.w[1]} << 64 | v.w[0], -numerator_bits, false};
}

constexpr std::array<power_of_ten, max_k - min_k + 1> powers_of_ten = [] {
  std::array<power_of_ten, max_k - min_k + 1> table{};
  for (int k = min_k; k <= max_k; ++k) table[static_cast<std::size_t>(k - min_k)] = make_power(k);
  return table;
}();

static_assert(powers_of_ten[0 - min_k].significand == u128{1} << 127);
static_assert(powers_of_ten[0 - min_k].exponent == -127);

// Returns the bits [offset, offset + 64) of x.
u64 bits_at(const u64 (&x)[4], int offset) noexcept {
  const int limb = offset / 64;
  const int shift = offset % 64;
  u64 bits = x[limb] >> shift;
  if (shift != 0 && limb + 1 < 4) bits |= x[limb + 1] << (64 - shift);
  return bits;
}

// Whether the bits below offset in x are all zero.
bool zero_below(const u64 (&x)[4], int offset) noexcept {
  const int limb = offset / 64;
  const int shift = offset % 64;
  for (int i = 0; i < limb; ++i) {
    if (x[i] != 0) return false;
  }
  return shift == 0 || (x[limb] << (64 - shift)) == 0;
}

// Rounds x x 2^exponent to nearest, ties to even, at `precision` bits; requires x >= 2^64.
binary round_wide(const u64 (&x)[4], int exponent, int precision) noexcept {
  int length = 0;
  for (int i = 3; i >= 0; --i) {
    if (x[i] != 0) {
      length = 64 * i + 64 - __builtin_clzll(x[i]);
      break;
    }
  }
  assert(length > 64);
  const int drop = length - precision;
  u64 significand = bits_at(x, drop) & ((u64{1} << precision) - 1);
  const bool half = (bits_at(x, drop - 1) & 1) != 0;
  if (half && ((significand & 1) != 0 || !zero_below(x, drop - 1))) {
    if (++significand == u64{1} << precision) {
      significand >>= 1;
      return {significand, exponent + drop + 1};
    }
  }
  return {significand, exponent + drop};
}

// a x b as four limbs.
void multiply(u128 a, u128 b, u64 (&out)[4]) noexcept {
  const u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
  const u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
  const u128 p00 = u128{a0} * b0, p01 = u128{a0} * b1, p10 = u128{a1} * b0, p11 = u128{a1} * b1;
  const u128 middle = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
  out[0] = static_cast<u64>(p00);
  out[1] = static_cast<u64>(middle);
  const u128 upper = (middle >> 64) + (p01 >> 64) + (p10 >> 64) + static_cast<u64>(p11);
  out[2] = static_cast<u64>(upper);
  out[3] = static_cast<u64>(upper >> 64) + static_cast<u64>(p11 >> 64);
}

// Rounds the number exactly from every digit of its mantissa.
binary round_exactly(const decimal& d, int precision) noexcept {
#if MSBIN_TEXT_OWN_EXACT
  return round_exact(d, precision);
#else
  mpz_t numerator, denominator, quotient;
  mpz_inits(numerator, denominator, quotient, nullptr);
  std::int64_t fraction_digits = 0;
  bool in_fraction = false;
  u64 chunk = 0;
  u64 chunk_scale = 1;
  for (const char* p = d.mantissa_first; p != d.mantissa_last; ++p) {
    if (*p == '.') {
      in_fraction = true;
      continue;
    }
    chunk = chunk * 10 + static_cast<u64>(*p - '0');
    chunk_scale *= 10;
    if (in_fraction) ++fraction_digits;
    if (chunk_scale == 10'000'000'000'000'000'000u) {
      mpz_mul_ui(numerator, numerator, chunk_scale);
      mpz_add_ui(numerator, numerator, chunk);
      chunk = 0;
      chunk_scale = 1;
    }
  }
  mpz_mul_ui(numerator, numerator, chunk_scale);
  mpz_add_ui(numerator, numerator, chunk);
  // The caller has bounded the magnitude, so this exponent is a small multiple of the text's
  // length.
  const std::int64_t k = d.written_exponent - fraction_digits;
  mpz_set_ui(denominator, 1);
  if (k >= 0) {
    mpz_ui_pow_ui(quotient, 10, static_cast<unsigned long>(k));
    mpz_mul(numerator, numerator, quotient);
  } else {
    mpz_ui_pow_ui(denominator, 10, static_cast<unsigned long>(-k));
  }
  // Scale by 2^s so that the quotient has precision + 2 or precision + 3 bits: a round bit and
  // at least one more, with the remainder as a sticky bit.
  const auto numerator_bits = static_cast<std::int64_t>(mpz_sizeinbase(numerator, 2));
  const auto denominator_bits = static_cast<std::int64_t>(mpz_sizeinbase(denominator, 2));
  const std::int64_t s = precision + 2 - (numerator_bits - denominator_bits);
  if (s > 0) {
    mpz_mul_2exp(numerator, numerator, static_cast<mp_bitcnt_t>(s));
  } else {
    mpz_mul_2exp(denominator, denominator, static_cast<mp_bitcnt_t>(-s));
  }
  mpz_tdiv_qr(quotient, numerator, numerator, denominator);
  const bool remainder_zero = mpz_sgn(numerator) == 0;
  const u64 q = mpz_get_ui(quotient);
  mpz_clears(numerator, denominator, quotient, nullptr);

  const int length = 64 - __builtin_clzll(q);
  const int drop = length - precision;
  assert(drop == 2 || drop == 3);
  u64 significand = q >> drop;
  const bool half = ((q >> (drop - 1)) & 1) != 0;
  const bool sticky = !remainder_zero || (q & ((u64{1} << (drop - 1)) - 1)) != 0;
  int exponent = static_cast<int>(drop - s);
  if (half && (sticky || (significand & 1) != 0)) {
    if (++significand == u64{1} << precision) {
      significand >>= 1;
      ++exponent;
    }
  }
  return {significand, exponent};
#endif
}

}  // namespace

bool round_decimal(const decimal& d, int precision, binary& out) noexcept {
  assert(precision >= 1 && precision <= 56 && !d.zero && !d.special);
  const std::int64_t n = d.digit_count;
  const std::int64_t k = d.exponent;
  // The value is at least 10^(n - 1 + k) and below 10^(n + k).
  if (n - 1 + k >= 39 || n + k <= -39) return false;
  assert(k >= min_k && k <= max_k);  // as 1 <= n <= 19
  const power_of_ten& power = powers_of_ten[static_cast<std::size_t>(k - min_k)];
  const int shift = __builtin_clzll(d.digits);
  u64 low[4];
  multiply(u128{d.digits << shift}, power.significand, low);
  const int exponent = power.exponent - shift;
  if (!d.truncated) {
    // low is in [2^190, 2^192): its top limb holds the significand, the round bit and at least
    // 6 bits more. With every digit held, the value lies in [low, low + 2^64), so unless the
    // bits from 2^64 up to the round bit sit just below or just above the midpoint, the
    // rounding of low is the rounding of the value.
    const u64 top = low[2];
    const int below = 64 - __builtin_clzll(top) - precision;  // bits of top under the significand
    u64 significand = top >> below;
    const bool half = ((top >> (below - 1)) & 1) != 0;
    const u64 rest_mask = (u64{1} << (below - 1)) - 1;
    const u64 rest = top & rest_mask;
    bool up = half;
    if (power.exact) {
      // low is the value: a tie when nothing below the round bit is set.
      if (half && rest == 0 && low[1] == 0 && low[0] == 0) up = (significand & 1) != 0;
    } else if (half ? rest == 0 && low[1] == 0 : rest == rest_mask && low[1] == ~u64{0}) {
      out = round_exactly(d, precision);
      return true;
    }
    int e = exponent + 128 + below;
    if (up && ++significand == u64{1} << precision) {
      significand >>= 1;
      ++e;
    }
    out = {significand, e};
    return true;
  }
  // Digits were dropped: the value lies in [low, high], as far apart as the 19 digits are
  // precise, so both ends are rounded and compared.
  const binary low_rounded = round_wide(low, exponent, precision);
  u64 high[4];
  multiply((u128{d.digits} + 1) << shift, power.significand + (power.exact ? 0 : 1), high);
  const binary high_rounded = round_wide(high, exponent, precision);
  if (high_rounded.significand == low_rounded.significand &&
      high_rounded.exponent == low_rounded.exponent) {
    out = low_rounded;
    return true;
  }
  out = round_exactly(d, precision);
  return true;
}

// 10^k for 0 <= k <= 22, every one exact in a double (5^22 < 2^53).
constexpr auto exact_powers_of_ten = powers_of_ten_table<double, 23>();

bool round_decimal_24_fast(const decimal& d, binary& out) noexcept {
  // Needs double arithmetic without excess precision (not x87), in the default rounding mode.
#if FLT_EVAL_METHOD == 0
  static_assert(std::numeric_limits<double>::is_iec559);
  constexpr int max_exact_k = 22;
  constexpr u64 max_exact_digits = u64{1} << 53;
  const std::int64_t k = d.exponent;
  if (d.truncated || d.digits > max_exact_digits || k < -max_exact_k || k > max_exact_k)
    return false;
  // Both operands are exact, so the one operation rounds the value correctly to 53 bits. Both
  // are computed and one is taken, for a branch on the sign of k, which prices and integers
  // mixed make unpredictable.
  const double power = exact_powers_of_ten[static_cast<std::size_t>(k < 0 ? -k : k)];
  const double x = static_cast<double>(d.digits);
  const auto quotient = std::bit_cast<u64>(x / power);
  const auto product = std::bit_cast<u64>(x * power);
  const u64 take_quotient = u64{0} - static_cast<u64>(k < 0);  // all ones or none
  const u64 bits = (quotient & take_quotient) | (product & ~take_quotient);
  constexpr int fraction_bits = 52;
  constexpr int dropped = fraction_bits - 23;  // double bits below a 24-bit significand
  constexpr u64 half = u64{1} << (dropped - 1);
  const u64 low = bits & ((u64{1} << dropped) - 1);
  // On a 24-bit midpoint the double may have been rounded onto it from either side.
  if (low == half) return false;
  u64 significand = ((bits & ((u64{1} << fraction_bits) - 1)) | u64{1} << fraction_bits) >> dropped;
  // value = significand x 2^exponent before rounding up.
  constexpr int double_bias = 1023;
  int exponent = static_cast<int>(bits >> fraction_bits) - double_bias - 23;
  // Without branches: which way a value rounds is as good as random.
  significand += low > half ? 1 : 0;
  const int carry = static_cast<int>(significand >> 24);
  significand >>= carry;
  exponent += carry;
  // The top bit of the result is 2^(exponent + 23); MBF singles span 2^-128 to 2^126.
  constexpr int lowest_top = -127;
  constexpr int highest_top = 125;
  if (exponent + 23 < lowest_top || exponent + 23 > highest_top) return false;
  out = {significand, exponent};
  return true;
#else
  (void)d;
  (void)out;
  return false;
#endif
}

}  // namespace msbin::detail

namespace msbin::detail {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether [first, last) spells name (lower case) in any case.
bool spells(const char* first, const char* last, const char* name) noexcept {
  for (; first != last; ++first, ++name) {
    if (*name == '\0') return false;
    const char c = *first >= 'A' && *first <= 'Z' ? static_cast<char>(*first - 'A' + 'a') : *first;
    if (c != *name) return false;
  }
  return *name == '\0';
}

}  // namespace

bool scan_decimal(const char* first, const char* last, decimal& out) noexcept {
  decimal d;
  const char* p = first;
  if (p != last && (*p == '+' || *p == '-')) {
    d.negative = *p == '-';
    ++p;
  }
  if (p != last && !is_digit(*p) && *p != '.' &&
      (spells(p, last, "inf") || spells(p, last, "infinity") || spells(p, last, "nan"))) {
    d.special = true;
    d.name_is_nan = spells(p, last, "nan");
    out = d;
    return true;
  }
  d.mantissa_first = p;
  const char* const mantissa = p;
  bool significant = false;
  // Leading zeros are no significant digits; each digit taken into d.digits from the fraction,
  // and each integer digit dropped past the 19th, moves the decimal exponent.
  const auto take = [&d](char c) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (d.digit_count < 19) {
      d.digits = d.digits * 10 + digit;
      ++d.digit_count;
      return true;
    }
    if (digit != 0) d.truncated = true;
    return false;
  };
  while (p != last && *p == '0') ++p;
  for (; p != last && is_digit(*p); ++p) {
    significant = true;
    if (!take(*p)) ++d.exponent;
  }
  bool any_digit = p != mantissa;
  if (p != last && *p == '.') {
    const char* const fraction = ++p;
    if (!significant) {
      while (p != last && *p == '0') ++p;
      d.exponent -= p - fraction;
    }
    for (; p != last && is_digit(*p); ++p) {
      significant = true;
      if (take(*p)) --d.exponent;
    }
    any_digit = any_digit || p != fraction;
  }
  if (!any_digit) return false;
  d.mantissa_last = p;
  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative_exponent = false;
    if (p != last && (*p == '+' || *p == '-')) {
      negative_exponent = *p == '-';
      ++p;
    }
    if (p == last || !is_digit(*p)) return false;
    // Saturates far beyond any exponent a text of realistic length can bring back into range.
    constexpr std::int64_t saturated = 1'000'000'000'000'000;
    std::int64_t e = 0;
    for (; p != last && is_digit(*p); ++p) {
      if (e < saturated) e = e * 10 + (*p - '0');
    }
    d.written_exponent = negative_exponent ? -e : e;
    d.exponent += d.written_exponent;
  }
  if (p != last) return false;
  d.zero = !significant;
  out = d;
  return true;
}

}  // namespace msbin::detail
