/*
 * Links the table options of the command line to a dump's settings in two steps. The first
 * registers each option against its field in a table_options, which keeps its default until
 * parsing. The second copies the fields over, so it has to run after parsing. The two word tables
 * change only help text.
 */
#include "table_options.hpp"

#include <CLI/CLI.hpp>

#include "arguments.hpp"

namespace mbf {

const table_words dump_table_words{
    .format = "Text format (csv)",
    .skip_empty = "Leave out unwritten records (all bytes 0), counted on standard error",
    .bom = "Start the text with a UTF-8 byte order mark (Excel needs it to read UTF-8)",
    .trim =
        "Drop RSET's leading spaces from right-aligned text fields (sNr), as LSET's trailing "
        "ones always are",
};

const table_words migrate_table_words{
    .format = "Text format of the tables (csv)",
    .skip_empty = "Leave out unwritten records (all bytes 0)",
    .bom = "Start each table with a UTF-8 byte order mark (Excel needs it to read UTF-8)",
    .trim = "Drop RSET's leading spaces from right-aligned text fields (sNr)",
};

void add_table_options(CLI::App* command, table_options& options, const table_words& words) {
  add_choice(command, "--format", options.format, row_formats, words.format);
  command->add_option("--encoding", options.encoding, "Code page of the strings (CP437)");
  // The header is on by default and this option can only turn it off, so a callback stores false
  // where a plain flag would store true.
  command->add_flag_callback(
      "--no-header", [&options] { options.header = false; }, "Write no header row of names");
  command->add_flag("--record-numbers", options.record_numbers,
                    "Add a first column, record, with each record's number as GET has it");
  command->add_flag("--skip-empty", options.skip_empty, words.skip_empty);
  command->add_flag("--glyphs", options.glyphs,
                    "Control bytes 01-1F, 7F in strings as the pictures a PC screen showed");
  CLI::Option* fixed =
      command->add_flag("--fixed", options.fixed, "Numbers without exponents: 6000000, not 6e+06");
  // In CLI11 an exclusion holds both ways: --fixed and --numbers given together fail the parse, in
  // either order.
  add_choice(command, "--numbers", options.basic_numbers, number_styles, number_styles_help)
      ->excludes(fixed);
  command->add_flag("--trim", options.trim, words.trim);
  command->add_flag("--bom", options.bom, words.bom);
}

// A new option needs its line here too: without it the option parses, but the setting keeps the
// value it had.
void apply_table_options(const table_options& options, msbin::dump_settings& settings) {
  settings.format = options.format;
  settings.encoding = options.encoding;
  settings.header = options.header;
  settings.record_numbers = options.record_numbers;
  settings.skip_empty = options.skip_empty;
  settings.glyphs = options.glyphs;
  settings.fixed = options.fixed;
  settings.basic_numbers = options.basic_numbers;
  settings.bom = options.bom;
  settings.trim = options.trim;
}

}  // namespace mbf
