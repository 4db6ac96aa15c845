// Every MBF single pattern through format_mbf4 and back through parse_mbf4, and every positive
// pattern that takes one of its shortcuts (two decimals, or Dragonbox) also through the general
// shortest-digits routine, which must write the same text, in one pass. Every 24-bit midpoint that
// the fast path of reading could meet, and the decimals next to it, rounds there as on the exact
// path. MSBIN_SWEEP_STRIDE above 1 visits every stride-th pattern instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "detail.hpp"
#include "msbin/test/hex.hpp"
#include "msbin/test/mpfr_reference.hpp"
#include "msbin/test/sweep.hpp"
#include "msbin/text.hpp"

namespace msbin::test {
namespace {

constexpr std::uint64_t stride = MSBIN_SWEEP_STRIDE;
constexpr std::uint64_t pattern_count = std::uint64_t{1} << 32;

// A zero reads back as the sign-only zero when it printed as "-0", else as 0.
std::uint32_t canonical(std::uint32_t mbf) {
  if ((mbf >> 24) != 0) return mbf;
  return mbf == 0x800000 ? mbf : 0;
}

// One pass for two properties, as writing the text is a fair share of the work of each: every
// pattern's text reads back to its bits, and the text of every positive pattern that takes a
// shortcut is the general routine's. Both write a negative value as '-' and the text of its
// magnitude, so the positive patterns suffice for the second; the first reads the negative texts
// back.
TEST(text_exhaustive, every_mbf_single_reads_back_and_its_shortcut_matches_the_general_routine) {
  const auto general = [](std::uint32_t mbf, char* out) {
    const fields f = mbf4_fields(mbf);
    return detail::format_shortest(out, f.negative, f.significand, f.exponent, 24);
  };
  // Below exponent byte 3 neither shortcut applies: the general routine is all there is.
  const auto takes_a_shortcut = [](std::uint32_t mbf) {
    return (mbf >> 24) >= 3 && (mbf & 0x800000) == 0;
  };
  const auto passes = [&](std::uint32_t mbf) {
    char text[mbf4_chars_max];
    const char* end = format_mbf4(text, mbf);
    std::uint32_t back = ~canonical(mbf);
    if (parse_mbf4(text, end, back) != parse_error::none || back != canonical(mbf)) return false;
    if (!takes_a_shortcut(mbf)) return true;
    char slow[mbf4_chars_max];
    return std::string_view(text, end) == std::string_view(slow, general(mbf, slow));
  };
  const std::uint64_t first = sweep_32_bit_patterns(stride, passes).first;
  if (first == pattern_count) return;
  const auto mbf = static_cast<std::uint32_t>(first);
  char text[mbf4_chars_max];
  const std::string s(text, format_mbf4(text, mbf));
  std::uint32_t back = 0;
  const parse_error error = parse_mbf4(s.data(), s.data() + s.size(), back);
  std::string slow = "(not compared)";
  if (takes_a_shortcut(mbf)) {
    char general_text[mbf4_chars_max];
    slow = '"' + std::string(general_text, general(mbf, general_text)) + '"';
  }
  FAIL() << "first at " << hex(mbf, 8) << ": wrote \"" << s << "\", read back " << hex(back, 8)
         << " with error " << static_cast<int>(error) << "; the general routine wrote " << slow;
}

// The midpoint (2s + 1) x 2^(e - 1) between two neighbouring 24-bit values, as digits x 10^q
// with digits at most 2^53, then padded with zeros towards 2^53; with the decimals one unit
// of the last place below and above it, these are the texts closest to a tie that the fast
// path's domain holds. For e from -11 to 29 the midpoint has such a form.
struct midpoint_texts {
  static constexpr int lowest_e = -11;
  static constexpr int highest_e = 29;
  static constexpr std::uint64_t per_binade = std::uint64_t{1} << 23;
  static constexpr std::uint64_t count = (highest_e - lowest_e + 1) * per_binade;
  static constexpr std::size_t length_max = 24;  // 16 digits, 'e', the exponent's sign and 2

  // The index-th midpoint as digits x 10^q.
  struct decimal {
    std::uint64_t digits;
    int q;
  };
  static decimal midpoint(std::uint64_t index) {
    const int e = lowest_e + static_cast<int>(index / per_binade);
    const std::uint64_t odd = 2 * (per_binade + index % per_binade) + 1;
    constexpr std::uint64_t most = std::uint64_t{1} << 53;
    std::uint64_t digits = odd;
    int q = 0;
    if (e >= 1) {
      digits <<= e - 1;
    } else {
      for (int j = 0; j < 1 - e; ++j) digits *= 5;
      q = e - 1;
    }
    while (digits <= most / 10) {
      digits *= 10;
      --q;
    }
    return {digits, q};
  }

