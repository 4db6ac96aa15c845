#include "msbin/describe.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "detail.hpp"
#include "msbin/detail/format.hpp"
#include "msbin/msbin.h"
#include "msbin/text.hpp"

namespace msbin {
namespace {

using detail::mbf4_format;
using detail::mbf8_format;

static_assert(std::numeric_limits<long double>::digits >= 56,
              "an MBF double must fit a long double exactly");

// A decimal number reduced to sign, significant digits and the power of ten of the last
// digit, so that two spellings of one value compare equal. Infinities and NaNs are kept by
// name.
struct reduced {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  long exponent = 0;
  std::string special;  // "inf" or "nan"
  bool operator==(const reduced&) const = default;
};

std::optional<reduced> reduce(std::string_view text) {
  detail::decimal d;
  if (!detail::scan_decimal(text.data(), text.data() + text.size(), d)) return std::nullopt;
  reduced r;
  r.negative = d.negative;
  if (d.special) {
    r.special = d.name_is_nan ? "nan" : "inf";
    return r;
  }
  long after_point = 0;
  bool seen_point = false;
  for (const char* p = d.mantissa_first; p != d.mantissa_last; ++p) {
    if (*p == '.') {
      seen_point = true;
      continue;
    }
    if (!(r.digits.empty() && *p == '0')) r.digits += *p;
    // Every digit after the point moves the exponent, leading zeros too.
    if (seen_point) ++after_point;
  }
  r.exponent = static_cast<long>(d.written_exponent) - after_point;
  while (!r.digits.empty() && r.digits.back() == '0') {
    r.digits.pop_back();
    ++r.exponent;
  }
  if (r.digits.empty()) r.exponent = 0;
  return r;
}

// The exact decimal expansion of a binary value; every one is finite.
std::string exact_text(long double value) {
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (std::isnan(value)) return "nan";
  std::vector<char> text(1024);
  std::snprintf(text.data(), text.size(), "%.600Le", value);
  std::string s(text.data());
  // Drop the trailing zeros of the significand: 1.500000e+00 -> 1.5e+00.
  const std::size_t e = s.find('e');
  std::size_t end = e;
  while (end > 0 && s[end - 1] == '0') --end;
  if (end > 0 && s[end - 1] == '.') --end;
  return s.substr(0, end) + s.substr(e);
}

// The value of an MBF single or double; the sign-only zero is -0.
template <typename Format>
long double mbf_value(typename Format::bits bits) {
  if (bits == Format::negative_zero) return -0.0L;
  const auto exponent_byte = static_cast<int>(bits >> Format::exponent_shift);
  if (exponent_byte == 0) return 0;
  const long double magnitude =
      std::ldexp(static_cast<long double>((bits & Format::fraction_mask) | Format::sign_bit),
                 exponent_byte - Format::exponent_bias - Format::fraction_bits);
  return (bits & Format::sign_bit) != 0 ? -magnitude : magnitude;
}

template <typename Format>
void set_mbf_fields(value_form& f) {
  f.exponent = f.bits >> Format::exponent_shift;
  f.sign = static_cast<unsigned>(f.bits >> Format::fraction_bits & 1);
  f.fraction = f.bits & Format::fraction_mask;
  if (f.exponent != 0) f.power = static_cast<long>(f.exponent) - Format::exponent_bias;
}

template <typename Format>
void set_ieee_fields(value_form& f) {
  f.sign = static_cast<unsigned>(f.bits >> (Format::exponent_width + Format::fraction_bits) & 1);
  f.exponent = f.bits >> Format::fraction_bits & Format::max_exponent_field;
  f.fraction = f.bits & Format::fraction_mask;
  if (f.exponent == Format::max_exponent_field) return;
  if (f.exponent == 0) {
    f.subnormal = f.fraction != 0;
    return;
  }
  f.power = static_cast<long>(f.exponent) - Format::exponent_bias;
}

void set_fields(value_form& f) {
  if (f.how == exactness::impossible) return;
  if (f.mbf) {
    const std::uint64_t largest = f.size == 4 ? std::uint64_t{0xFF7FFFFF} : 0xFF7FFFFFFFFFFFFF;
    const std::uint64_t sign = f.size == 4 ? mbf4_format::sign_bit : mbf8_format::sign_bit;
    f.basic_overflow = (f.bits & ~sign) == largest;
    f.size == 4 ? set_mbf_fields<mbf4_format>(f) : set_mbf_fields<mbf8_format>(f);
  } else {
    f.size == 4 ? set_ieee_fields<detail::ieee4_format>(f)
                : set_ieee_fields<detail::ieee8_format>(f);
  }
}

// The four forms of a value given by its exact decimal text; mbf4_source or mbf8_source is the
// MBF value it came from, whose conversion to IEEE of the same size is the module's (which
// truncates) rather than rounding to nearest.
std::array<value_form, 4> forms_of(std::string_view text, std::optional<std::uint32_t> mbf4_source,
                                   std::optional<std::uint64_t> mbf8_source) {
  const std::optional<reduced> value = reduce(text);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto judge = [&](value_form& f, long double result) {
    std::optional<reduced> got = reduce(exact_text(result));
    // The two MBF zeros stand for 0 and -0.
    if (got && value && got->digits.empty() && value->digits.empty() && value->special.empty()) {
      got->negative = std::signbit(result);
    }
    f.how = got == value ? exactness::exact : exactness::lossy;
    if (f.how == exactness::lossy) f.why = "rounded to nearest";
  };

  std::array<value_form, 4> forms;
  const char* names[] = {"MBF single", "MBF double", "IEEE single", "IEEE double"};
  for (std::size_t i = 0; i < 4; ++i) {
    forms[i].name = names[i];
    forms[i].mbf = i < 2;
    forms[i].size = i % 2 == 0 ? 4 : 8;
  }

  std::uint32_t m4 = 0;
  if (mbf4_source) {
    m4 = *mbf4_source;
    forms[0].bits = m4;
    forms[0].how = exactness::exact;
  } else if (parse_mbf4(first, last, m4) == parse_error::none) {
    forms[0].bits = m4;
    judge(forms[0], mbf_value<mbf4_format>(m4));
    // Past the midpoint below 2^127 a single rounds up out of range, and up to 1.701412e38 it
    // is read as the largest instead (parse_mbf4): no rounding to nearest.
    constexpr long double midpoint_to_2_127 = 0x1.FFFFFFp126L;
    if (forms[0].how == exactness::lossy &&
        std::fabs(std::strtold(std::string(text).c_str(), nullptr)) > midpoint_to_2_127) {
      forms[0].why = "read down to the largest (BASIC prints it 1.701412E+38)";
    }
  } else {
    forms[0].why = "outside the MBF range";
  }

  std::uint64_t m8 = 0;
  if (mbf8_source) {
    m8 = *mbf8_source;
    forms[1].bits = m8;
    forms[1].how = exactness::exact;
  } else if (parse_mbf8(first, last, m8) == parse_error::none) {
    forms[1].bits = m8;
    judge(forms[1], mbf_value<mbf8_format>(m8));
  } else {
    forms[1].why = "outside the MBF range";
  }

  if (mbf4_source) {
    float src;
    float dest;
    std::memcpy(&src, &m4, 4);
    _fmsbintoieee(&src, &dest);
    std::uint32_t bits;
    std::memcpy(&bits, &dest, 4);
    forms[2].bits = bits;
    judge(forms[2], dest);
    if (forms[2].how == exactness::lossy) forms[2].why = "low bits dropped";
  } else {
    float f = 0;
    if (parse_f4(first, last, f) == parse_error::none) {
      std::memcpy(&forms[2].bits, &f, 4);
      judge(forms[2], f);
    } else {
      forms[2].why = "outside the IEEE single range";
    }
  }

  if (mbf8_source) {
    double src;
    double dest;
    std::memcpy(&src, &m8, 8);
    _dmsbintoieee(&src, &dest);
    std::memcpy(&forms[3].bits, &dest, 8);
    judge(forms[3], dest);
    if (forms[3].how == exactness::lossy) forms[3].why = "3 low bits dropped";
  } else {
    double d = 0;
    if (parse_f8(first, last, d) == parse_error::none) {
      std::memcpy(&forms[3].bits, &d, 8);
      judge(forms[3], d);
    } else {
      forms[3].why = "outside the IEEE double range";
    }
  }
  // Every MBF zero converts to +0.0, as BASIC itself reads -0 back as 0: that is the
  // conversion's exact result, whatever the MBF zero's sign and stray bits.
  const bool mbf_zero = (mbf4_source && *mbf4_source >> mbf4_format::exponent_shift == 0) ||
                        (mbf8_source && *mbf8_source >> mbf8_format::exponent_shift == 0);
  if (mbf_zero) {
    for (value_form& f : std::span(forms).subspan(2)) {
      f.bits = 0;
      f.how = exactness::exact;
      f.why.clear();
    }
  }
  for (value_form& f : forms) set_fields(f);
  return forms;
}

// Sets value, and exactly when it is another number than value.
void set_value_texts(value_description& d, std::string value, const std::string& exactly) {
  d.value = std::move(value);
  if (reduce(exactly) != reduce(d.value)) d.exactly = exactly;
}

}  // namespace

std::string_view kind_label(value_description::kind given) noexcept {
  switch (given) {
    case value_description::kind::mbf4:
      return "MBF single";
    case value_description::kind::mbf8:
      return "MBF double";
    default:
      return "decimal";
  }
}

std::string_view exactness_label(exactness how) noexcept {
  switch (how) {
    case exactness::exact:
      return "exact";
    case exactness::lossy:
      return "lossy";
    default:
      return "impossible";
  }
}

std::string not_a_value(std::string_view text) {
  return std::string(text) + ": neither MBF bytes in hex (8 or 16 digits) nor a decimal number";
}

std::string read_as_bytes_note(std::string_view text) {
  const std::string t(text);
  return t + ": read as MBF bytes; for the decimal number write " + t + ".0 or " + t + "e0";
}

std::string hex_bytes(std::uint64_t bits, std::size_t size) {
  std::string text;
  char byte[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X",
                  static_cast<unsigned>(bits >> (8 * i) & 0xFF));
    text += byte;
  }
  return text;
}

