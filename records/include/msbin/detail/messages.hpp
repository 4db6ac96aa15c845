// The wording of the diagnostics about data that the record library produces (code pages,
// cells, records), and the quoting helpers that the layout parser and the text formats use for
// theirs, so that messages stay consistent and each fits on one line. The layout parser words
// its syntax errors where it finds them; the text formats' own messages are in formats/.
// Not part of the installed interface.
#ifndef MSBIN_DETAIL_MESSAGES_HPP
#define MSBIN_DETAIL_MESSAGES_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msbin/layout.hpp"

namespace msbin::detail {

// Text in double quotes with C-style escapes for control characters, quotes, backslashes and
// bytes that are not UTF-8, cut after 40 bytes with "..." so that a diagnostic stays one short
// line.
std::string quote_text(std::string_view text);
// One character in single quotes, or its code when it is not printable ASCII.
std::string quote_char(char c);
// A number or integer as the input spelled it: as is when short and plain, else quoted.
std::string show_value(std::string_view text);

std::string unknown_encoding(std::string_view name);
std::string space_not_one_byte(std::string_view encoding);
std::string glyphs_need_single_byte(std::string_view encoding);
std::string undecodable_byte(unsigned char byte, std::string_view encoding);
std::string incomplete_character(std::string_view encoding);
std::string unencodable_character(std::string_view utf8_char, char32_t code_point,
                                  std::string_view encoding);
std::string invalid_utf8();

std::string not_an_integer(std::string_view text);
std::string integer_does_not_fit(std::string_view text, field_type type);
std::string not_a_number(std::string_view text);
std::string number_does_not_fit(std::string_view text, field_type type);
std::string text_too_long(std::size_t bytes, std::size_t size);
std::string not_hex(std::string_view text, std::size_t size);
std::string not_the_spelling(std::string_view code_page);

std::string wrong_field_count(std::size_t expected, std::size_t found);

}  // namespace msbin::detail

#endif
