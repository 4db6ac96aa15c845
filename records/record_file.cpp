#include "msbin/record_file.hpp"

#include <algorithm>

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

}  // namespace msbin
