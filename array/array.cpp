#include "msbin/array.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Each direction is one branch-free function on a 32- or 64-bit word, applied by a plain loop
// that loads and stores through std::memcpy. Compilers vectorise that loop at the baseline
// instruction set, and the memcpy makes the loop indifferent to alignment. Every condition is
// computed as a 0 or 1 bit by integer arithmetic and turned into a mask, so no element takes a
// branch of its own; the reference for every element is the matching function of msbin.h.

static_assert(std::endian::native == std::endian::little,
              "the kernels read the little-endian storage order as native words");

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Returns all ones for bit 1 and zero for bit 0; requires bit to be 0 or 1.
template <class Word>
constexpr Word mask_of(Word bit) {
  return Word{0} - bit;
}

// Returns 1 when value >= limit, else 0; requires value < 2^width and 0 < limit <= 2^width.
template <int width, class Word>
constexpr Word at_least(Word value, Word limit) {
  return (value + ((Word{1} << width) - limit)) >> width;
}

// MBF single to IEEE single, as _fmsbintoieee. Exponent bytes 3 to 255 re-bias by 2; bytes 1
// and 2 become subnormals, the significand shifted right by 3 - E; byte 0 gives +0.0.
struct mbf4_to_ieee4_kernel {
  using word = u32;
  static word convert(word mbf, word& flagged) {
    const word exponent = mbf >> 24;
    const word sign = (mbf << 8) & 0x80000000u;
    const word fraction = mbf & 0x007FFFFFu;
    // (mbf >> 1) holds E in bits 30-23; subtracting 2 << 23 there cannot borrow from below.
    const word normal = sign | (((mbf >> 1) - 0x01000000u) & 0x7F800000u) | fraction;
    const word significand = fraction | 0x00800000u;
    const word exponent_2 = at_least<8>(exponent, word{2}) ^ at_least<8>(exponent, word{3});
    const word exponent_1 = at_least<8>(exponent, word{1}) ^ at_least<8>(exponent, word{2});
    flagged = 0;
    return (normal & mask_of(at_least<8>(exponent, word{3}))) |
           ((sign | significand >> 1) & mask_of(exponent_2)) |
           ((sign | significand >> 2) & mask_of(exponent_1));
  }
};

// IEEE single to MBF single, as _fieeetomsbin, except that a refused value becomes an MBF zero
// that keeps its sign where _fieeetomsbin leaves the destination alone.
struct ieee4_to_mbf4_kernel {
  using word = u32;
  static word convert(word ieee, word& flagged) {
    const word field = (ieee >> 23) & 0xFFu;
    const word sign = (ieee >> 8) & 0x00800000u;
    const word fraction = ieee & 0x007FFFFFu;
    const word field_nonzero = at_least<8>(field, word{1});
    const word too_large = at_least<8>(field, word{0xFE});
    const word normal_bit = field_nonzero ^ too_large;
    const word normal = ((field + 2) << 24) | sign | fraction;
    // Exponent field 0: a subnormal F x 2^-149 with F >= 2^22 is 1.f x 2^-127 (MBF exponent
    // byte 2), with 2^21 <= F < 2^22 it is 1.f x 2^-128 (byte 1); smaller ones are refused.
    const word subnormal_bit = field_nonzero ^ 1u;
    const word top_set = fraction >> 22;
    const word at_least_2_21 = at_least<23>(fraction, word{1} << 21);
    const word exponent_2 = subnormal_bit & top_set;
    const word exponent_1 = subnormal_bit & at_least_2_21 & (top_set ^ 1u);
    const word tiny = subnormal_bit & at_least<23>(fraction, word{1}) & (at_least_2_21 ^ 1u);
    const word refused = too_large | tiny;
    flagged = refused;
    return (normal & mask_of(normal_bit)) |
           ((0x02000000u | sign | ((fraction << 1) & 0x007FFFFFu)) & mask_of(exponent_2)) |
           ((0x01000000u | sign | ((fraction << 2) & 0x007FFFFFu)) & mask_of(exponent_1)) |
           (sign & mask_of(refused));
  }
};

// MBF double to IEEE double, as _dmsbintoieee: the exponent re-biases by 894 and the 55
// fraction bits lose their lowest three, which are flagged when any is set.
struct mbf8_to_ieee8_kernel {
  using word = u64;
  static word convert(word mbf, word& flagged) {
    const word exponent = mbf >> 56;
    const word nonzero = at_least<8>(exponent, word{1});
    const word sign = (mbf << 8) & 0x8000000000000000u;
    const word fraction = (mbf & 0x007FFFFFFFFFFFFFu) >> 3;
    flagged = at_least<3>(mbf & 7u, word{1}) & nonzero;
    return (sign | ((exponent + 894) << 52) | fraction) & mask_of(nonzero);
  }
};

