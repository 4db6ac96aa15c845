// How each text format writes a cell; the row writer reserves the room they need.
#ifndef MSBIN_FORMATS_WRITERS_HPP
#define MSBIN_FORMATS_WRITERS_HPP

#include <string_view>

namespace msbin::detail {

// Writes a CSV cell, quoted (its quotes doubled) when it holds the delimiter, a quote, CR or LF,
// or when it is empty and quote_empty is set; requires room for 2 bytes per input byte plus 2.
char* write_csv_text(char* out, std::string_view utf8, bool quote_empty, char delimiter);

// Writes a TSV cell with tab, LF, CR and backslash as \t \n \r \\; requires room for 2 bytes per
// input byte.
char* write_tsv_text(char* out, std::string_view utf8);

// Writes text as a JSON string; requires room for 6 bytes per input byte plus 2.
char* write_json_string(char* out, std::string_view text);

// The JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(const char* p, const char* end);

// The end of the JSON number at the start of [p, end), when the run of the characters numbers
// are made of (digits, - + . e E) there is one, of a double's range as the JSON parser takes
// them: at most 300 characters, with an exponent of at most two digits. Null otherwise.
const char* short_json_number_end(const char* p, const char* end);

// A quick first try of short_json_number_end, at p with at least 16 bytes from it: the end of
// a number of the shape dump writes for a price, -?(0|[1-9][0-9]*)(.[0-9]+)? in fewer than 16
// characters and followed by ',' or '}', where short_json_number_end ends it too. Null for any
// other text, which short_json_number_end may yet take.
const char* plain_json_number_end(const char* p) noexcept;

}  // namespace msbin::detail

#endif