value_description describe_mbf4(std::uint32_t bits) {
  value_description d;
  d.given = value_description::kind::mbf4;
  d.input = hex_bytes(bits, 4);
  char shortest[mbf4_chars_max];
  const std::string exact = exact_text(mbf_value<mbf4_format>(bits));
  set_value_texts(d, std::string(shortest, format_mbf4(shortest, bits)), exact);
  // The same value as an MBF double: the fraction moves to the top of the wider field, and the
  // two zeros stay what they are.
  const std::uint64_t wide =
      bits >> mbf4_format::exponent_shift == 0
          ? (bits == mbf4_format::negative_zero ? mbf8_format::negative_zero : 0)
          : std::uint64_t{bits} << (mbf8_format::exponent_shift - mbf4_format::exponent_shift);
  d.forms = forms_of(exact, bits, wide);
  return d;
}

value_description describe_mbf8(std::uint64_t bits) {
  value_description d;
  d.given = value_description::kind::mbf8;
  d.input = hex_bytes(bits, 8);
  char shortest[mbf8_chars_max];
  const std::string exact = exact_text(mbf_value<mbf8_format>(bits));
  set_value_texts(d, std::string(shortest, format_mbf8(shortest, bits)), exact);
  d.forms = forms_of(exact, std::nullopt, bits);
  return d;
}

