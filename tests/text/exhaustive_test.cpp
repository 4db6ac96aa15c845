// Every MBF single pattern through format_mbf4 and back through parse_mbf4, and every positive
// pattern that takes one of its shortcuts (two decimals, or Dragonbox) also through the general
// shortest-digits routine, which must write the same text. Every 24-bit midpoint that the fast path
// of reading could meet, and the decimals next to it, rounds there as on the exact path.
// MSBIN_SWEEP_STRIDE above 1 visits every stride-th pattern instead.
#include <gtest/gtest.h>

#include <charconv>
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

TEST(text_exhaustive, every_mbf_single_reads_back_to_its_bits) {
  const auto round_trips = [](std::uint32_t mbf) {
    char text[mbf4_chars_max];
    const char* end = format_mbf4(text, mbf);
    std::uint32_t back = ~canonical(mbf);
    return parse_mbf4(text, end, back) == parse_error::none && back == canonical(mbf);
  };
  const std::uint64_t first = sweep_32_bit_patterns(stride, round_trips).first;
  if (first == pattern_count) return;
  const auto mbf = static_cast<std::uint32_t>(first);
  char text[mbf4_chars_max];
  const std::string s(text, format_mbf4(text, mbf));
  std::uint32_t back = 0;
  const parse_error error = parse_mbf4(s.data(), s.data() + s.size(), back);
  FAIL() << "first at " << hex(mbf, 8) << ": wrote \"" << s << "\", read back " << hex(back, 8)
         << " with error " << static_cast<int>(error);
}

TEST(text_exhaustive, dragonbox_shortcut_matches_the_general_routine) {
  const auto general = [](std::uint32_t mbf, char* out) {
    const fields f = mbf4_fields(mbf);
    return detail::format_shortest(out, f.negative, f.significand, f.exponent, 24);
  };
  // Both write a negative value as '-' and the text of its magnitude, so the positive patterns
  // suffice; the round-trip sweep reads the negative texts back.
  const auto same = [&](std::uint32_t mbf) {
    // Below exponent byte 3 neither shortcut applies: the general routine is all there is.
    if ((mbf >> 24) < 3 || (mbf & 0x800000) != 0) return true;
    char fast[mbf4_chars_max], slow[mbf4_chars_max];
    const char* fast_end = format_mbf4(fast, mbf);
    const char* slow_end = general(mbf, slow);
    return std::string_view(fast, fast_end) == std::string_view(slow, slow_end);
  };
  const std::uint64_t first = sweep_32_bit_patterns(stride, same).first;
  if (first == pattern_count) return;
  const auto mbf = static_cast<std::uint32_t>(first);
  char fast[mbf4_chars_max], slow[mbf4_chars_max];
  FAIL() << "first at " << hex(mbf, 8) << ": the shortcut wrote \""
         << std::string(fast, format_mbf4(fast, mbf)) << "\", the general routine \""
         << std::string(slow, general(mbf, slow)) << "\"";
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

  // The text of the index-th midpoint moved by direction units of its last digit.
  static std::string text(std::uint64_t index, int direction) {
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
    digits += static_cast<std::uint64_t>(direction);
    std::string text(32, '\0');
    char* const last = text.data() + text.size();
    char* end = std::to_chars(text.data(), last, digits).ptr;
    *end++ = 'e';
    end = std::to_chars(end, last, q).ptr;
    text.resize(static_cast<std::size_t>(end - text.data()));
    return text;
  }
};

TEST(text_exhaustive, fast_single_path_rounds_midpoints_as_the_exact_path) {
  const auto agrees = [](const std::string& text) {
    detail::decimal d;
    if (!detail::scan_decimal(text.data(), text.data() + text.size(), d)) return false;
    detail::binary fast{0, 0}, exact{0, 0};
    if (!detail::round_decimal_24_fast(d, fast)) return true;
    return detail::round_decimal(d, 24, exact) && fast.significand == exact.significand &&
           fast.exponent == exact.exponent;
  };
  const auto passes = [&](std::uint64_t index) {
    return agrees(midpoint_texts::text(index, 0)) && agrees(midpoint_texts::text(index, -1)) &&
           agrees(midpoint_texts::text(index, 1));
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

  static std::string text(std::uint64_t index, bool fixed) {
    const std::uint64_t digits = 1 + index % digit_values;
    const int k = static_cast<int>(index / digit_values) - 10;
    std::string text = std::to_string(digits);
    if (!fixed) return text + "e" + std::to_string(k);
    if (k >= 0) return text + std::string(static_cast<std::size_t>(k), '0');
    const auto fraction = static_cast<std::size_t>(-k);
    if (fraction >= text.size()) {
      text.insert(0, fraction - text.size(), '0');
      text.insert(0, 1, '.');
    } else {
      text.insert(text.size() - fraction, 1, '.');
    }
    return text;
  }
};

// The short path decides each scientific text, and reads it as the general path does; the
// fixed ones it reads so too where it decides them (trailing zeros can take their digits past
// what its steps hold).
TEST(text_exhaustive, short_single_path_reads_as_the_general_path) {
  const auto agrees = [](const std::string& text, bool must_decide) {
    std::uint32_t fast = 0, general = 1;
    if (!detail::parse_mbf4_short(text.data(), text.data() + text.size(), fast))
      return !must_decide;
    return detail::parse_mbf4_general(text.data(), text.data() + text.size(), general) ==
               parse_error::none &&
           fast == general;
  };
  const auto passes = [&](std::uint64_t index) {
    return agrees(short_texts::text(index, false), true) &&
           (index % 8 != 0 || agrees(short_texts::text(index, true), false));
  };
  const sweep_result result =
      sweep(short_texts::count / stride, [&](std::uint64_t i) { return passes(i * stride); });
  EXPECT_EQ(result.failures, 0u) << "first at \"" << short_texts::text(result.first * stride, false)
                                 << "\" or \"" << short_texts::text(result.first * stride, true)
                                 << "\"";
}

}  // namespace
}  // namespace msbin::test
