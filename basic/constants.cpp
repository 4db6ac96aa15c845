// Numeric constants printed as GW-BASIC's LIST prints them.
//
// The value comes from the project's conversion functions; the digits from exact integer
// arithmetic (GMP), as the interpreter's decisions depend on bits far below what a double holds.
// The interpreter scales a number down by powers of ten with a factor of one tenth cut to
// precision + 8 bits, and the slight excess of that factor is part of the rule: without it, a
// value just below a rounding boundary of the last digit lists one unit off.
#include <gmpxx.h>

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "msbin/basic/listing.hpp"
#include "msbin/detail/scalar.hpp"

namespace msbin::basic {
namespace {

// |value| = significand x 2^exponent, the significand of exactly `precision` bits.
struct exact_value {
  bool zero = true;
  bool negative = false;
  std::uint64_t significand = 0;
  int exponent = 0;
};

template <std::size_t size>
std::uint64_t stored_integer(const unsigned char (&bytes)[size]) {
  std::uint64_t v = 0;
  for (std::size_t i = size; i-- > 0;) v = v << 8 | bytes[i];
  return v;
}

// Splits an IEEE value into significand and exponent at `precision` bits and adds the low bits
// that the MBF-to-IEEE conversion dropped. Converting the IEEE value back is exact and gives the
// stored bytes with those bits cleared, and the stored bytes, read as one little-endian integer,
// keep the fraction's lowest bits at the bottom: the difference of the two integers is the
// dropped bits.
template <std::size_t size>
exact_value split(double value, const unsigned char (&stored)[size],
                  const unsigned char (&back)[size], int precision) {
  exact_value v;
  if (value == 0) return v;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);
  v.zero = false;
  v.negative = std::signbit(value);
  v.significand = static_cast<std::uint64_t>(std::ldexp(fraction, precision)) +
                  (stored_integer(stored) - stored_integer(back));
  v.exponent = exponent - precision;
  assert(v.significand >> (precision - 1) == 1);
  return v;
}

// The exact value of stored bytes, `precision` bits wide, through the scalar conversions.
template <typename Float, int precision>
exact_value decode(std::span<const unsigned char, sizeof(Float)> mbf) {
  constexpr std::size_t size = sizeof(Float);
  unsigned char stored[size];
  std::memcpy(stored, mbf.data(), size);
  Float source;
  std::memcpy(&source, stored, size);
  Float value;
  msbin::detail::to_ieee(&source, &value);
  Float again = 0;
  unsigned char back[size] = {};
  if (value != 0 && msbin::detail::to_mbf(&value, &again) == 0) std::memcpy(back, &again, size);
  return split(value, stored, back, precision);
}

mpz_class power(unsigned long base, long exponent) {
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), base, static_cast<unsigned long>(exponent));
  return p;
}

mpz_class shifted(const mpz_class& x, long bits) {
  mpz_class r;
  mpz_mul_2exp(r.get_mpz_t(), x.get_mpz_t(), static_cast<mp_bitcnt_t>(bits));
  return r;
}

long bit_length(const mpz_class& x) { return static_cast<long>(mpz_sizeinbase(x.get_mpz_t(), 2)); }

// The sign of num / den - 10^x.
int compare_power_of_ten(const mpz_class& num, const mpz_class& den, long x) {
  return x >= 0 ? cmp(num, power(10, x) * den) : cmp(num * power(10, -x), den);
}

struct precision {
  int digits;  // significant decimal digits listed: 7 or 16
  int bits;    // of the significand: 24 or 56
  bool single;
};

constexpr precision single_precision{7, 24, true};
constexpr precision double_precision{16, 56, false};

