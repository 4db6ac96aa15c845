// mbf show: what a value is in each of the four formats, field by field, and whether each
// form holds it exactly.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "files.hpp"
#include "msbin/msbin.h"
#include "msbin/text.hpp"

namespace mbf {

namespace {

static_assert(std::numeric_limits<long double>::digits >= 56,
              "an MBF double must fit a long double exactly");

// A decimal number reduced to sign, significant digits and the power of ten of the last
// digit, so that two spellings of one value compare equal. Infinities and NaNs are kept
// by name.
struct decimal {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  long exponent = 0;
  std::string special;  // "inf" or "nan"
  bool operator==(const decimal&) const = default;
};

std::optional<decimal> reduce(const std::string& text) {
  decimal d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  std::string lower;
  for (std::size_t j = i; j < text.size(); ++j) lower += static_cast<char>(std::tolower(text[j]));
  if (lower == "inf" || lower == "infinity") {
    d.special = "inf";
    return d;
  }
  if (lower == "nan") {
    d.special = "nan";
    return d;
  }
  long point = 0;
  bool seen_point = false;
  bool any_digit = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      if (!(d.digits.empty() && c == '0')) d.digits += c;
      // Every digit after the point moves the exponent, leading zeros too.
      if (seen_point) ++point;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return std::nullopt;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative_exponent) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  d.exponent = exponent - point;
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  if (d.digits.empty()) d.exponent = 0;
  return d;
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

long double mbf4_value(std::uint32_t bits) {
  const int exponent_byte = static_cast<int>(bits >> 24);
  if (exponent_byte == 0) return 0;
  const long double magnitude =
      std::ldexp(static_cast<long double>((bits & 0x7FFFFF) | 0x800000), exponent_byte - 128 - 24);
  return bits & 0x800000 ? -magnitude : magnitude;
}

long double mbf8_value(std::uint64_t bits) {
  const int exponent_byte = static_cast<int>(bits >> 56);
  if (exponent_byte == 0) return 0;
  const std::uint64_t significand = (bits & ((std::uint64_t{1} << 55) - 1)) | std::uint64_t{1}
                                                                                  << 55;
  const long double magnitude =
      std::ldexp(static_cast<long double>(significand), exponent_byte - 128 - 56);
  return bits >> 55 & 1 ? -magnitude : magnitude;
}

std::string hex_bytes(std::uint64_t bits, int size) {
  std::string text;
  char byte[4];
  for (int i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X",
                  static_cast<unsigned>(bits >> (8 * i) & 0xFF));
    text += byte;
  }
  return text;
}

enum class verdict { exact, lossy, impossible };

struct form {
  const char* name;
  int size = 0;
  std::uint64_t bits = 0;
  verdict how = verdict::impossible;
  std::string why;  // for lossy and impossible
};

// The sign, exponent and fraction fields of bits in the given format, and the power of two
// of the value written as 1.f x 2^p.
std::string fields_of(const form& f) {
  char text[128];
  if (f.how == verdict::impossible) return "";
  const bool mbf = f.name[0] == 'M';
  std::uint64_t sign = 0;
  std::uint64_t exponent = 0;
  std::uint64_t fraction = 0;
  int width = 0;
  long power = 0;
  bool zero = false;
  if (mbf) {
    const int top = f.size * 8;
    exponent = f.bits >> (top - 8);
    sign = f.bits >> (top - 9) & 1;
    fraction = f.bits & ((std::uint64_t{1} << (top - 9)) - 1);
    width = f.size == 4 ? 6 : 14;
    power = static_cast<long>(exponent) - 129;
    zero = exponent == 0;
    std::snprintf(text, sizeof text, "sign %llu  exponent %02llX  fraction %0*llX",
                  static_cast<unsigned long long>(sign), static_cast<unsigned long long>(exponent),
                  width, static_cast<unsigned long long>(fraction));
  } else {
    const int exponent_bits = f.size == 4 ? 8 : 11;
    const int fraction_bits = f.size == 4 ? 23 : 52;
    sign = f.bits >> (exponent_bits + fraction_bits) & 1;
    exponent = f.bits >> fraction_bits & ((std::uint64_t{1} << exponent_bits) - 1);
    fraction = f.bits & ((std::uint64_t{1} << fraction_bits) - 1);
    width = f.size == 4 ? 6 : 13;
    const long bias = f.size == 4 ? 127 : 1023;
    power = static_cast<long>(exponent) - bias;
    zero = exponent == 0 && fraction == 0;
    std::snprintf(text, sizeof text, "sign %llu  exponent %0*llX  fraction %0*llX",
                  static_cast<unsigned long long>(sign), f.size == 4 ? 2 : 3,
                  static_cast<unsigned long long>(exponent), width,
                  static_cast<unsigned long long>(fraction));
    if (exponent == (std::uint64_t{1} << exponent_bits) - 1) return text;
    if (exponent == 0 && !zero) return std::string(text) + " (subnormal)";
  }
  std::string result = text;
  if (!zero) result += " (2^" + std::to_string(power) + ")";
  return result;
}

// The four forms of a value given by its exact decimal text; mbf4_source or mbf8_source is the
// MBF value it came from, whose conversion to IEEE of the same size is the module's (which
// truncates) rather than rounding to nearest.
std::vector<form> forms_of(const std::string& text, std::optional<std::uint32_t> mbf4_source,
                           std::optional<std::uint64_t> mbf8_source) {
  const std::optional<decimal> value = reduce(text);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto judge = [&](form& f, long double result) {
    std::optional<decimal> got = reduce(exact_text(result));
    // The two MBF zeros stand for 0 and -0.
    if (got && value && got->digits.empty() && value->digits.empty() && value->special.empty()) {
      got->negative = std::signbit(result);
    }
    f.how = got == value ? verdict::exact : verdict::lossy;
    if (f.how == verdict::lossy) f.why = "rounded to nearest";
  };

  std::vector<form> forms(4);
  const char* names[] = {"MBF single", "MBF double", "IEEE single", "IEEE double"};
  for (std::size_t i = 0; i < 4; ++i) {
    forms[i].name = names[i];
    forms[i].size = i % 2 == 0 ? 4 : 8;
  }

  std::uint32_t m4 = 0;
  if (mbf4_source) {
    m4 = *mbf4_source;
    forms[0].bits = m4;
    forms[0].how = verdict::exact;
  } else if (msbin::parse_mbf4(first, last, m4) == msbin::parse_error::none) {
    forms[0].bits = m4;
    judge(forms[0], (m4 == 0x800000) ? -0.0L : mbf4_value(m4));
  } else {
    forms[0].why = "outside the MBF range";
  }

  std::uint64_t m8 = 0;
  if (mbf8_source) {
    m8 = *mbf8_source;
    forms[1].bits = m8;
    forms[1].how = verdict::exact;
  } else if (msbin::parse_mbf8(first, last, m8) == msbin::parse_error::none) {
    forms[1].bits = m8;
    judge(forms[1], (m8 == std::uint64_t{1} << 55) ? -0.0L : mbf8_value(m8));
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
    if (forms[2].how == verdict::lossy) {
      forms[2].why = m4 >> 24 == 0 ? "every MBF zero becomes +0" : "subnormal, low bits dropped";
    }
  } else {
    float f = 0;
    if (msbin::parse_f4(first, last, f) == msbin::parse_error::none) {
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
    if (forms[3].how == verdict::lossy) {
      forms[3].why = m8 >> 56 == 0 ? "every MBF zero becomes +0" : "3 low bits dropped";
    }
  } else {
    double d = 0;
    if (msbin::parse_f8(first, last, d) == msbin::parse_error::none) {
      std::memcpy(&forms[3].bits, &d, 8);
      judge(forms[3], d);
    } else {
      forms[3].why = "outside the IEEE double range";
    }
  }
  return forms;
}

// MBF bytes written as 8 or 16 hex digits, with or without spaces between the bytes.
std::optional<std::vector<unsigned char>> hex_value(const std::string& text) {
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      if (digits.size() % 2 != 0) return std::nullopt;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += c;
  }
  if (digits.size() != 8 && digits.size() != 16) return std::nullopt;
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

void print(const std::string& heading, const std::string& value, const std::string& exactly,
           const std::vector<form>& forms) {
  std::printf("%s\n", heading.c_str());
  if (!value.empty()) std::printf("  value    %s\n", value.c_str());
  if (!exactly.empty() && reduce(exactly) != reduce(value)) {
    std::printf("  exactly  %s\n", exactly.c_str());
  }
  for (const form& f : forms) {
    const char* how = f.how == verdict::exact   ? "exact"
                      : f.how == verdict::lossy ? "lossy"
                                                : "impossible";
    const std::string bytes = f.how == verdict::impossible ? "-" : hex_bytes(f.bits, f.size);
    std::string line = fields_of(f);
    if (!f.why.empty()) line += line.empty() ? f.why : ", " + f.why;
    std::printf("  %-11s  %-23s  %-10s  %s\n", f.name, bytes.c_str(), how, line.c_str());
  }
}

}  // namespace

int show(const std::vector<std::string>& values) {
  bool first = true;
  for (const std::string& text : values) {
    if (!first) std::printf("\n");
    first = false;
    if (const auto bytes = hex_value(text)) {
      if (bytes->size() == 4) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, bytes->data(), 4);
        char shortest[msbin::mbf4_chars_max];
        const std::string value(shortest, msbin::format_mbf4(shortest, bits));
        const long double exact = bits == 0x800000 ? -0.0L : mbf4_value(bits);
        // The same value as an MBF double: the fraction moves to the top of the wider field.
        const std::uint64_t wide = bits >> 24 == 0 ? (bits == 0x800000 ? std::uint64_t{1} << 55 : 0)
                                                   : std::uint64_t{bits} << 32;
        print(hex_bytes(bits, 4) + ": MBF single", value, exact_text(exact),
              forms_of(exact_text(exact), bits, wide));
      } else {
        std::uint64_t bits = 0;
        std::memcpy(&bits, bytes->data(), 8);
        char shortest[msbin::mbf8_chars_max];
        const std::string value(shortest, msbin::format_mbf8(shortest, bits));
        const long double exact = bits == std::uint64_t{1} << 55 ? -0.0L : mbf8_value(bits);
        print(hex_bytes(bits, 8) + ": MBF double", value, exact_text(exact),
              forms_of(exact_text(exact), std::nullopt, bits));
      }
      continue;
    }
    if (!reduce(text)) {
      throw failure(text + ": neither MBF bytes in hex (8 or 16 digits) nor a decimal number");
    }
    print(text + ": decimal", "", "", forms_of(text, std::nullopt, std::nullopt));
  }
  std::fflush(stdout);
  if (std::ferror(stdout)) fail_with_errno("standard output");
  return 0;
}

}  // namespace mbf
