// Independent references for the text tests, built on MPFR and GMP: correctly rounded reading
// of decimal text at 24 or 56 bits in an unbounded exponent range, the shortest round-trip
// decimal of a value, exact decimal expansions of binary fractions.
#ifndef MSBIN_TEST_MPFR_REFERENCE_HPP
#define MSBIN_TEST_MPFR_REFERENCE_HPP

#include <gmp.h>
#include <mpfr.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

#include "msbin/test/hex.hpp"
#include "msbin/test/patterns.hpp"
#include "msbin/text.hpp"

namespace msbin::test {

// An MBF value split into its meaning: (-1)^negative x significand x 2^exponent, significand
// with exactly `precision` bits; zero when exponent_byte is 0.
struct fields {
  bool negative;
  int exponent_byte;
  std::uint64_t significand;
  int exponent;
};

inline fields mbf4_fields(std::uint32_t mbf) {
  const int e = static_cast<int>(mbf >> 24);
  return {(mbf & 0x800000) != 0, e, (mbf & 0x7FFFFF) | 0x800000, e - 129 - 23};
}

inline fields mbf8_fields(std::uint64_t mbf) {
  const int e = static_cast<int>(mbf >> 56);
  const std::uint64_t one = std::uint64_t{1} << 55;
  return {(mbf & one) != 0, e, (mbf & (one - 1)) | one, e - 129 - 55};
}

// MPFR keeps its exponent range per thread; widen it to the maximum before each use.
inline void unbounded_exponents() {
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
}

struct parsed {
  parse_error error;
  std::uint64_t bits;  // the MBF bits when error is none
  bool operator==(const parsed&) const = default;
};

inline void PrintTo(const parsed& p, std::ostream* out) {
  *out << "error " << static_cast<int>(p.error) << ", bits " << hex(p.bits, 16);
}

// Whether the magnitude of a well-formed decimal is at most 1.701412e38, the text BASIC prints
// for the largest single. Both are held at 128 bits, which holds 1701412 x 10^32 exactly, the
// text rounded away from zero, so the comparison is exact.
inline bool at_most_basic_largest_single(const std::string& text) {
  mpfr_t x, limit;
  mpfr_inits2(128, x, limit, static_cast<mpfr_ptr>(nullptr));
  mpfr_strtofr(x, text.c_str(), nullptr, 10, MPFR_RNDA);
  mpfr_set_str(limit, "1701412e32", 10, MPFR_RNDN);
  const bool at_most = mpfr_cmpabs(x, limit) <= 0;
  mpfr_clears(x, limit, static_cast<mpfr_ptr>(nullptr));
  return at_most;
}

// What parse_mbf4 (precision 24) or parse_mbf8 (56) must give for a well-formed decimal: MPFR
// rounds it once to nearest-even, and the MBF exponent byte follows from the binary exponent.
// A single that rounds to 2^127 or above but is no larger than BASIC's text for the largest
// single, 1.701412E+38, is that largest single.
inline parsed reference_parse(const std::string& text, int precision) {
  unbounded_exponents();
  mpfr_t x;
  mpfr_init2(x, precision);
  char* end = nullptr;
  mpfr_clear_flags();
  mpfr_strtofr(x, text.c_str(), &end, 10, MPFR_RNDN);
  parsed result{parse_error::syntax, 0};
  if (*end == '\0') {
    const bool negative = mpfr_signbit(x) != 0;
    const std::uint64_t sign_bit = std::uint64_t{1} << (precision - 1);
    if (!mpfr_number_p(x) || mpfr_underflow_p()) {
      // An infinity or a NaN, or a decimal exponent beyond even MPFR's range.
      result = {parse_error::out_of_range, 0};
    } else if (mpfr_zero_p(x)) {
      result = {parse_error::none, negative ? sign_bit : 0};
    } else {
      // x = 0.1fff... x 2^e, and an MBF exponent byte E stands for 0.1fff... x 2^(E - 128).
      const long exponent_byte = mpfr_get_exp(x) + 128;
      if (precision == 24 && exponent_byte == 256 && at_most_basic_largest_single(text)) {
        result = {parse_error::none, std::uint64_t{0xFF7FFFFF} | (negative ? sign_bit : 0)};
      } else if (exponent_byte < 1 || exponent_byte > 255) {
        result = {parse_error::out_of_range, 0};
      } else {
        mpz_t z;
        mpz_init(z);
        mpfr_get_z_2exp(z, x);
        mpz_abs(z, z);
        const std::uint64_t fraction = mpz_get_ui(z) - sign_bit;
        mpz_clear(z);
        result = {parse_error::none, static_cast<std::uint64_t>(exponent_byte) << precision |
                                         (negative ? sign_bit : 0) | fraction};
      }
    }
  }
  mpfr_clear(x);
  return result;
}

// The exact decimal expansion of significand x 2^exponent, as "digits" or "digits e-N".
inline std::string exact_decimal(std::uint64_t significand, int exponent) {
  mpz_t z;
  mpz_init_set_ui(z, significand);
  std::string text;
  if (exponent >= 0) {
    mpz_mul_2exp(z, z, static_cast<mp_bitcnt_t>(exponent));
    char* s = mpz_get_str(nullptr, 10, z);
    text = s;
    std::free(s);
  } else {
    mpz_t five;
    mpz_init(five);
    mpz_ui_pow_ui(five, 5, static_cast<unsigned long>(-exponent));
    mpz_mul(z, z, five);
    mpz_clear(five);
    char* s = mpz_get_str(nullptr, 10, z);
    text = std::string(s) + "e" + std::to_string(exponent);  // m x 5^t x 10^-t
    std::free(s);
  }
  mpz_clear(z);
  return text;
}

// A decimal as significant digits (no leading or trailing zeros) and the exponent of the
// first one: value = 0.d1d2... x 10^(point).
struct digits {
  std::string significant;
  long point;
  bool operator==(const digits&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const digits& d) {
  return out << "0." << d.significant << "e" << d.point;
}

// Reads the digits of a formatted number (sign ignored).
inline digits digits_of(const std::string& text) {
  digits d{"", 0};
  long point = 0;
  bool seen_point = false;
  bool leading = true;
  std::size_t i = text[0] == '-' ? 1 : 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      seen_point = true;
      continue;
    }
    if (leading && text[i] == '0') {
      if (seen_point) --point;
      continue;
    }
    leading = false;
    d.significant += text[i];
    if (!seen_point) ++point;
  }
  if (i < text.size()) point += std::stol(text.substr(i + 1));
  while (!d.significant.empty() && d.significant.back() == '0') d.significant.pop_back();
  d.point = point;
  return d;
}

