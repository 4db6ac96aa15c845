// The subcommands of mbf and their options, as the command line sets them.
#ifndef MSBIN_CLI_COMMANDS_HPP
#define MSBIN_CLI_COMMANDS_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "msbin/basic/listing.hpp"
#include "msbin/row_format.hpp"
#include "msbin/sessions.hpp"
#include "table_options.hpp"

namespace CLI {
class App;
}

namespace mbf {

using msbin::row_format;

// The bytes of records a command handles at once, the sessions' own. The fuzz targets make it
// small, to reach the chunks' edges.
using msbin::default_chunk_bytes;

struct dump_options {
  std::string layout;  // the text of the layout, @FILE already read
  std::uint64_t skip = 0;
  table_options table;
  bool ignore_trailing = false;
  bool pad_last = false;  // bytes after the last whole record make one more, padded with zeros
  // Which records, numbered as BASIC's GET numbers them (a header of whole records counts).
  std::uint64_t first_record = 1;
  std::optional<std::uint64_t> last_record;
  std::optional<std::uint64_t> count;
  char delimiter = ',';
  // FIELD=VALUE:LAYOUT for each kind of record whose layout depends on a field of layout.
  std::vector<std::string> layout_by;
  // A BASIC program whose views of the file give the layouts, instead of layout.
  std::string program;
  msbin::basic::dialect dialect = msbin::basic::dialect::gw_basic;
  std::string output = "-";
  std::string input = "-";
  std::size_t chunk_bytes = default_chunk_bytes;
  std::size_t jobs = 0;  // threads that format rows; 0 for every processor
};

struct load_options {
  std::string layout;
  row_format format = row_format::csv;
  std::string encoding = "CP437";
  bool header = true;
  bool truncate = false;
  bool trim = false;          // sNr fields padded on the left, as RSET pads them
  std::string text_encoding;  // of the text input, when not UTF-8 (a single-byte code page)
  char delimiter = ',';
  bool by_name = false;         // columns matched by the header's names
  bool record_numbers = false;  // the first column holds record numbers, which are passed over
  bool glyphs = false;          // CP437's pictures of control bytes stand for those bytes
  // The bytes before the first record: skip of them, copied from header_from when it is given,
  // zeros otherwise; count_at names a field of the header ("0:i2") for the number of records.
  std::uint64_t skip = 0;
  std::string header_from;
  std::string count_at;
  // A BASIC program whose views of the output file give the layouts, as for dump.
  std::string program;
  msbin::basic::dialect dialect = msbin::basic::dialect::gw_basic;
  std::string output;
  std::string input = "-";
  std::size_t chunk_bytes = default_chunk_bytes;
  std::size_t jobs = 0;  // threads that read rows where the text cuts safely; 0 for every one
};

struct migrate_options {
  table_options table;   // how each data file's table is written
  std::size_t jobs = 0;  // files migrated at once; 0 for every processor
  std::string output;    // the output folder
  std::string input;     // the folder migrated
};

int migrate(const migrate_options& options);

using msbin::impossible_policy;
using msbin::recode_target;

struct recode_options {
  std::string layout;
  recode_target to = recode_target::ieee;
  std::uint64_t skip = 0;
  impossible_policy impossible = impossible_policy::error;
  bool ignore_trailing = false;
  std::string output = "-";
  std::string input = "-";
  std::size_t chunk_bytes = default_chunk_bytes;
};

struct list_options {
  std::string encoding = "CP437";
  msbin::basic::dialect dialect = msbin::basic::dialect::gw_basic;
  bool crlf = false;  // the interpreter's own bytes: code page, CR LF, a final 0x1A
  std::string output = "-";
  std::string input = "-";
};

struct tokenise_options {
  std::string encoding = "CP437";  // the code page the program's text is saved in
  msbin::basic::dialect dialect = msbin::basic::dialect::gw_basic;
  bool crlf = false;     // the input holds the code page's bytes, as list --crlf writes them
  bool protect = false;  // SAVE "X",P rather than SAVE "X"
  std::string output = "-";
  std::string input = "-";
};

enum class guess_format { text, jsonl };

struct guess_options {
  std::uint64_t skip = 0;
  guess_format format = guess_format::text;
  std::size_t top = 4;
  std::string program;  // a BASIC program whose layouts are checked against the file instead
  msbin::basic::dialect dialect = msbin::basic::dialect::gw_basic;  // the program's
  std::string check;  // a layout checked against the file instead
  std::string input = "-";
};

enum class layout_format { text, jsonl };

struct layout_options {
  layout_format format = layout_format::text;
  std::string encoding = "CP437";
  msbin::basic::dialect dialect = msbin::basic::dialect::gw_basic;
  std::string input = "-";
};

// Each returns the exit status; failures are thrown as mbf::failure.
int dump(const dump_options& options);
int load(const load_options& options);
int recode(const recode_options& options);
int show(const std::vector<std::string>& values);
int list(const list_options& options);
int guess(const guess_options& options);
int layout(const layout_options& options);
int tokenise(const tokenise_options& options);

// Each adds its subcommand and the subcommand's options to the command line, and returns what
// runs it once the command line has been parsed.
using command_runner = std::function<int()>;
command_runner add_dump_command(CLI::App& app);
command_runner add_load_command(CLI::App& app);
command_runner add_recode_command(CLI::App& app);
command_runner add_show_command(CLI::App& app);
command_runner add_list_command(CLI::App& app);
command_runner add_guess_command(CLI::App& app);
command_runner add_layout_command(CLI::App& app);
command_runner add_tokenise_command(CLI::App& app);
command_runner add_migrate_command(CLI::App& app);

}  // namespace mbf

#endif  // MSBIN_CLI_COMMANDS_HPP
