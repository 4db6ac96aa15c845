// The array kernels: the word functions of each direction and the loop that applies them a
// chunk at a time, shared by the copies built for each instruction set. array.cpp builds the
// baseline and x86-64-v3 copies and dispatches; x86_64_v4.cpp builds the x86-64-v4 copy, whose
// loops for three directions are written with AVX-512 intrinsics. Private to the library.
//
// Each direction is a branch-free function on a 32- or 64-bit word, applied by a plain loop
// that loads and stores through std::memcpy. Compilers vectorise that loop at each instruction
// set the library is built for (msbin/detail/clones.hpp), and the memcpy makes the loop
// indifferent to alignment. Every condition becomes a mask, so no element takes a branch of its
// own; the reference for every element is the matching function of msbin.h. The
// single-precision directions first run a shorter kernel over a chunk of 4 KiB that is right
// for all but a few rare exponents, and convert the chunk again only if it held one of those:
// one branch per chunk. A copy chooses how the common kernel runs over a chunk through its
// pass (baseline_pass, or the AVX-512 loops of x86_64_v4.cpp, which give the same bytes and
// flags as the word functions and are proven by the same sweeps).
#ifndef MSBIN_ARRAY_KERNELS_HPP
#define MSBIN_ARRAY_KERNELS_HPP

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "msbin/array.h"
#include "msbin/detail/clones.hpp"
#include "msbin/detail/format.hpp"

static_assert(std::endian::native == std::endian::little,
              "the kernels read the little-endian storage order as native words");

#if defined(__GNUC__)
#define MSBIN_ARRAY_INLINE [[gnu::always_inline]] inline
#else
#define MSBIN_ARRAY_INLINE inline
#endif

