/*
 * Supplies the sets of formatting and parsing functions for numbers that the record codec works
 * with. One helper fills a plain set; the fixed-notation and BASIC sets start from it and replace
 * some formatters, so all three parse alike. Each set is built once and handed out by reference.
 */
#include "msbin/decimal_text.hpp"

#include <bit>
#include <cstdint>
#include <string_view>

#include "msbin/basic_print.hpp"
#include "msbin/text.hpp"

namespace msbin {

namespace {

number_status status_of(parse_error error) {
  // Only a range error keeps its own status; every other failure is reported as invalid.
  switch (error) {
    case parse_error::none:
      return number_status::ok;
    case parse_error::out_of_range:
      return number_status::out_of_range;
    default:
      return number_status::invalid;
  }
}

number_text make_number_text() {
  number_text text;
  text.format_mbf4 = [](char* out, std::uint32_t bits) { return format_mbf4(out, bits); };
  text.format_mbf8 = [](char* out, std::uint64_t bits) { return format_mbf8(out, bits); };
  // IEEE values travel as raw bits and are reinterpreted, not converted: 0x3F800000 is 1.0f.
  text.format_f4 = [](char* out, std::uint32_t bits) {
    return format_f4(out, std::bit_cast<float>(bits));
  };
  text.format_f8 = [](char* out, std::uint64_t bits) {
    return format_f8(out, std::bit_cast<double>(bits));
  };
  text.parse_mbf4 = [](std::string_view s, std::uint32_t& bits) {
    return status_of(parse_mbf4(s.data(), s.data() + s.size(), bits));
  };
  text.parse_mbf8 = [](std::string_view s, std::uint64_t& bits) {
    return status_of(parse_mbf8(s.data(), s.data() + s.size(), bits));
  };
  text.parse_f4 = [](std::string_view s, std::uint32_t& bits) {
    // Starts at zero because bits is assigned below whatever the status, so callers must check the
    // status before using it.
    float value = 0;
    const number_status status = status_of(parse_f4(s.data(), s.data() + s.size(), value));
    bits = std::bit_cast<std::uint32_t>(value);
    return status;
  };
  text.parse_f8 = [](std::string_view s, std::uint64_t& bits) {
    double value = 0;
    const number_status status = status_of(parse_f8(s.data(), s.data() + s.size(), value));
    bits = std::bit_cast<std::uint64_t>(value);
    return status;
  };
  return text;
}

}  // namespace

const number_text& decimal_number_text(bool fixed) {
  // Both sets are built on the first call, whichever is asked for; initialisation of local statics
  // is thread-safe, and the references stay valid until the program exits.
  static const number_text text = make_number_text();
  static const number_text fixed_text = [] {
    number_text t = make_number_text();
    // The shortest text is written to out first, then to_fixed_notation gets that buffer with the
    // formatter's result, and its own result is what the caller sees.
    t.format_mbf4 = [](char* out, std::uint32_t bits) {
      return to_fixed_notation(out, format_mbf4(out, bits));
    };
    t.format_mbf8 = [](char* out, std::uint64_t bits) {
      return to_fixed_notation(out, format_mbf8(out, bits));
    };
    t.format_f4 = [](char* out, std::uint32_t bits) {
      return to_fixed_notation(out, format_f4(out, std::bit_cast<float>(bits)));
    };
    t.format_f8 = [](char* out, std::uint64_t bits) {
      return to_fixed_notation(out, format_f8(out, std::bit_cast<double>(bits)));
    };
    return t;
  }();
  return fixed ? fixed_text : text;
}

const number_text& basic_number_text() {
  static const number_text text = [] {
    // Only the two MBF formatters are replaced below; the other six functions stay those of the
    // plain set.
    number_text t = make_number_text();
    t.format_mbf4 = [](char* out, std::uint32_t bits) { return format_basic_mbf4(out, bits); };
    t.format_mbf8 = [](char* out, std::uint64_t bits) { return format_basic_mbf8(out, bits); };
    return t;
  }();
  return text;
}

}  // namespace msbin