// The shortest decimal that MPFR reads back at `precision` bits to significand x 2^exponent and
// that lies within half a unit in the last place, nearest to the value among the equally short,
// even last digit on a tie. Tries lengths from guess on, and checks that guess - 1 digits hold
// no candidate: then no shorter length does, as a shorter candidate is also a longer one with
// a zero appended. Returns false when guess - 1 digits already hold a candidate.
inline bool reference_shortest(std::uint64_t significand, int exponent, int precision,
                               std::size_t guess, digits& best) {
  unbounded_exponents();
  mpfr_t x, y;
  mpfr_init2(x, precision);
  mpfr_init2(y, precision);
  mpfr_set_ui_2exp(x, significand, exponent, MPFR_RNDN);
  mpq_t value, half_ulp, candidate, distance, best_distance;
  mpq_inits(value, half_ulp, candidate, distance, best_distance, nullptr);
  mpz_t scale;
  mpz_init(scale);
  // value and half an ulp as exact rationals.
  mpq_set_ui(value, static_cast<unsigned long>(significand), 1);
  mpq_set_ui(half_ulp, 1, 1);
  const auto scale_by_two = [&](mpq_t q, long e) {
    if (e >= 0) {
      mpq_mul_2exp(q, q, static_cast<mp_bitcnt_t>(e));
    } else {
      mpq_div_2exp(q, q, static_cast<mp_bitcnt_t>(-e));
    }
  };
  scale_by_two(value, exponent);
  scale_by_two(half_ulp, exponent - 1);

  // Fills candidate from an MPFR digit string and says whether it round-trips and lies within
  // half an ulp.
  const auto accepted = [&](const char* s, mpfr_exp_t point) {
    const long n = static_cast<long>(std::string(s).size());
    mpq_set_str(candidate, s, 10);
    mpq_canonicalize(candidate);
    const long e = point - n;  // candidate = s x 10^e
    mpz_ui_pow_ui(scale, 10, static_cast<unsigned long>(e < 0 ? -e : e));
    mpq_t p;
    mpq_init(p);
    mpq_set_z(p, scale);
    if (e >= 0) {
      mpq_mul(candidate, candidate, p);
    } else {
      mpq_div(candidate, candidate, p);
    }
    mpq_clear(p);
    const std::string text = std::string("0.") + s + "e" + std::to_string(point);
    mpfr_strtofr(y, text.c_str(), nullptr, 10, MPFR_RNDN);
    mpq_sub(distance, candidate, value);
    mpq_abs(distance, distance);
    return mpfr_equal_p(x, y) != 0 && mpq_cmp(distance, half_ulp) <= 0;
  };

  const auto shortest_at = [&](std::size_t n, digits& found) {
    bool any = false;
    char found_last = '0';  // the last of the n digits of found
    for (const mpfr_rnd_t rnd : {MPFR_RNDD, MPFR_RNDU}) {
      mpfr_exp_t point = 0;
      char* s = mpfr_get_str(nullptr, &point, 10, n, x, rnd);
      if (accepted(s, point)) {
        std::string sig = s;
        while (sig.size() > 1 && sig.back() == '0') sig.pop_back();
        const int cmp = any ? mpq_cmp(distance, best_distance) : -1;
        if (!any || cmp < 0 || (cmp == 0 && (found_last - '0') % 2 != 0)) {
          found = {sig, static_cast<long>(point)};
          found_last = s[n - 1];
          mpq_set(best_distance, distance);
        }
        any = true;
      }
      mpfr_free_str(s);
    }
    return any;
  };

  digits shorter{"", 0};
  const bool none_shorter = guess <= 1 || !shortest_at(guess - 1, shorter);
  bool found = false;
  for (std::size_t n = guess; none_shorter && !found; ++n) found = shortest_at(n, best);

  mpz_clear(scale);
  mpq_clears(value, half_ulp, candidate, distance, best_distance, nullptr);
  mpfr_clears(x, y, nullptr);
  return none_shorter && found;
}

