#include "msbin/record_file.hpp"

#include <algorithm>
#include <cstring>

#include "msbin/detail/format.hpp"
#include "msbin/detail/messages.hpp"
#include "msbin/record_error.hpp"

namespace msbin {

std::string layout_position(std::string_view text, std::size_t column) {
  const std::size_t index = std::min(column - 1, text.size());
  const auto lines = static_cast<std::size_t>(std::count(text.data(), text.data() + index, '\n'));
  if (lines == 0) return "column " + std::to_string(column);
  const std::size_t line_start = text.rfind('\n', index - 1) + 1;
  return "line " + std::to_string(lines + 1) + ", column " + std::to_string(index - line_start + 1);
}

std::string layout_error_text(std::string_view text, const layout_error& error) {
  return "layout: " + layout_position(text, error.column()) + ": " + error.message();
}

std::string quoted(std::string_view text) { return detail::quote_text(text); }

layout parse_layout_or_fail(std::string_view text, bool shown) {
  layout parsed;
  try {
    parsed = parse_layout(text);
  } catch (const layout_error& e) {
    throw settings_error(layout_error_text(text, e));
  }
  if (shown && parsed.visible.empty()) {
    throw settings_error("layout: every field is hidden (xN), so there is nothing to show");
  }
  return parsed;
}

code_page code_page_or_fail(const std::string& name, bool glyphs, std::string_view what) {
  // iconv takes "" for the locale's own code page, which is not a choice to make by accident.
  if (name.empty()) throw settings_error(std::string(what) + ": the name is empty");
  try {
    return code_page(name, glyphs);
  } catch (const encoding_error& e) {
    throw settings_error(std::string(what) + ": " + e.what());
  }
}

std::string shorter_than_skip(std::uint64_t skip) {
  return "shorter than the " + std::to_string(skip) + " bytes to skip";
}

std::string trailing_bytes(std::uint64_t records, std::uint64_t trailing, std::size_t record_size,
                           std::string_view accepted_by) {
  const bool one = trailing == 1;
  std::string text = std::to_string(trailing) + (one ? " byte" : " bytes");
  if (records == 0) {
    text += std::string(one ? " is" : " are") + " shorter than one record of " +
            std::to_string(record_size) + " bytes";
  } else {
    text += " after record " + std::to_string(records) + (one ? " does" : " do") +
            " not make a whole record of " + std::to_string(record_size) + " bytes";
  }
  if (!accepted_by.empty()) {
    text += " (" + std::string(accepted_by) + " accepts " + (one ? "it)" : "them)");
  }
  return text;
}

namespace {

template <typename Format>
bool stray_zero(const unsigned char* bytes) {
  typename Format::bits bits;
  std::memcpy(&bits, bytes, sizeof bits);
  return (bits & Format::exponent_mask) == 0 && bits != 0 && bits != Format::negative_zero;
}

}  // namespace

bool detail::is_stray_zero_with_zero_exponent(const field& f,
                                              const unsigned char* record) noexcept {
  if (f.type == field_type::mbf4) return stray_zero<detail::mbf4_format>(record + f.offset);
  if (f.type == field_type::mbf8) return stray_zero<detail::mbf8_format>(record + f.offset);
  return false;
}

namespace {

template <typename Format>
std::size_t count_stray(const unsigned char* values, std::size_t count, std::size_t stride,
                        std::size_t& first) noexcept {
  std::size_t found = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!stray_zero<Format>(values + i * stride)) continue;
    if (found++ == 0) first = i;
  }
  return found;
}

}  // namespace

std::size_t count_stray_zeros(field_type type, const unsigned char* values, std::size_t count,
                              std::size_t stride, std::size_t& first) noexcept {
  if (type == field_type::mbf4)
    return count_stray<detail::mbf4_format>(values, count, stride, first);
  if (type == field_type::mbf8)
    return count_stray<detail::mbf8_format>(values, count, stride, first);
  return 0;
}

std::string stray_zeros_written(std::uint64_t count, std::uint64_t first_record,
                                std::size_t field_size) {
  const bool one = count == 1;
  return std::to_string(count) + (one ? " MBF zero" : " MBF zeros") + " with other bits set " +
         (one ? "was" : "were") + " written as 0, which loads as the plain zero (an h" +
         std::to_string(field_size) + " field keeps their bytes), the first in record " +
         std::to_string(first_record);
}

}  // namespace msbin