  // Writes the midpoint m moved by direction units of its last digit, as "digitsEq" with a
  // lower-case e, to out (length_max bytes); returns the end.
  static char* write(char* out, decimal m, int direction) {
    char* const last = out + length_max;
    char* end = std::to_chars(out, last - 4, m.digits + static_cast<std::uint64_t>(direction)).ptr;
    *end++ = 'e';
    return std::to_chars(end, last, m.q).ptr;
  }

  static std::string text(std::uint64_t index, int direction) {
    char text[length_max];
    return std::string(text, write(text, midpoint(index), direction));
  }
};

// The texts are written into buffers, not strings: a string of their length is allocated, and
// the allocations took half of the time of this sweep.
TEST(text_exhaustive, fast_single_path_rounds_midpoints_as_the_exact_path) {
  const auto agrees = [](const char* first, const char* last) {
    detail::decimal d;
    if (!detail::scan_decimal(first, last, d)) return false;
    detail::binary fast{0, 0}, exact{0, 0};
    if (!detail::round_decimal_24_fast(d, fast)) return true;
    return detail::round_decimal(d, 24, exact) && fast.significand == exact.significand &&
           fast.exponent == exact.exponent;
  };
  const auto passes = [&](std::uint64_t index) {
    const midpoint_texts::decimal m = midpoint_texts::midpoint(index);
    char text[midpoint_texts::length_max];
    for (const int direction : {0, -1, 1}) {
      if (!agrees(text, midpoint_texts::write(text, m, direction))) return false;
    }
    return true;
  };
  const sweep_result result =
      sweep(midpoint_texts::count / stride, [&](std::uint64_t i) { return passes(i * stride); });
  EXPECT_EQ(result.failures, 0u) << "first at the midpoint texts \""
                                 << midpoint_texts::text(result.first * stride, -1) << "\", \""
                                 << midpoint_texts::text(result.first * stride, 0) << "\" and \""
                                 << midpoint_texts::text(result.first * stride, 1) << "\"";
}

// The texts of the float step of parse_mbf4's short path: every digits from 1 to 2^24 - 1 at
// every decimal exponent from -10 to 10, spelt "123e-5", and every eighth also in fixed
// notation (".00123", "12300").
struct short_texts {
  static constexpr std::uint64_t digit_values = (std::uint64_t{1} << 24) - 1;
  static constexpr std::uint64_t count = digit_values * 21;
  static constexpr std::size_t length_max = 24;  // 8 digits and 10 zeros at most

  // Writes the index-th text to out (length_max bytes); returns the end. Into a buffer, as
  // making strings took a third of the time of this sweep.
  static char* write(char* out, std::uint64_t index, bool fixed) {
    const std::uint64_t digits = 1 + index % digit_values;
    const int k = static_cast<int>(index / digit_values) - 10;
    char* const last = out + length_max;
    if (!fixed) {
      char* end = std::to_chars(out, last - 4, digits).ptr;
      *end++ = 'e';
      return std::to_chars(end, last, k).ptr;
    }
    if (k >= 0) {
      char* end = std::to_chars(out, last, digits).ptr;
      return std::fill_n(end, k, '0');
    }
    char buffer[8];
    const char* const spelt = buffer;
    const char* const spelt_end = std::to_chars(buffer, buffer + sizeof buffer, digits).ptr;
    const auto length = static_cast<int>(spelt_end - spelt);
    const int fraction = -k;
    if (fraction >= length) {
      *out++ = '.';
      out = std::fill_n(out, fraction - length, '0');
      return std::copy(spelt, spelt_end, out);
    }
    out = std::copy(spelt, spelt_end - fraction, out);
    *out++ = '.';
    return std::copy(spelt_end - fraction, spelt_end, out);
  }

  static std::string text(std::uint64_t index, bool fixed) {
    char text[length_max];
    return std::string(text, write(text, index, fixed));
  }
};

// The short path decides each scientific text, and reads it as the general path does; the
// fixed ones it reads so too where it decides them (trailing zeros can take their digits past
// what its steps hold).
TEST(text_exhaustive, short_single_path_reads_as_the_general_path) {
  const auto agrees = [](std::uint64_t index, bool fixed) {
    char text[short_texts::length_max];
    const char* const end = short_texts::write(text, index, fixed);
    std::uint32_t fast = 0, general = 1;
    if (!detail::parse_mbf4_short(text, end, fast)) return fixed;
    return detail::parse_mbf4_general(text, end, general) == parse_error::none && fast == general;
  };
  const auto passes = [&](std::uint64_t index) {
    return agrees(index, false) && (index % 8 != 0 || agrees(index, true));
  };
  const sweep_result result =
      sweep(short_texts::count / stride, [&](std::uint64_t i) { return passes(i * stride); });
  EXPECT_EQ(result.failures, 0u) << "first at \"" << short_texts::text(result.first * stride, false)
                                 << "\" or \"" << short_texts::text(result.first * stride, true)
                                 << "\"";
}

}  // namespace
}  // namespace msbin::test