// The style of std::to_chars for a value of these digits: fixed unless scientific is shorter.
// When the fixed form is an integer and the value is one too, std::to_chars writes the value
// itself: every integer in the rounding interval takes as many characters, and it is the
// nearest. exact_integer is then its decimal digits.
inline std::string styled(bool negative, const digits& d, const std::string& exact_integer) {
  const long n = static_cast<long>(d.significant.size());
  const long x = d.point - 1;  // scientific exponent
  std::string scientific = d.significant.substr(0, 1);
  // Appended piece by piece: GCC 12 warns of an overlap in "." + string that cannot happen
  // (https://gcc.gnu.org/bugzilla/show_bug.cgi?id=105329).
  if (n > 1) scientific.append(".").append(d.significant, 1);
  scientific += x < 0 ? "e-" : "e+";
  const std::string magnitude = std::to_string(x < 0 ? -x : x);
  scientific += (magnitude.size() < 2 ? "0" : "") + magnitude;
  std::string fixed;
  if (x >= n - 1) {
    fixed = d.significant + std::string(static_cast<std::size_t>(x - (n - 1)), '0');
  } else if (x >= 0) {
    fixed = d.significant.substr(0, static_cast<std::size_t>(x + 1)) + "." +
            d.significant.substr(static_cast<std::size_t>(x + 1));
  } else {
    fixed = "0." + std::string(static_cast<std::size_t>(-x - 1), '0') + d.significant;
  }
  if (x >= n - 1 && !exact_integer.empty()) fixed = exact_integer;
  return (negative ? "-" : "") + (fixed.size() <= scientific.size() ? fixed : scientific);
}

}  // namespace msbin::test

#endif  // MSBIN_TEST_MPFR_REFERENCE_HPP
