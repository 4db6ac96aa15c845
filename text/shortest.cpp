// Shortest round-trip decimal for a binary value of up to 56 significant bits.
//
// The value v = m x 2^e2 and the ends of its rounding interval are scaled by a power of ten
// 10^q chosen so that v x 10^q lies in [10^17, 2 x 10^18). At that scale the interval is wider
// than one unit for every precision up to 56 bits, so it holds an integer; the ends and the
// value are computed there exactly (integer floor plus an exactness flag), with a 64 x 192-bit
// product or one 128 / 64-bit division. Then decimal digits are dropped while a multiple of ten
// still lies in the interval, which leaves the fewest significant digits, and the nearest
// integer to the scaled value inside the interval is taken.
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "detail.hpp"

namespace msbin::detail {
namespace {

using u64 = std::uint64_t;
// GCC and Clang provide 128-bit integers on 64-bit targets; __extension__ marks the use as
// deliberate under -Wpedantic.
__extension__ typedef unsigned __int128 u128;

// floor(e x log10(2)); exact for |e| <= 1000, far beyond the +-200 used here.
constexpr int floor_log10_pow2(int e) {
  return static_cast<int>((std::int64_t{e} * 1355718576299610) >> 52);
}

// The scale exponent q runs from -21 (values near 2^127) to 56 (values near 2^-128).
[[maybe_unused]] constexpr int min_q = -21;  // read by an assert only
constexpr int max_q = 56;

struct limbs3 {
  u64 w[3];  // least significant first
};

// 5^q for 0 <= q <= max_q; 5^56 < 2^131 takes three limbs.
constexpr std::array<limbs3, max_q + 1> pow5_table = [] {
  std::array<limbs3, max_q + 1> table{};
  limbs3 p{{1, 0, 0}};
  for (int q = 0; q <= max_q; ++q) {
    table[static_cast<std::size_t>(q)] = p;
    u128 carry = 0;
    for (u64& w : p.w) {
      const u128 t = u128{w} * 5 + carry;
      w = static_cast<u64>(t);
      carry = t >> 64;
    }
  }
  return table;
}();

constexpr u64 pow5_64(int t) {
  u64 p = 1;
  for (int i = 0; i < t; ++i) p *= 5;
  return p;
}

// 5^t for 0 <= t <= 27, the powers that fit 64 bits.
constexpr std::array<u64, 28> pow5_small = [] {
  std::array<u64, 28> table{};
  for (int t = 0; t < 28; ++t) table[static_cast<std::size_t>(t)] = pow5_64(t);
  return table;
}();

struct scaled {
  u64 floor;   // floor(x)
  bool exact;  // x == floor
};

// Returns floor(n x 2^e x 10^q) and whether it is exact; requires min_q <= q <= max_q and a
// result below 2^64.
scaled scale(u64 n, int e, int q) noexcept {
  assert(q >= min_q && q <= max_q);
  const int s = e + q;  // the power of two once 10^q is split into 5^q x 2^q
  if (q >= 0) {
    const limbs3& p = pow5_table[static_cast<std::size_t>(q)];
    u64 r[4];
    u128 t = u128{n} * p.w[0];
    r[0] = static_cast<u64>(t);
    t = u128{n} * p.w[1] + (t >> 64);
    r[1] = static_cast<u64>(t);
    t = u128{n} * p.w[2] + (t >> 64);
    r[2] = static_cast<u64>(t);
    r[3] = static_cast<u64>(t >> 64);
    if (s >= 0) {
      assert(r[1] == 0 && r[2] == 0 && r[3] == 0 && s < 64 && (r[0] << s >> s) == r[0]);
      return {r[0] << s, true};
    }
    const int shift = -s;
    const int limb = shift / 64;
    const int offset = shift % 64;
    assert(limb < 4);
    u64 bits = r[limb] >> offset;
    if (offset != 0 && limb + 1 < 4) bits |= r[limb + 1] << (64 - offset);
    bool exact = offset == 0 || (r[limb] << (64 - offset)) == 0;
    for (int i = 0; i < limb; ++i) exact = exact && r[i] == 0;
    return {bits, exact};
  }
  const u64 d = pow5_small[static_cast<std::size_t>(-q)];
  u128 numerator = 0;
  bool exact = true;
  if (s >= 0) {
    assert(s < 64 + __builtin_clzll(n));
    numerator = u128{n} << s;
  } else {
    numerator = n >> -s;
    exact = (numerator << -s) == n;
  }
  const auto quotient = static_cast<u64>(numerator / d);
  return {quotient, exact && numerator == u128{quotient} * d};
}

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "80818283848586878889909192939495969798990";

constexpr auto powers_of_ten = powers_of_ten_table<u64, 20>();

int count_digits(u64 n) noexcept {
  // 1233 / 4096 is just above log10(2): an estimate of the digit count that is exact or one
  // short.
  const int estimate = ((64 - __builtin_clzll(n | 1)) * 1233) >> 12;
  return estimate + (n >= powers_of_ten[static_cast<std::size_t>(estimate)] ? 1 : 0);
}

// Writes the four decimal digits of value < 10^4 ending just before end.
void write_four(char* end, u64 value) noexcept {
  const auto high = static_cast<std::size_t>(value / 100) * 2;
  const auto low = static_cast<std::size_t>(value % 100) * 2;
  std::memcpy(end - 4, digit_pairs + high, 2);
  std::memcpy(end - 2, digit_pairs + low, 2);
}

// Writes the decimal digits of value ending just before end. Eight digits at a time split
// into independent halves, to keep the divisions off one long dependency chain.
void write_digits(char* end, u64 value) noexcept {
  while (value >= 100'000'000) {
    const u64 eight = value % 100'000'000;
    value /= 100'000'000;
    write_four(end, eight % 10'000);
    write_four(end - 4, eight / 10'000);
    end -= 8;
  }
  while (value >= 100) {
    const auto pair = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    *--end = digit_pairs[pair + 1];
    *--end = digit_pairs[pair];
  }
  if (value >= 10) {
    const auto pair = static_cast<std::size_t>(value) * 2;
    *--end = digit_pairs[pair + 1];
    *--end = digit_pairs[pair];
  } else {
    *--end = static_cast<char>('0' + value);
  }
}

// Writes the integer value, which has `length` digits.
void write_integer(char* out, u128 value, int length) noexcept {
  char* end = out + length;
  while (value > ~u64{0}) {
    *--end = static_cast<char>('0' + static_cast<unsigned>(value % 10));
    value /= 10;
  }
  write_digits(end, static_cast<u64>(value));
}

}  // namespace

char* format_shortest(char* out, bool negative, std::uint64_t significand, int exponent,
                      int precision) noexcept {
  assert(precision >= 1 && precision <= 56);
  assert(significand >> (precision - 1) == 1);
  const u64 m = significand;
  // A significand of 2^(precision - 1) has its lower neighbour at half the usual distance.
  const bool bottom = m == u64{1} << (precision - 1);
  // Ties to even: the ends of the interval round back to m only when m is even.
  const bool even = (m & 1) == 0;
  const int q = 17 - floor_log10_pow2(exponent + precision - 1);
  // The interval ends and twice the value, in units of 2^(exponent - 2).
  const int unit = exponent - 2;
  const scaled lower = scale(4 * m - (bottom ? 1 : 2), unit, q);
  const scaled upper = scale(4 * m + 2, unit, q);
  const scaled twice = scale(8 * m, unit, q);

  // [lo, hi]: the integers at the current scale that round back to m.
  u64 lo = lower.floor + (lower.exact && even ? 0 : 1);
  u64 hi = upper.floor - (upper.exact && !even ? 1 : 0);
  assert(lo <= hi);
  // The value at the current scale is vr, then the digit `last`, then more digits that are all
  // zero when rest_zero. Initially `last` stands for the fraction: 5 when it is at least 1/2.
  u64 vr = twice.floor >> 1;
  unsigned last = (twice.floor & 1) != 0 ? 5 : 0;
  bool rest_zero = twice.exact;
  int removed = 0;
  while (hi / 10 >= (lo + 9) / 10) {
    lo = (lo + 9) / 10;
    hi /= 10;
    rest_zero = rest_zero && last == 0;
    last = static_cast<unsigned>(vr % 10);
    vr /= 10;
    ++removed;
  }
  const bool up = last > 5 || (last == 5 && (!rest_zero || (vr & 1) != 0));
  u64 digits = vr + (up ? 1 : 0);
  // The nearest integer may lie just outside the interval; then its nearest end is the answer.
  if (digits < lo) digits = lo;
  if (digits > hi) digits = hi;
  while (digits % 10 == 0) {
    digits /= 10;
    ++removed;
  }
  if (negative) *out++ = '-';
  return write_decimal(out, digits, removed - q, m, exponent);
}

char* write_hundredths(char* out, std::uint32_t n) noexcept {
  assert(n != 0 && n < 13'107'200);
  const std::uint32_t whole = n / 100;
  const std::uint32_t hundredths = n % 100;
  // The one integer of this range whose scientific form is shorter.
  if (n == 10'000'000) {
    std::memcpy(out, "1e+05", 5);
    return out + 5;
  }
  // Without branches: the magnitudes of prices vary at random, which no predictor follows.
  const int length = 1 + (whole >= 10) + (whole >= 100) + (whole >= 1'000) + (whole >= 10'000) +
                     (whole >= 100'000);
  // The six digits of whole, zero-padded, as bytes 2 to 7 of a little-endian word, its leading
  // zeros then shifted out: one store for the integer part.
  std::uint16_t pairs[4];
  std::memcpy(&pairs[0], "00", 2);
  std::memcpy(&pairs[1], digit_pairs + 2 * (whole / 10'000), 2);
  std::memcpy(&pairs[2], digit_pairs + 2 * (whole / 100 % 100), 2);
  std::memcpy(&pairs[3], digit_pairs + 2 * (whole % 100), 2);
  u64 word = 0;
  std::memcpy(&word, pairs, 8);
  if constexpr (std::endian::native == std::endian::little) {
    word >>= 8 * (8 - length);
  } else {
    word <<= 8 * (8 - length);
  }
  std::memcpy(out, &word, 8);
  out += length;
  if (hundredths == 0) return out;
  out[0] = '.';
  std::memcpy(out + 1, digit_pairs + 2 * hundredths, 2);
  return out + (hundredths % 10 == 0 ? 2 : 3);
}

char* write_decimal(char* out, std::uint64_t digits, int exponent, std::uint64_t m,
                    int e2) noexcept {
  const int n = count_digits(digits);
  const int x = n - 1 + exponent;  // the exponent in scientific notation
  const int magnitude = x < 0 ? -x : x;
  const int scientific_length = n + (n > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
  const int fixed_length = x >= n - 1 ? x + 1 : x >= 0 ? n + 1 : n + 1 - x;
  if (fixed_length <= scientific_length) {
    if (x >= n - 1 && e2 >= 0) {
      // Fixed form beats scientific only below 10^23, so the value fits 128 bits.
      assert(e2 < 128 - 56);
      write_integer(out, u128{m} << e2, fixed_length);
    } else if (x >= n - 1) {
      write_digits(out + n, digits);
      std::memset(out + n, '0', static_cast<std::size_t>(x - (n - 1)));
    } else if (x >= 0) {
      // The fraction's digits from the right, the point, then the integer digits: no move,
      // which compilers make a call to memmove.
      char* end = out + fixed_length;
      for (int i = n - 1 - x; i > 0; --i) {
        *--end = static_cast<char>('0' + digits % 10);
        digits /= 10;
      }
      *--end = '.';
      write_digits(end, digits);
    } else {
      out[0] = '0';
      out[1] = '.';
      std::memset(out + 2, '0', static_cast<std::size_t>(-x - 1));
      write_digits(out + fixed_length, digits);
    }
    return out + fixed_length;
  }
  write_digits(out + n + 1, digits);
  out[0] = out[1];
  char* p = out + 1;
  if (n > 1) {
    *p = '.';
    p += n;
  }
  *p++ = 'e';
  *p++ = x < 0 ? '-' : '+';
  if (magnitude >= 100) {
    *p++ = static_cast<char>('0' + magnitude / 100);
  }
  const auto pair = static_cast<std::size_t>(magnitude % 100) * 2;
  *p++ = digit_pairs[pair];
  *p++ = digit_pairs[pair + 1];
  return p;
}

}  // namespace msbin::detail