std::string format(const exact_value& v, const precision& p) {
  if (v.zero) return p.single ? "0!" : "0#";
  const long n = p.digits;
  const long guard_bits = p.bits + 8;
  // The value as a fraction num / den.
  // In two halves: unsigned long, GMP's widest integer, has 32 bits on Windows.
  const mpz_class significand =
      shifted(mpz_class(static_cast<unsigned long>(v.significand >> 32)), 32) +
      mpz_class(static_cast<unsigned long>(v.significand & 0xFFFFFFFFu));
  const mpz_class num = v.exponent >= 0 ? shifted(significand, v.exponent) : significand;
  const mpz_class den = v.exponent >= 0 ? mpz_class(1) : shifted(mpz_class(1), -v.exponent);

  // The decimal exponent x, with 10^x <= value < 10^(x + 1): estimated, then made exact.
  long x = static_cast<long>(
      std::floor(std::log10(static_cast<double>(v.significand)) + v.exponent * std::log10(2.0)));
  while (compare_power_of_ten(num, den, x) < 0) --x;
  while (compare_power_of_ten(num, den, x + 1) >= 0) ++x;

  // w = scaled / scale: value x 10^k, where a factor of 1/10 is (1/10)(1 - 2^-guard_bits).
  const long k = n - 1 - x;
  mpz_class scaled = num;
  mpz_class scale = den;
  if (k >= 0) {
    scaled *= power(10, k);
  } else {
    const mpz_class tenth_excess = shifted(mpz_class(1), guard_bits) - 1;
    for (long i = 0; i < -k; ++i) scaled *= tenth_excess;
    scale = shifted(scale * power(10, -k), guard_bits * -k);
  }

  std::string digits;
  const bool rounds_to_power = p.single && (k < 0 ? scaled >= (power(10, 7) - 1) * scale
                                                  : 8 * scaled >= (8 * power(10, 7) - 5) * scale);
  if (rounds_to_power) {
    // A single this close below a power of ten lists as that power.
    digits = "1";
    ++x;
  } else {
    // Round w to p.bits significant bits, a tie going up, then to an integer, a half going up.
    long b = bit_length(scaled) - bit_length(scale);  // 2^(b-1) < w < 2^(b+1)
    if ((b >= 0 ? cmp(scaled, shifted(scale, b)) : cmp(shifted(scaled, -b), scale)) < 0) --b;
    const long up = p.bits - 1 - b;
    const mpz_class top = up >= 0 ? shifted(scaled, up) : scaled;
    const mpz_class bottom = up >= 0 ? scale : shifted(scale, -up);
    mpz_class t, r;
    mpz_tdiv_qr(t.get_mpz_t(), r.get_mpz_t(), top.get_mpz_t(), bottom.get_mpz_t());
    if (2 * r >= bottom) ++t;
    mpz_class q;
    if (up <= 0) {
      q = shifted(t, -up);
    } else {
      q = t + shifted(mpz_class(1), up - 1);
      mpz_fdiv_q_2exp(q.get_mpz_t(), q.get_mpz_t(), static_cast<mp_bitcnt_t>(up));
    }
    if (q >= power(10, n)) {
      q = power(10, n - 1);
      ++x;
    }
    digits = q.get_str();
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  }

  const auto d = static_cast<long>(digits.size());
  std::string text = v.negative ? "-" : "";
  if (x >= 0 && x <= n - 1) {
    if (d <= x + 1) {
      text += digits + std::string(static_cast<std::size_t>(x + 1 - d), '0');
      text += p.single ? "!" : "#";
    } else {
      text += digits.substr(0, static_cast<std::size_t>(x + 1)) + "." +
              digits.substr(static_cast<std::size_t>(x + 1));
      if (!p.single) text += '#';
    }
  } else if (x < 0 && -x - 1 + d <= n) {
    text += "." + std::string(static_cast<std::size_t>(-x - 1), '0') + digits;
    if (!p.single) text += '#';
  } else {
    text += digits.substr(0, 1);
    if (d > 1) text += "." + digits.substr(1);
    text += p.single ? 'E' : 'D';
    text += x < 0 ? '-' : '+';
    const std::string magnitude = std::to_string(x < 0 ? -x : x);
    if (magnitude.size() < 2) text += '0';
    text += magnitude;
  }
  return text;
}

}  // namespace

std::string single_constant(std::span<const unsigned char, 4> mbf) {
  return format(decode<float, 24>(mbf), single_precision);
}

std::string double_constant(std::span<const unsigned char, 8> mbf) {
  return format(decode<double, 56>(mbf), double_precision);
}

}  // namespace msbin::basic
