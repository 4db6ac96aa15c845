// The x86-64-v4 copy of the array kernels (kernels.hpp), apart from the others because three
// of its directions run loops written with AVX-512 intrinsics rather than the compiler's
// vectorised baseline_pass.
#include "kernels.hpp"

#if MSBIN_ARRAY_DISPATCH
// GCC 12 warns that the intrinsics' own undefined vectors may be used uninitialized, inside
// its header (GCC bug 105593, fixed in GCC 13).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace msbin::detail::kernels {

namespace {

// IEEE single to MBF runs the compiler's loop; the other three, below, are written by hand.
template <class Kernel>
struct x86_64_v4_pass : baseline_pass<Kernel> {};

// With AVX-512 the common kernel of an MBF single is written out by hand: seven instructions
// per vector, of which two bitwise choices and a zeroing mask, where GCC's vectorised loop
// takes ten and copies constants for its choices; in cache that is 0.49x of a copy loop
// against 0.41x. The loop is not unrolled, which out of cache cost a fifth of the speed. The
// watch is the common kernel's: the lowest mbf - (1 << 24) of the chunk.
template <>
struct x86_64_v4_pass<mbf4_to_ieee4_kernel> {
  // "c ? b : a", bit by bit, as the immediate of a ternary-logic instruction, which writes
  // over a: a value that is not needed afterwards, rather than a constant to copy first.
  static constexpr int choose = 0xD8;

  // Converts the given lanes of mbf and lowers low to the nonzero ones among them.
  MSBIN_TARGET_X86_64_V4 MSBIN_ARRAY_INLINE static __m512i step(__m512i mbf, __mmask16 lanes,
                                                                __m512i& low) {
    const __m512i fraction = _mm512_set1_epi32(static_cast<int>(m4_fraction));
    const __m512i sign = _mm512_set1_epi32(static_cast<int>(i4_sign));
    const __m512i exponent = _mm512_set1_epi32(static_cast<int>(m4_exponent));
    const __m512i offset = _mm512_set1_epi32(static_cast<int>(single_offset * m4_exponent_one));
    const __mmask16 nonzero = _mm512_mask_test_epi32_mask(lanes, mbf, exponent);
    low = _mm512_mask_min_epu32(low, nonzero, low, mbf);
    // E - 2 in bits 30-23; the subtraction cannot borrow from the sign and fraction below.
    const __m512i biased = _mm512_srli_epi32(_mm512_sub_epi32(mbf, offset), 1);
    const __m512i sign_on_top = _mm512_slli_epi32(mbf, single_sign_distance);
    const __m512i fraction_and_exponent = _mm512_ternarylogic_epi32(biased, mbf, fraction, choose);
    return _mm512_maskz_ternarylogic_epi32(nonzero, fraction_and_exponent, sign_on_top, sign,
                                           choose);
  }

  // Not inlined, since GCC inlines a function built for AVX-512 only into another one; a
  // call per chunk of 4 KiB costs nothing to speak of.
  MSBIN_TARGET_X86_64_V4 static u32 run(const unsigned char* src, unsigned char* dest,
                                        std::size_t n, mbf4_to_ieee4_kernel::watch& watch) {
    constexpr std::size_t lanes = 16;
    __m512i low = _mm512_set1_epi32(-1);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
      _mm512_storeu_si512(dest + i * 4, step(_mm512_loadu_si512(src + i * 4), 0xFFFF, low));
    }
    if (i < n) {
      const auto tail = static_cast<__mmask16>((1u << (n - i)) - 1);
      _mm512_mask_storeu_epi32(dest + i * 4, tail,
                               step(_mm512_maskz_loadu_epi32(tail, src + i * 4), tail, low));
    }
    // mbf - (1 << 24) is monotonic over the nonzero values, and the zeros' wrap above 2 << 24.
    // Compared in place rather than by std::min, whose reference to a temporary makes an
    // unoptimised build with AddressSanitizer need the C++ runtime's unwinder here.
    const u32 lowest = static_cast<u32>(_mm512_reduce_min_epu32(low)) - m4_exponent_one;
    if (lowest < watch.low) watch.low = lowest;
    return 0;
  }
};