namespace msbin::detail::kernels {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

using msbin::detail::ieee4_format;
using msbin::detail::ieee8_format;
using msbin::detail::mbf4_format;
using msbin::detail::mbf8_format;

// The layouts' fields as the kernels use them on whole words.
constexpr int m4_exponent_shift = mbf4_format::exponent_shift;
constexpr u32 m4_exponent_one = u32{1} << m4_exponent_shift;
constexpr u32 m4_fraction = mbf4_format::fraction_mask;
constexpr u32 m4_sign = mbf4_format::sign_bit;
constexpr u32 m4_exponent = mbf4_format::exponent_mask;
constexpr u32 i4_sign = ieee4_format::sign_bit;
constexpr u32 i4_exponent = ieee4_format::exponent_mask;
constexpr int i4_fraction_bits = ieee4_format::fraction_bits;
constexpr u32 i4_hidden = u32{1} << i4_fraction_bits;
constexpr u32 i4_max_field = ieee4_format::max_exponent_field;
constexpr u32 single_offset = msbin::detail::single_exponent_offset;
// The MBF sign bit (bit 23) and the IEEE one (bit 31) lie this far apart.
constexpr int single_sign_distance = 31 - mbf4_format::fraction_bits;
constexpr u32 first_single_field_without_mbf_form = 0x100 - single_offset;

constexpr int m8_exponent_shift = mbf8_format::exponent_shift;
constexpr u64 m8_sign = mbf8_format::sign_bit;
constexpr u64 i8_sign = ieee8_format::sign_bit;
constexpr u64 i8_fraction = ieee8_format::fraction_mask;
constexpr int i8_fraction_bits = ieee8_format::fraction_bits;
constexpr u64 i8_max_field = ieee8_format::max_exponent_field;
constexpr u64 double_offset = msbin::detail::double_exponent_offset;
constexpr int double_sign_distance = 63 - mbf8_format::fraction_bits;
// The MBF double's 55 fraction bits lie this far above the IEEE double's 52.
constexpr int double_fraction_distance = mbf8_format::fraction_bits - i8_fraction_bits;
constexpr u64 dropped_double_bits = (u64{1} << double_fraction_distance) - 1;

// Returns all ones for bit 1 and zero for bit 0; requires bit to be 0 or 1.
template <class Word>
constexpr Word mask_of(Word bit) {
  assert(bit <= 1);
  return Word{0} - bit;
}

// Returns 1 when value >= limit, else 0; requires value < 2^width and 0 < limit <= 2^width.
template <int width, class Word>
constexpr Word at_least(Word value, Word limit) {
  assert(value < (Word{1} << width) && limit > 0 && limit <= (Word{1} << width));
  return (value + ((Word{1} << width) - limit)) >> width;
}

// MBF single to IEEE single, as _fmsbintoieee. Exponent bytes 3 to 255 re-bias by 2; bytes 1
// and 2 become subnormals, the significand shifted right by 3 - E, and are flagged when a bit
// they drop was set; byte 0 gives +0.0.
struct mbf4_to_ieee4_kernel {
  using word = u32;
  // The common kernel is right for every exponent byte but 1 and 2. It keeps the lowest
  // mbf - (1 << 24) of a chunk, which lies below 2 << 24 exactly for those two bytes.
  struct watch {
    word low = ~word{0};
    bool unusual() const { return low < single_offset * m4_exponent_one; }
  };
  MSBIN_ARRAY_INLINE static word common(word mbf, watch& w, word& flagged) {
    w.low = std::min(w.low, mbf - m4_exponent_one);
    const bool zero = (mbf & m4_exponent) == 0;
    // E - 2 in the top byte; the subtraction cannot borrow from the sign and fraction below.
    // Each part is chosen bit by bit from one of two words, a single operation in AVX-512.
    const word t = mbf - single_offset * m4_exponent_one;
    const word exponent_and_fraction = ((t >> 1) & ~m4_fraction) | (mbf & m4_fraction);
    const word ieee =
        (exponent_and_fraction & ~i4_sign) | ((mbf << single_sign_distance) & i4_sign);
    flagged = 0;
    return zero ? 0 : ieee;
  }
  MSBIN_ARRAY_INLINE static word convert(word mbf, word& flagged) {
    const word exponent = mbf >> m4_exponent_shift;
    const word sign = (mbf << single_sign_distance) & i4_sign;
    const word fraction = mbf & m4_fraction;
    // (mbf >> 1) holds E in bits 30-23; subtracting 2 << 23 there cannot borrow from below.
    const word normal =
        sign | (((mbf >> 1) - (single_offset << i4_fraction_bits)) & i4_exponent) | fraction;
    const word significand = fraction | i4_hidden;
    const word exponent_2 = at_least<8>(exponent, word{2}) ^ at_least<8>(exponent, word{3});
    const word exponent_1 = at_least<8>(exponent, word{1}) ^ at_least<8>(exponent, word{2});
    // Exponent byte 2 drops the lowest fraction bit, byte 1 the lowest two.
    flagged = (exponent_2 & mbf & 1u) | (exponent_1 & at_least<2>(mbf & 3u, word{1}));
    return (normal & mask_of(at_least<8>(exponent, word{3}))) |
           ((sign | significand >> 1) & mask_of(exponent_2)) |
           ((sign | significand >> 2) & mask_of(exponent_1));
  }
};

// IEEE single to MBF single, as _fieeetomsbin, except that a refused value becomes an MBF zero
// that keeps its sign where _fieeetomsbin leaves the destination alone.
struct ieee4_to_mbf4_kernel {
  using word = u32;
  // The common kernel is right for both zeros and for exponent fields 1 to 253. On the
  // magnitude shifted up by one, ieee << 1, a chunk holds another value exactly when its
  // lowest magnitude - 1 lies below 1 << 24 - 1 (a subnormal; zero wraps to the top) or its
  // highest magnitude reaches 0xFC << 24 (fields 254 and 255). Those two are the infinities
  // and NaNs that real data holds now and then, and a chunk that has them but no subnormal
  // goes through the refusing kernel, which costs less than twice the common one where the
  // full kernel costs five times as much.
  struct watch {
    word low = ~word{0};
    word high = 0;
    bool unusual() const { return needs_full() || high >= refused_magnitude; }
    bool needs_full() const { return low < m4_exponent_one - 1; }
  };
  static constexpr word refused_magnitude = first_single_field_without_mbf_form
                                            << m4_exponent_shift;
  MSBIN_ARRAY_INLINE static word common(word ieee, watch& w, word& flagged) {
    const word magnitude = ieee << 1;
    w.low = std::min(w.low, magnitude - 1);
    w.high = std::max(w.high, magnitude);
    const word mbf = ((magnitude + single_offset * m4_exponent_one) & m4_exponent) |
                     ((ieee >> single_sign_distance) & m4_sign) | (ieee & m4_fraction);
    flagged = 0;
    return magnitude == 0 ? 0 : mbf;
  }
  // Right for every value but the subnormals.
  MSBIN_ARRAY_INLINE static word refusing(word ieee, word& flagged) {
    const word magnitude = ieee << 1;
    const word sign = (ieee >> single_sign_distance) & m4_sign;
    const bool refused = magnitude >= refused_magnitude;
    const word mbf =
        ((magnitude + single_offset * m4_exponent_one) & m4_exponent) | sign | (ieee & m4_fraction);
    flagged = refused;
    return magnitude == 0 ? 0 : refused ? sign : mbf;
  }
  MSBIN_ARRAY_INLINE static word convert(word ieee, word& flagged) {
    const word field = (ieee >> i4_fraction_bits) & i4_max_field;
    const word sign = (ieee >> single_sign_distance) & m4_sign;
    const word fraction = ieee & m4_fraction;
    const word field_nonzero = at_least<8>(field, word{1});
    const word too_large = at_least<8>(field, first_single_field_without_mbf_form);
    const word normal_bit = field_nonzero ^ too_large;
    const word normal = ((field + single_offset) << m4_exponent_shift) | sign | fraction;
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
           ((2 * m4_exponent_one | sign | ((fraction << 1) & m4_fraction)) & mask_of(exponent_2)) |
           ((m4_exponent_one | sign | ((fraction << 2) & m4_fraction)) & mask_of(exponent_1)) |
           (sign & mask_of(refused));
  }
};

// MBF double to IEEE double, as _dmsbintoieee: the exponent re-biases by 894 and the 55
// fraction bits lose their lowest three, which are flagged when any is set.
struct mbf8_to_ieee8_kernel {
  using word = u64;
  // Every value takes the full kernel.
  struct watch {
    bool unusual() const { return false; }
  };
  MSBIN_ARRAY_INLINE static word common(word mbf, watch&, word& flagged) {
    return convert(mbf, flagged);
  }
  MSBIN_ARRAY_INLINE static word convert(word mbf, word& flagged) {
    const word exponent = mbf >> m8_exponent_shift;
    const word ieee = ((mbf << double_sign_distance) & i8_sign) |
                      ((exponent + double_offset) << i8_fraction_bits) |
                      ((mbf >> double_fraction_distance) & i8_fraction);
    // The comparisons become lane masks and the choice a blend: no branch.
    const bool zero = exponent == 0;
    flagged = ((mbf & dropped_double_bits) != 0) & !zero;
    return zero ? 0 : ieee;
  }
};

// IEEE double to MBF double, as _dieeetomsbin: exponent fields 895 to 1149 re-bias by 894 and
// the 52 fraction bits move three up; every other value but +0.0 is refused and becomes the
// MBF zero that keeps its sign.
struct ieee8_to_mbf8_kernel {
  using word = u64;
  struct watch {
    bool unusual() const { return false; }
  };
  MSBIN_ARRAY_INLINE static word common(word ieee, watch&, word& flagged) {
    return convert(ieee, flagged);
  }
  MSBIN_ARRAY_INLINE static word convert(word ieee, word& flagged) {
    const word field = (ieee >> i8_fraction_bits) & i8_max_field;
    const word sign = (ieee >> double_sign_distance) & m8_sign;
    const word fraction = ieee & i8_fraction;
    // field - 895 lies in 0..254 exactly when the unsigned difference, which wraps below
    // 895, does. Written as compares, the conditions become lane masks, where arithmetic masks
    // left the compiler shifts and negations that it could not fold.
    const bool in_range = field - (double_offset + 1) < 255;
    flagged = ieee != 0 && !in_range;
    const word mbf = sign | ((field - double_offset) << m8_exponent_shift) |
                     (fraction << double_fraction_distance);
    return in_range ? mbf : sign;
  }
};

// Values per chunk: 4 KiB, so that a chunk's input and output stay in the L1 cache
// while a chunk with an unusual value is converted again by the full kernel.
template <class Word>
constexpr std::size_t chunk_values = 4096 / sizeof(Word);

struct chunk_outcome {
  std::size_t flagged;  // values flagged in the chunk
  std::size_t first;    // index of the first of them, if any
};

// Converts n values from src to dest, which must not overlap, with the given kernel, and returns
// the number flagged.
template <class Word, Word (*kernel)(Word, Word&)>
MSBIN_ARRAY_INLINE Word redo(const unsigned char* src, unsigned char* dest, std::size_t n) {
  Word flagged = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Word in;
    std::memcpy(&in, src + i * sizeof(Word), sizeof in);
    Word flag;
    const Word out = kernel(in, flag);
    std::memcpy(dest + i * sizeof(Word), &out, sizeof out);
    flagged += flag;
  }
  return flagged;
}

