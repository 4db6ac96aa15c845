// The text forms a record becomes one row of.
#ifndef MSBIN_TEXT_FORMAT_HPP
#define MSBIN_TEXT_FORMAT_HPP

#include <optional>
#include <string_view>

namespace msbin {

enum class text_format : unsigned char {
  csv,    // RFC 4180: comma-separated, quoted when needed, LF line ends
  tsv,    // tab-separated, never quoted; \t \n \r \\ stand for tab, LF, CR and backslash
  jsonl,  // JSON Lines: one object per record, the field names as keys
};

// "csv", "tsv" or "jsonl"; nothing for any other name.
std::optional<text_format> text_format_named(std::string_view name) noexcept;

}  // namespace msbin

#endif
