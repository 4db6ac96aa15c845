// The wording of the text formats' diagnostics, kept together so that they stay consistent and
// each fits on one line.
#ifndef MSBIN_FORMATS_MESSAGES_HPP
#define MSBIN_FORMATS_MESSAGES_HPP

#include <cstddef>
#include <string>
#include <string_view>

namespace msbin::detail {

std::string header_mismatch(std::size_t column, std::string_view found, std::string_view expected);
std::string unterminated_quote();
// A row of text longer than any record could need: an unclosed quote, or not row text at all.
std::string row_too_long(std::size_t limit);
std::string bad_quoting();
std::string bad_escape(std::string_view sequence);
std::string invalid_json(std::string_view parser_message);
std::string json_not_an_object();
std::string json_unknown_key(std::string_view key);
std::string json_field_twice();
std::string json_field_missing();
std::string json_wrong_kind(bool want_string, std::string_view found);

// With the columns matched by name: a header cell that names no field, a field named twice,
// and a field no column names.
std::string header_unknown(std::size_t column, std::string_view found);
std::string header_twice(std::size_t column, std::string_view name);
std::string header_missing();
// Said after a failure to read text that may be something else (misread_hint).
std::string looks_like_json_lines(std::string_view format_option);
std::string not_utf8_hint(std::string_view encoding_option);
// Said after a wrong count of fields when the one cell found holds a ';'.
std::string semicolons_hint();

// Text that starts with a UTF-16 byte order mark: what Windows calls "Unicode" text.
std::string utf16_text();

}  // namespace msbin::detail

#endif