namespace {

std::optional<value_description> describe_plain_decimal(std::string_view text) {
  if (!reduce(text)) return std::nullopt;
  value_description d;
  d.given = value_description::kind::decimal;
  d.input = std::string(text);
  d.forms = forms_of(text, std::nullopt, std::nullopt);
  return d;
}

}  // namespace

std::optional<value_bytes> parse_value_bytes(std::string_view text) {
  const bool prefixed = text.starts_with("0x") || text.starts_with("0X");
  if (prefixed) text.remove_prefix(2);
  std::string digits;
  bool spaced = false;
  for (const char c : text) {
    if (c == ' ') {
      if (digits.size() % 2 != 0) return std::nullopt;
      spaced = true;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += c;
  }
  if (digits.size() != 8 && digits.size() != 16) return std::nullopt;
  value_bytes bytes;
  bytes.size = digits.size() / 2;
  for (std::size_t i = 0; i < bytes.size; ++i) {
    bytes.bits |= std::stoull(digits.substr(2 * i, 2), nullptr, 16) << (8 * i);
  }
  bytes.only_decimal_digits =
      !prefixed && !spaced && digits.find_first_not_of("0123456789") == std::string::npos;
  return bytes;
}

std::optional<value_description> describe(std::string_view text) {
  if (const auto bytes = parse_value_bytes(text)) {
    value_description d = bytes->size == 4 ? describe_mbf4(static_cast<std::uint32_t>(bytes->bits))
                                           : describe_mbf8(bytes->bits);
    d.digits_read_as_bytes = bytes->only_decimal_digits;
    return d;
  }
  return describe_decimal(text);
}

std::optional<value_description> describe_decimal(std::string_view text) {
  // BASIC's D exponent, after a digit or the point and before the exponent's digits.
  const std::size_t d = text.find_first_of("Dd");
  std::string spelled;
  if (d != std::string_view::npos && d > 0) {
    spelled.assign(text);
    spelled[d] = 'e';
  }
  std::optional<value_description> described =
      describe_plain_decimal(spelled.empty() ? text : std::string_view(spelled));
  if (described) described->input = std::string(text);
  return described;
}

}  // namespace msbin
