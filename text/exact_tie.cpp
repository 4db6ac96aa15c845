// Exact rounding of decimal text with plain big integers: the library's own replacement for the
// GMP path, for platforms without GMP.
//
// The value N x 10^k becomes a fraction num / den of integers, scaled by a power of two so that
// the quotient has precision + 2 or + 3 bits; long division, one bit at a time, gives the
// quotient and whether a remainder is left, which settles rounding exactly. Beyond 800
// significant digits the rest of the mantissa only counts as nonzero or not: every midpoint
// between two neighbouring results (at most 56 bits, down to 2^-1075) has fewer significant
// digits, so none lies between the cut text and the whole one.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "own.hpp"

namespace msbin::detail {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr int max_significant_digits = 800;

// An unsigned integer, 32-bit limbs least significant first, without leading zero limbs.
class big {
 public:
  explicit big(u32 value = 0) {
    if (value != 0) limbs_.push_back(value);
  }

  void multiply_add(u32 factor, u32 addend) {
    u64 carry = addend;
    for (u32& limb : limbs_) {
      const u64 t = u64{limb} * factor + carry;
      limb = static_cast<u32>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<u32>(carry));
  }

  void multiply_by_power_of_ten(std::int64_t exponent) {
    for (; exponent >= 9; exponent -= 9) multiply_add(1'000'000'000, 0);
    u32 rest = 1;
    for (; exponent > 0; --exponent) rest *= 10;
    multiply_add(rest, 0);
  }

  void shift_left(std::int64_t bits) {
    if (limbs_.empty() || bits == 0) return;
    const auto whole = static_cast<std::size_t>(bits / 32);
    const auto part = static_cast<int>(bits % 32);
    if (part != 0) {
      u32 carry = 0;
      for (u32& limb : limbs_) {
        const u32 next = limb >> (32 - part);
        limb = limb << part | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), whole, 0);
  }

  // Requires the low bit to be zero.
  void halve() {
    assert(limbs_.empty() || (limbs_[0] & 1) == 0);
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      limbs_[i] >>= 1;
      if (i + 1 < limbs_.size()) limbs_[i] |= limbs_[i + 1] << 31;
    }
    trim();
  }

  // Requires *this >= other.
  void subtract(const big& other) {
    u64 borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const u64 b = (i < other.limbs_.size() ? other.limbs_[i] : 0) + borrow;
      const u64 a = limbs_[i];
      limbs_[i] = static_cast<u32>(a - b);
      borrow = a < b ? 1 : 0;
    }
    assert(borrow == 0);
    trim();
  }

  std::int64_t bit_length() const {
    if (limbs_.empty()) return 0;
    return 32 * static_cast<std::int64_t>(limbs_.size()) - __builtin_clz(limbs_.back());
  }

  bool zero() const { return limbs_.empty(); }

  friend bool operator>=(const big& a, const big& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() > b.limbs_.size();
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] > b.limbs_[i];
    }
    return true;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<u32> limbs_;
};

}  // namespace

binary round_exact(const decimal& d, int precision, int min_exponent) {
  assert(precision >= 1 && precision <= 56 && !d.zero && !d.special);
  // The mantissa's significant digits, at most max_significant_digits of them and then a 1 when
  // any digit after them is nonzero, as an integer N with the value N x 10^k.
  big n;
  std::int64_t k = d.written_exponent;
  int taken = 0;
  bool in_fraction = false;
  bool dropped_nonzero = false;
  u32 chunk = 0;
  u32 chunk_scale = 1;
  for (const char* p = d.mantissa_first; p != d.mantissa_last; ++p) {
    if (*p == '.') {
      in_fraction = true;
      continue;
    }
    const auto digit = static_cast<u32>(*p - '0');
    if (taken == 0 && digit == 0) {
      if (in_fraction) --k;
      continue;
    }
    if (taken == max_significant_digits) {
      if (!in_fraction) ++k;
      dropped_nonzero = dropped_nonzero || digit != 0;
      continue;
    }
    ++taken;
    if (in_fraction) --k;
    chunk = chunk * 10 + digit;
    chunk_scale *= 10;
    if (chunk_scale == 1'000'000'000) {
      n.multiply_add(chunk_scale, chunk);
      chunk = 0;
      chunk_scale = 1;
    }
  }
  if (dropped_nonzero) {
    chunk = chunk * 10 + 1;
    chunk_scale *= 10;
    --k;
  }
  n.multiply_add(chunk_scale, chunk);
  assert(!n.zero());

  big numerator = n;
  big denominator(1);
  if (k >= 0) {
    numerator.multiply_by_power_of_ten(k);
  } else {
    denominator.multiply_by_power_of_ten(-k);
  }
  // numerator / denominator x 2^s lies in [2^(precision + 1), 2^(precision + 3)).
  const std::int64_t s = precision + 2 - (numerator.bit_length() - denominator.bit_length());
  if (s > 0) {
    numerator.shift_left(s);
  } else {
    denominator.shift_left(-s);
  }
  constexpr int quotient_bits = 59;  // precision + 3 at most
  denominator.shift_left(quotient_bits - 1);
  u64 q = 0;
  for (int bit = quotient_bits - 1; bit >= 0; --bit) {
    if (numerator >= denominator) {
      numerator.subtract(denominator);
      q |= u64{1} << bit;
    }
    if (bit > 0) denominator.halve();
  }
  const bool remainder_zero = numerator.zero();

  const int length = 64 - __builtin_clzll(q);
  assert(length == precision + 2 || length == precision + 3);
  std::int64_t drop = length - precision;
  if (drop - s < min_exponent) drop = min_exponent + s;
  if (drop > length) return {0, min_exponent};  // below half of 2^min_exponent
  const auto shift = static_cast<int>(drop);
  u64 significand = q >> shift;
  const bool half = ((q >> (shift - 1)) & 1) != 0;
  const bool sticky = !remainder_zero || (q & ((u64{1} << (shift - 1)) - 1)) != 0;
  auto exponent = static_cast<int>(drop - s);
  if (half && (sticky || (significand & 1) != 0)) {
    if (++significand == u64{1} << precision) {
      significand >>= 1;
      ++exponent;
    }
  }
  return {significand, exponent};
}

}  // namespace msbin::detail