// The doubles' kernels by hand for AVX-512 too, on the same plan, and with the flags counted
// from the lane masks by the scalar units: eight instructions per vector of MBF doubles and
// ten of IEEE doubles, where GCC's loops take twelve and sixteen.
template <>
struct x86_64_v4_pass<mbf8_to_ieee8_kernel> {
  static constexpr int choose = x86_64_v4_pass<mbf4_to_ieee4_kernel>::choose;

  // Converts the given lanes of mbf and counts those that lose bits into flagged.
  MSBIN_TARGET_X86_64_V4 MSBIN_ARRAY_INLINE static __m512i step(__m512i mbf, __mmask8 lanes,
                                                                u64& flagged) {
    const __m512i exponent =
        _mm512_set1_epi64(static_cast<long long>(~u64{0} << m8_exponent_shift));
    const __m512i fraction = _mm512_set1_epi64(static_cast<long long>(i8_fraction));
    const __m512i sign = _mm512_set1_epi64(static_cast<long long>(i8_sign));
    const __m512i dropped = _mm512_set1_epi64(static_cast<long long>(dropped_double_bits));
    const __m512i offset =
        _mm512_set1_epi64(static_cast<long long>(double_offset << i8_fraction_bits));
    const __mmask8 nonzero = _mm512_mask_test_epi64_mask(lanes, mbf, exponent);
    flagged += static_cast<u64>(
        std::popcount(static_cast<unsigned>(_mm512_mask_test_epi64_mask(nonzero, mbf, dropped))));
    // The exponent byte lands in bits 59-52 and the re-biased field, at most 1149, fills
    // bits 62-52 without reaching the sign.
    const __m512i field = _mm512_add_epi64(_mm512_srli_epi64(mbf, 4), offset);
    const __m512i fraction_bits = _mm512_srli_epi64(mbf, double_fraction_distance);
    const __m512i sign_on_top = _mm512_slli_epi64(mbf, double_sign_distance);
    const __m512i unsigned_ieee = _mm512_ternarylogic_epi64(field, fraction_bits, fraction, choose);
    return _mm512_maskz_ternarylogic_epi64(nonzero, unsigned_ieee, sign_on_top, sign, choose);
  }

  MSBIN_TARGET_X86_64_V4 static u64 run(const unsigned char* src, unsigned char* dest,
                                        std::size_t n, mbf8_to_ieee8_kernel::watch&) {
    constexpr std::size_t lanes = 8;
    u64 flagged = 0;
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
      _mm512_storeu_si512(dest + i * 8, step(_mm512_loadu_si512(src + i * 8), 0xFF, flagged));
    }
    if (i < n) {
      const auto tail = static_cast<__mmask8>((1u << (n - i)) - 1);
      _mm512_mask_storeu_epi64(dest + i * 8, tail,
                               step(_mm512_maskz_loadu_epi64(tail, src + i * 8), tail, flagged));
    }
    return flagged;
  }
};

template <>
struct x86_64_v4_pass<ieee8_to_mbf8_kernel> {
  static constexpr int choose = x86_64_v4_pass<mbf4_to_ieee4_kernel>::choose;
  // "c ? a : b", bit by bit.
  static constexpr int keep_where_set = 0xE4;

  // The lanes of ieee whose field is 895 to 1149: the field bits less 895 << 52 lie below
  // 255 << 52 exactly then, the difference wrapping below 895.
  MSBIN_TARGET_X86_64_V4 MSBIN_ARRAY_INLINE static __mmask8 accepted(__m512i ieee, __mmask8 lanes) {
    const __m512i field = _mm512_set1_epi64(static_cast<long long>(ieee8_format::exponent_mask));
    const __m512i lowest =
        _mm512_set1_epi64(static_cast<long long>((double_offset + 1) << i8_fraction_bits));
    const __m512i range = _mm512_set1_epi64(static_cast<long long>(u64{255} << i8_fraction_bits));
    return _mm512_mask_cmplt_epu64_mask(
        lanes, _mm512_sub_epi64(_mm512_and_si512(ieee, field), lowest), range);
  }