// IEEE double to MBF double, as _dieeetomsbin: exponent fields 895 to 1149 re-bias by 894 and
// the 52 fraction bits move three up; every other value but +0.0 is refused and becomes the
// MBF zero that keeps its sign.
struct ieee8_to_mbf8_kernel {
  using word = u64;
  static word convert(word ieee, word& flagged) {
    const word field = (ieee >> 52) & 0x7FFu;
    const word sign = (ieee >> 8) & 0x0080000000000000u;
    const word fraction = ieee & 0x000FFFFFFFFFFFFFu;
    // field - 895 lies in 0..254 exactly when neither it nor 254 minus it is negative.
    const word offset = field - 895;
    const word in_range = ((offset | (254 - offset)) >> 63) ^ 1u;
    const word nonzero = (ieee | (0 - ieee)) >> 63;
    flagged = nonzero & (in_range ^ 1u);
    return sign | ((((field - 894) << 56) | (fraction << 3)) & mask_of(in_range));
  }
};

// Converts n values from src to dest and returns how many were flagged; requires src and
// dest to be equal or not to overlap, and n < 2^32 when values can be flagged.
template <class Kernel>
typename Kernel::word convert_run(const unsigned char* src, unsigned char* dest, std::size_t n) {
  using word = typename Kernel::word;
  word flagged = 0;
  for (std::size_t i = 0; i < n; ++i) {
    word in;
    std::memcpy(&in, src + i * sizeof(word), sizeof in);
    word flag;
    const word out = Kernel::convert(in, flag);
    std::memcpy(dest + i * sizeof(word), &out, sizeof out);
    flagged += flag;
  }
  return flagged;
}

// Returns the index of the first flagged value among n at src; requires one to be flagged.
template <class Kernel>
std::size_t first_flagged(const unsigned char* src, std::size_t n) {
  using word = typename Kernel::word;
  for (std::size_t i = 0; i < n; ++i) {
    word in;
    std::memcpy(&in, src + i * sizeof(word), sizeof in);
    word flag;
    Kernel::convert(in, flag);
    if (flag != 0) return i;
  }
  return n;
}

// Values per block. The first flagged value is looked up in the block where the count first
// rises, while that block is still in the L1 cache.
constexpr std::size_t block_values = 1024;

template <class Kernel>
msbin_array_result convert_counted(const void* src, void* dest, std::size_t count) {
  constexpr std::size_t size = sizeof(typename Kernel::word);
  const auto* from = static_cast<const unsigned char*>(src);
  auto* to = static_cast<unsigned char*>(dest);
  msbin_array_result result{0, count};
  // In place the source of a block is gone once it is converted; until the first flagged
  // value is found, each block is converted from a copy that can be searched afterwards.
  unsigned char saved[block_values * size];
  for (std::size_t start = 0; start < count; start += block_values) {
    const std::size_t n = std::min(block_values, count - start);
    const unsigned char* block = from + start * size;
    unsigned char* out = to + start * size;
    if (result.count == 0 && block == out) {
      std::memcpy(saved, block, n * size);
      block = saved;
    }
    const auto flagged = convert_run<Kernel>(block, out, n);
    if (flagged != 0) {
      if (result.count == 0) result.first = start + first_flagged<Kernel>(block, n);
      result.count += static_cast<std::size_t>(flagged);
    }
  }
  return result;
}

}  // namespace

extern "C" void msbin_mbf4_to_ieee4(const void* src, float* dest, std::size_t count) {
  // Nothing is flagged in this direction, so the count may be any size.
  convert_run<mbf4_to_ieee4_kernel>(static_cast<const unsigned char*>(src),
                                    reinterpret_cast<unsigned char*>(dest), count);
}

extern "C" msbin_array_result msbin_ieee4_to_mbf4(const float* src, void* dest, std::size_t count) {
  return convert_counted<ieee4_to_mbf4_kernel>(src, dest, count);
}

extern "C" msbin_array_result msbin_mbf8_to_ieee8(const void* src, double* dest,
                                                  std::size_t count) {
  return convert_counted<mbf8_to_ieee8_kernel>(src, dest, count);
}

extern "C" msbin_array_result msbin_ieee8_to_mbf8(const double* src, void* dest,
                                                  std::size_t count) {
  return convert_counted<ieee8_to_mbf8_kernel>(src, dest, count);
}
