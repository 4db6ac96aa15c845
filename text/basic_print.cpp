// GW-BASIC's number output, from the value's exact bits.
//
// For n significant digits (7 or 16) of a value v = M x 2^e (M of P = 24 or 56 bits) whose
// decimal exponent is x (10^x <= v < 10^(x + 1)), the interpreter scales v to w = v x 10^k,
// k = n - 1 - x, rounds w to P bits (a tie up) and then to an integer q (a half up): q's digits
// are the digits shown. Scaling down (k < 0) multiplies by a tenth cut to P + 8 bits, C =
// floor(2^(P + 11) / 10) / 2^(P + 11), once per power of ten, so w comes out a little small; that
// is what moves the last digit of some values near a rounding boundary, and the rule reproduces
// the interpreter only with it. A single whose scaled w is within 1 (scaling down) or 5/8
// (scaling up) of 10^7 is shown as the next power of ten.
//
// Every step is exact. C's numerator is 4 (2^(P + 8) - 1) / 5, an integer, so w is an integer
// N times a power of two in both directions, and the comparisons are between such products:
// integers of up to 26 limbs, with no division.
#include "msbin/basic_print.hpp"

#include <cassert>
#include <cmath>
#include <cstdint>

#include "msbin/detail/format.hpp"

namespace msbin {
namespace {

using u64 = std::uint64_t;
// GCC and Clang provide 128-bit integers on 64-bit targets; __extension__ marks the use as
// deliberate under -Wpedantic.
__extension__ typedef unsigned __int128 u128;

// An unsigned integer, little-endian limbs. The largest one needed is a double scaled down by
// 23 tenths, 56 + 23 x 64 bits, shifted for a comparison with a threshold: under 1700 bits.
struct big {
  static constexpr int capacity = 28;
  u64 limb[capacity] = {};
  int size = 0;  // limbs in use: limb[size - 1] != 0 unless size == 0

  explicit big(u64 value = 0) {
    if (value != 0) {
      limb[0] = value;
      size = 1;
    }
  }

  void multiply(u64 factor) {
    u128 carry = 0;
    for (int i = 0; i < size; ++i) {
      const u128 t = u128{limb[i]} * factor + carry;
      limb[i] = static_cast<u64>(t);
      carry = t >> 64;
    }
    if (carry != 0) {
      assert(size < capacity);
      limb[size++] = static_cast<u64>(carry);
    }
  }

  int bit_length() const { return size == 0 ? 0 : 64 * size - __builtin_clzll(limb[size - 1]); }

  bool bit(int index) const {
    const int i = index / 64;
    return i < size && (limb[i] >> (index % 64) & 1) != 0;
  }

  // The bits [offset, offset + 64).
  u64 bits_at(int offset) const {
    const int i = offset / 64;
    const int shift = offset % 64;
    u64 bits = i < size ? limb[i] >> shift : 0;
    if (shift != 0 && i + 1 < size) bits |= limb[i + 1] << (64 - shift);
    return bits;
  }