// The common kernel over n values from src to dest, which must not overlap, value by value
// in a loop that the compiler vectorises; returns the number flagged.
template <class Kernel>
struct baseline_pass {
  using word = typename Kernel::word;
  MSBIN_ARRAY_INLINE static word run(const unsigned char* src, unsigned char* dest, std::size_t n,
                                     typename Kernel::watch& watch) {
    word flagged = 0;
    // Unrolled, the loop hides the latency of the running flag count (5% to 10% in cache).
#pragma GCC unroll 4
    for (std::size_t i = 0; i < n; ++i) {
      word in;
      std::memcpy(&in, src + i * sizeof(word), sizeof in);
      word flag;
      const word out = Kernel::common(in, watch, flag);
      std::memcpy(dest + i * sizeof(word), &out, sizeof out);
      flagged += flag;
    }
    return flagged;
  }
};

// Converts n <= chunk_values values from src to dest, which must not overlap. The common
// kernel converts the chunk; if it met an unusual value, the full kernel (or, where the kernel
// has one, the refusing kernel) converts it again.
// The first flagged value is looked up only when find_first is set.
template <class Kernel, class Pass>
MSBIN_ARRAY_INLINE chunk_outcome convert_chunk(const unsigned char* src, unsigned char* dest,
                                               std::size_t n, bool find_first) {
  using word = typename Kernel::word;
  typename Kernel::watch watch;
  word flagged = Pass::run(src, dest, n, watch);
  if (watch.unusual()) {
    if constexpr (requires { Kernel::refusing; }) {
      flagged = watch.needs_full() ? redo<word, Kernel::convert>(src, dest, n)
                                   : redo<word, Kernel::refusing>(src, dest, n);
    } else {
      flagged = redo<word, Kernel::convert>(src, dest, n);
    }
  }
  chunk_outcome outcome{static_cast<std::size_t>(flagged), n};
  for (std::size_t i = 0; find_first && outcome.flagged != 0 && i < n; ++i) {
    word in;
    std::memcpy(&in, src + i * sizeof(word), sizeof in);
    word flag;
    Kernel::convert(in, flag);
    if (flag != 0) {
      outcome.first = i;
      break;
    }
  }
  return outcome;
}

