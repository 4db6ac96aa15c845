/*
 * Words the failures that reading rows can end in. Each function builds a new string and keeps no
 * state. Cell text, names and keys pass through quote_text, while the parser's message, the kind
 * of JSON value found and the option names go in as given. The hints that open with a space and a
 * bracket are meant to follow another message directly.
 */
#include "messages.hpp"

#include "msbin/detail/messages.hpp"

namespace msbin::detail {

std::string header_mismatch(std::size_t column, std::string_view found, std::string_view expected) {
  return "header column " + std::to_string(column) + " is " + quote_text(found) +
         ", the layout says " + quote_text(expected);
}

std::string unterminated_quote() { return "quoted field not closed before the end of the input"; }

std::string row_too_long(std::size_t limit) {
  // The shift turns bytes into whole MiB and rounds down: 8388608 gives 8.
  return "row longer than " + std::to_string(limit >> 20) +
         " MiB, more than any record needs (a quote not closed?)";
}

std::string bad_quoting() {
  return "bad quoting (a quote inside an unquoted field, or text after a closing quote)";
}

std::string bad_escape(std::string_view sequence) {
  // The list matches the escapes tsv_reader::read_row decodes; a new one belongs in both.
  return "bad escape " + quote_text(sequence) + " (known: \\t \\n \\r \\\\)";
}

std::string invalid_json(std::string_view parser_message) {
  return "invalid JSON: " + std::string(parser_message);
}

std::string json_not_an_object() { return "expected one JSON object on the line"; }

std::string json_unknown_key(std::string_view key) { return "unknown field " + quote_text(key); }

// Names no field, so it makes sense only beside the field name that fail_at_line takes apart from
// the detail; json_field_missing and header_missing are the same.
std::string json_field_twice() { return "given twice"; }

std::string json_field_missing() { return "missing"; }

std::string json_wrong_kind(bool want_string, std::string_view found) {
  // The first piece must be a std::string, since two string literals cannot be added.
  return std::string(want_string ? "expected a string" : "expected a number") + ", found " +
         std::string(found);
}

std::string header_unknown(std::size_t column, std::string_view found) {
  return "header column " + std::to_string(column) + " is " + quote_text(found) +
         ", which is no field of the layout";
}

std::string header_twice(std::size_t column, std::string_view name) {
  return "header column " + std::to_string(column) + " names " + quote_text(name) + " again";
}

std::string header_missing() { return "no column of the header names it"; }

std::string semicolons_hint() {
  return " (the row holds ';': are the values separated by semicolons?)";
}

std::string looks_like_json_lines(std::string_view format_option) {
  return " (the text looks like JSON Lines: " + std::string(format_option) + " reads it)";
}

std::string not_utf8_hint(std::string_view encoding_option) {
  return " (if the text is CP437, as DOS programs wrote it, " + std::string(encoding_option) +
         " reads it)";
}

std::string utf16_text() {
  return "the text is UTF-16 (it starts with that byte order mark), not UTF-8; "
         "iconv -f UTF-16 -t UTF-8 converts it";
}

}  // namespace msbin::detail
