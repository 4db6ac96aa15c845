// The words of a BASIC program's text: names, numbers, strings and symbols, and the statements
// they make, as far as reading record layouts needs them.
#ifndef MSBIN_BASIC_SCANNER_HPP
#define MSBIN_BASIC_SCANNER_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/basic/program_layout.hpp"

namespace msbin::basic::detail {

// A line of the program as the layout reader sees it: every line has a number, its place in the
// program (1-based) when the program gives it none.
struct source_line {
  int number;
  std::string text;
};

// The lines of read_program or split_text, each with its number.
std::vector<source_line> numbered(const std::vector<program_line>& lines);

enum class token_kind : unsigned char { name, number, string, symbol };

struct token {
  token_kind kind;
  // Names and keywords in upper case, with their type suffix; the contents of a string without
  // its quotes; a number as written; a symbol as one or two characters ("<>", ">=").
  std::string text;
  std::size_t begin;  // byte offsets of the token in its statement's source
  std::size_t end;
  double value = 0;  // of a number
  // Of a name without a suffix: the suffix the DEFINT, DEFLNG, DEFSNG, DEFDBL and DEFSTR
  // statements before it give its first letter ('!' when none does).
  char implied = '!';
};

struct statement {
  int line;                   // the program line it is on
  std::string source;         // the line's text, continuation lines joined
  std::vector<token> tokens;  // never empty
  std::string comment;        // the text of a ' or REM comment that ends the statement's line
};

// Whether token is the name, keyword or symbol text.
inline bool is(const token& t, std::string_view text) {
  return t.kind != token_kind::string && t.kind != token_kind::number && t.text == text;
}

/**
 * Splits the program into statements, in program order: at colons, and after THEN and ELSE,
 * so that the statements of an IF stand alone. Comments (' and REM) and DATA items are dropped;
 * a comment's text stays with the statement before it, or with an empty REM statement, so that
 * metacommands such as $INCLUDE can be found. A line that ends in " _" (QuickBASIC) goes on in
 * the next. Any bytes scan: what is not part of a name, number or string is a symbol.
 */
std::vector<statement> scan(const std::vector<source_line>& program);

}  // namespace msbin::basic::detail

#endif  // MSBIN_BASIC_SCANNER_HPP