  // This x 2^bits; requires bits >= 0 and a result within the capacity.
  big shifted(int bits) const {
    assert(bits >= 0);
    big r;
    if (size == 0) return r;
    const int limbs = bits / 64;
    const int shift = bits % 64;
    assert(size + limbs + 1 <= capacity);
    for (int i = size - 1; i >= 0; --i) {
      r.limb[i + limbs + 1] |= shift == 0 ? 0 : limb[i] >> (64 - shift);
      r.limb[i + limbs] = limb[i] << shift;
    }
    r.size = size + limbs + 1;
    while (r.size > 0 && r.limb[r.size - 1] == 0) --r.size;
    return r;
  }
};

int compare(const big& a, const big& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (int i = a.size - 1; i >= 0; --i) {
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  }
  return 0;
}

// The sign of a x 2^ea - b x 2^eb.
int compare(const big& a, int ea, const big& b, int eb) {
  return ea >= eb ? compare(a.shifted(ea - eb), b) : compare(a, b.shifted(eb - ea));
}

big power_of_five(int k) {
  big p(1);
  for (int i = 0; i < k; ++i) p.multiply(5);
  return p;
}

// The sign of m x 2^e - 10^y.
int compare_power_of_ten(u64 m, int e, int y) {
  if (y >= 0) return compare(big(m), e, power_of_five(y), y);
  big scaled = power_of_five(-y);  // m x 5^-y x 2^e against 2^y
  scaled.multiply(m);
  return compare(scaled, e, big(1), y);
}

struct precision {
  int digits;  // n: 7 or 16
  int bits;    // P: 24 or 56
  u64 tenth;   // the numerator of C, 4 (2^(P + 8) - 1) / 5: 0xCCCCCCCC or 0xCCCCCCCCCCCCCCCC
  char exponent_letter;
};

constexpr precision single_digits{7, 24, 0xCCCCCCCC, 'E'};
constexpr precision double_digits{16, 56, 0xCCCCCCCCCCCCCCCC, 'D'};

constexpr u64 power_of_ten(int n) {
  u64 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Writes m x 2^e, m of exactly p.bits bits, as BASIC shows it.
char* write_basic(char* out, bool negative, u64 m, int e, const precision& p) {
  const int n = p.digits;
  // x, estimated in floating point and then made exact.
  int x = static_cast<int>(std::floor(std::log10(static_cast<double>(m)) + e * std::log10(2.0)));
  while (compare_power_of_ten(m, e, x) < 0) --x;
  while (compare_power_of_ten(m, e, x + 1) >= 0) ++x;

  // w = n_scaled x 2^s.
  const int k = n - 1 - x;
  big n_scaled(m);
  int s = e;
  if (k >= 0) {
    for (int i = 0; i < k; ++i) n_scaled.multiply(5);
    s += k;
  } else {
    for (int i = 0; i < -k; ++i) n_scaled.multiply(p.tenth);
    s -= (p.bits + 11) * -k;
  }

  u64 q = 0;
  const bool near_power =
      p.digits == 7 && (k < 0 ? compare(n_scaled, s, big(power_of_ten(7) - 1), 0) >= 0
                              : compare(n_scaled, s + 3, big(8 * power_of_ten(7) - 5), 0) >= 0);
  if (near_power) {
    q = 1;
    ++x;
  } else {
    // w to p.bits bits, a tie up, as t x 2^f; then q = floor(t x 2^f + 1/2).
    const int length = n_scaled.bit_length();
    u64 t = 0;
    int f = s;
    if (length > p.bits) {
      const int drop = length - p.bits;
      t = n_scaled.bits_at(drop) & ((u64{1} << p.bits) - 1);
      f += drop;
      if (n_scaled.bit(drop - 1) && ++t == u64{1} << p.bits) {
        t >>= 1;
        ++f;
      }
    } else {
      t = n_scaled.limb[0];
    }
    // w is within a factor of 1 - 2^-26 of [10^(n - 1), 10^n), so q has n or n + 1 digits.
    assert(f < 64 - p.bits && f > -64);
    q = f >= 0 ? t << f : (t + (u64{1} << (-f - 1))) >> -f;
    if (q >= power_of_ten(n)) {
      q = power_of_ten(n - 1);
      ++x;
    }
  }

  char digits[20];
  int d = 0;
  for (u64 r = q; r != 0; r /= 10) digits[d++] = static_cast<char>('0' + r % 10);
  int first_kept = 0;  // digits are in reverse: trailing zeros first
  while (first_kept < d - 1 && digits[first_kept] == '0') ++first_kept;
  const auto digit = [&](int i) { return digits[d - 1 - i]; };  // i counted from the left
  const int count = d - first_kept;

  if (negative) *out++ = '-';
  if (x >= 0 && x <= n - 1) {
    for (int i = 0; i <= x; ++i) *out++ = i < count ? digit(i) : '0';
    if (count > x + 1) {
      *out++ = '.';
      for (int i = x + 1; i < count; ++i) *out++ = digit(i);
    }
  } else if (x < 0 && -x - 1 + count <= n) {
    *out++ = '.';
    for (int i = 0; i < -x - 1; ++i) *out++ = '0';
    for (int i = 0; i < count; ++i) *out++ = digit(i);
  } else {
    *out++ = digit(0);
    if (count > 1) {
      *out++ = '.';
      for (int i = 1; i < count; ++i) *out++ = digit(i);
    }
    *out++ = p.exponent_letter;
    *out++ = x < 0 ? '-' : '+';
    const int magnitude = x < 0 ? -x : x;
    *out++ = static_cast<char>('0' + magnitude / 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
  }
  return out;
}

template <typename Format>
char* format_basic(char* out, typename Format::bits mbf, const precision& p) {
  const auto exponent_byte = static_cast<int>(mbf >> Format::exponent_shift);
  if (exponent_byte == 0) {
    *out++ = '0';
    return out;
  }
  const u64 m = (mbf & Format::fraction_mask) | Format::sign_bit;
  return write_basic(out, (mbf & Format::sign_bit) != 0, m,
                     exponent_byte - Format::exponent_bias - Format::fraction_bits, p);
}

}  // namespace

char* format_basic_mbf4(char* out, std::uint32_t mbf) noexcept {
  return format_basic<detail::mbf4_format>(out, mbf, single_digits);
}

char* format_basic_mbf8(char* out, std::uint64_t mbf) noexcept {
  return format_basic<detail::mbf8_format>(out, mbf, double_digits);
}

}  // namespace msbin