  // Converts the given lanes of ieee, which are accepted as in_range says.
  MSBIN_TARGET_X86_64_V4 MSBIN_ARRAY_INLINE static __m512i step(__m512i ieee, __mmask8 in_range) {
    // (field + 130) mod 256 is field - 894, the MBF exponent byte.
    const __m512i rebias = _mm512_set1_epi64(
        static_cast<long long>(((256 - double_offset % 256) % 256) << m8_exponent_shift));
    const __m512i exponent_byte =
        _mm512_set1_epi64(static_cast<long long>(~u64{0} << m8_exponent_shift));
    const __m512i below_sign = _mm512_set1_epi64(static_cast<long long>(m8_sign - 1));
    // Byte 7 of each double copied to byte 6, byte 7 cleared: the sign lands in bit 55 with
    // nothing above it, by a shuffle rather than another shift, for which this loop waits.
    const __m512i sign_to_byte_6 =
        _mm512_set4_epi32(static_cast<int>(0x800F8080u), static_cast<int>(0x80808080u),
                          static_cast<int>(0x80078080u), static_cast<int>(0x80808080u));
    const __m512i top = _mm512_maskz_add_epi64(
        in_range, _mm512_slli_epi64(ieee, m8_exponent_shift - i8_fraction_bits), rebias);
    const __m512i fraction = _mm512_maskz_slli_epi64(in_range, ieee, double_fraction_distance);
    // A refused value keeps only its sign.
    const __m512i sign = _mm512_shuffle_epi8(ieee, sign_to_byte_6);
    const __m512i below_top = _mm512_ternarylogic_epi64(fraction, sign, below_sign, keep_where_set);
    return _mm512_ternarylogic_epi64(below_top, top, exponent_byte, choose);
  }

  // The refused lanes among the given ones: every value outside the range but +0.0.
  MSBIN_TARGET_X86_64_V4 MSBIN_ARRAY_INLINE static unsigned refused(__m512i ieee, __mmask8 lanes) {
    const auto outside = static_cast<__mmask8>(lanes & ~accepted(ieee, lanes));
    return static_cast<unsigned>(
        std::popcount(static_cast<unsigned>(_mm512_mask_test_epi64_mask(outside, ieee, ieee))));
  }

  // Refused values are rare: they are counted only in a vector that holds one, behind a
  // branch that is almost never taken, since counting in every vector takes the mask units
  // that limit this loop.
  MSBIN_TARGET_X86_64_V4 static u64 run(const unsigned char* src, unsigned char* dest,
                                        std::size_t n, ieee8_to_mbf8_kernel::watch&) {
    constexpr std::size_t lanes = 8;
    u64 flagged = 0;
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
      const __m512i ieee = _mm512_loadu_si512(src + i * 8);
      const __mmask8 in_range = accepted(ieee, 0xFF);
      if (in_range != 0xFF) flagged += refused(ieee, 0xFF);
      _mm512_storeu_si512(dest + i * 8, step(ieee, in_range));
    }
    if (i < n) {
      const auto tail = static_cast<__mmask8>((1u << (n - i)) - 1);
      const __m512i ieee = _mm512_maskz_loadu_epi64(tail, src + i * 8);
      _mm512_mask_storeu_epi64(dest + i * 8, tail, step(ieee, accepted(ieee, tail)));
      flagged += refused(ieee, tail);
    }
    return flagged;
  }
};

}  // namespace

MSBIN_ARRAY_COPY(x86_64_v4, MSBIN_TARGET_X86_64_V4)

}  // namespace msbin::detail::kernels
#endif
