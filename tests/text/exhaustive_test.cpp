// Every MBF single pattern through format_mbf4 and back through parse_mbf4, and every positive
// pattern that takes the Dragonbox shortcut also through the general shortest-digits
// routine, which must write the same text. MSBIN_SWEEP_STRIDE above 1 visits every stride-th
// pattern instead.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace msbin::test