template <class Kernel, class Pass>
MSBIN_ARRAY_INLINE msbin_array_result convert_array(const void* src, void* dest,
                                                    std::size_t count) {
  constexpr std::size_t size = sizeof(typename Kernel::word);
  constexpr std::size_t chunk = chunk_values<typename Kernel::word>;
  const auto* from = static_cast<const unsigned char*>(src);
  auto* to = static_cast<unsigned char*>(dest);
  const bool in_place = from == to;
  msbin_array_result result{0, count};
  unsigned char saved[chunk * size];
  for (std::size_t start = 0; start < count; start += chunk) {
    const std::size_t n = std::min(chunk, count - start);
    const unsigned char* in = from + start * size;
    // In place, the chunk is converted from a copy that outlives its conversion.
    if (in_place) {
      std::memcpy(saved, in, n * size);
      in = saved;
    }
    const chunk_outcome outcome =
        convert_chunk<Kernel, Pass>(in, to + start * size, n, result.count == 0);
    if (outcome.flagged != 0) {
      if (result.count == 0) result.first = start + outcome.first;
      result.count += outcome.flagged;
    }
  }
  return result;
}

}  // namespace msbin::detail::kernels

// The four directions built for one instruction set, NAME_SET for each, in the namespace where
// the macro stands, each running the pass SET_pass. The kernels are inlined into each copy and
// vectorised at the width of its set.
#define MSBIN_ARRAY_COPY(set, attribute)                                                    \
  attribute msbin_array_result mbf4_to_ieee4_##set(const void* src, float* dest,            \
                                                   std::size_t count) {                     \
    return convert_array<mbf4_to_ieee4_kernel, set##_pass<mbf4_to_ieee4_kernel>>(src, dest, \
                                                                                 count);    \
  }                                                                                         \
  attribute msbin_array_result ieee4_to_mbf4_##set(const float* src, void* dest,            \
                                                   std::size_t count) {                     \
    return convert_array<ieee4_to_mbf4_kernel, set##_pass<ieee4_to_mbf4_kernel>>(src, dest, \
                                                                                 count);    \
  }                                                                                         \
  attribute msbin_array_result mbf8_to_ieee8_##set(const void* src, double* dest,           \
                                                   std::size_t count) {                     \
    return convert_array<mbf8_to_ieee8_kernel, set##_pass<mbf8_to_ieee8_kernel>>(src, dest, \
                                                                                 count);    \
  }                                                                                         \
  attribute msbin_array_result ieee8_to_mbf8_##set(const double* src, void* dest,           \
                                                   std::size_t count) {                     \
    return convert_array<ieee8_to_mbf8_kernel, set##_pass<ieee8_to_mbf8_kernel>>(src, dest, \
                                                                                 count);    \
  }

