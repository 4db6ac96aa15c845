// The options of how records are written as text, which dump and migrate both take: the format,
// the code page, the header row, the record numbers and the way numbers and strings are shown.
#ifndef MSBIN_CLI_TABLE_OPTIONS_HPP
#define MSBIN_CLI_TABLE_OPTIONS_HPP

#include <string>

#include "msbin/row_format.hpp"
#include "msbin/sessions.hpp"

namespace CLI {
class App;
}

namespace mbf {

struct table_options {
  msbin::row_format format = msbin::row_format::csv;
  std::string encoding = "CP437";
  bool header = true;           // a header row of names
  bool record_numbers = false;  // a first column with each record's number
  bool skip_empty = false;      // leave out records of zero bytes only
  bool glyphs = false;          // control bytes as the pictures of CP437
  bool fixed = false;           // numbers without exponents where readable
  bool basic_numbers = false;   // MBF numbers as BASIC's PRINT shows them
  bool bom = false;             // each output starts with a UTF-8 byte order mark
  bool trim = false;            // RSET's leading padding dropped from sNr fields
};

// The help of the options whose words differ between the commands: what the text is (one
// output, or a table for each data file), and what each command says more.
struct table_words {
  const char* format;
  const char* skip_empty;
  const char* bom;
  const char* trim;
};
extern const table_words dump_table_words;
extern const table_words migrate_table_words;

// Adds --format, --encoding, --no-header, --record-numbers, --skip-empty, --glyphs, --fixed,
// --numbers, --trim and --bom to command; parsing sets options, which must outlive command.
void add_table_options(CLI::App* command, table_options& options, const table_words& words);

// The table options as the dump session takes them.
void apply_table_options(const table_options& options, msbin::dump_settings& settings);

}  // namespace mbf

#endif  // MSBIN_CLI_TABLE_OPTIONS_HPP