#if MSBIN_ARRAY_DISPATCH
namespace msbin::detail::kernels {

// The x86-64-v4 copy, defined in x86_64_v4.cpp. Hidden, even from a static library linked into
// a shared object: the loader's resolvers in array.cpp take these addresses before it has
// relocated anything, which only an address relative to the code itself allows.
#define MSBIN_ARRAY_HIDDEN_V4 [[gnu::visibility("hidden")]] MSBIN_TARGET_X86_64_V4
MSBIN_ARRAY_HIDDEN_V4 msbin_array_result mbf4_to_ieee4_x86_64_v4(const void* src, float* dest,
                                                                 std::size_t count);
MSBIN_ARRAY_HIDDEN_V4 msbin_array_result ieee4_to_mbf4_x86_64_v4(const float* src, void* dest,
                                                                 std::size_t count);
MSBIN_ARRAY_HIDDEN_V4 msbin_array_result mbf8_to_ieee8_x86_64_v4(const void* src, double* dest,
                                                                 std::size_t count);
MSBIN_ARRAY_HIDDEN_V4 msbin_array_result ieee8_to_mbf8_x86_64_v4(const double* src, void* dest,
                                                                 std::size_t count);
#undef MSBIN_ARRAY_HIDDEN_V4

}  // namespace msbin::detail::kernels
#endif

#endif  // MSBIN_ARRAY_KERNELS_HPP
