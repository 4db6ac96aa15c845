// Running the tool's dump and load commands on inputs made from fuzz data, in the scratch
// directory, with the checks that hold for every run: a run that fails leaves no output and
// no temporary file, and an earlier target stays as it was.
#ifndef MSBIN_FUZZ_TOOL_HPP
#define MSBIN_FUZZ_TOOL_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "msbin/layout.hpp"
#include "msbin/row_format.hpp"

namespace msbin::fuzz {

// What one fuzz input asks for. Byte 0 holds the options: bits 0-1 the format (csv, tsv,
// jsonl, csv), bit 2 no header row, bit 3 the command's flag (load --truncate, dump
// --ignore-trailing), bits 4-5 the encoding (CP437, ISO-8859-1, UTF-8, ASCII; with format 3,
// SHIFT_JIS, ISO-2022-JP, UTF-7, EUC-JP), bits 6-7 the bytes dump skips (0-3). The layout follows,
// up to the first newline; the rest is the input. A NUL in the layout's line ends the layout and
// starts the extra options (none when there is no NUL, so older inputs keep their meaning).
struct tool_input {
  unsigned options;  // byte 0 itself, for commands that read its bits their own way
  row_format format;
  bool header;
  bool flag;
  std::string encoding;
  std::uint64_t skip;
  std::string layout;
  std::string_view body;
  // The extra options, byte by byte: 1 the flags below, 2 the first record (0 for all) and 3 the
  // last (0 for to the end) or, with extra_count, the count; 4 the CSV delimiter; 5 the load's
  // --text-encoding (bit 0: CP437, bit 1: ISO-8859-1 instead) and --skip (bits 2-7).
  unsigned extra = 0;
  std::uint64_t first_record = 0;
  std::uint64_t last_record = 0;
  char delimiter = ',';
  unsigned load_flags = 0;
};

// The flags of tool_input::extra.
inline constexpr unsigned extra_record_numbers = 1;
inline constexpr unsigned extra_glyphs = 2;
inline constexpr unsigned extra_fixed = 4;
inline constexpr unsigned extra_skip_empty = 8;
inline constexpr unsigned extra_delimiter = 16;
inline constexpr unsigned extra_by_name = 32;
inline constexpr unsigned extra_records = 64;
inline constexpr unsigned extra_count = 128;

// Nothing when the data has no options byte or no newline.
std::optional<tool_input> split_input(const std::uint8_t* data, std::size_t size);

// The header bytes load writes before the records.
std::uint64_t load_skip(const tool_input& options);

// The layout, when it parses and shows at least one field.
std::optional<msbin::layout> shown_layout(const std::string& text);

// The output of mbf dump or mbf load for the given input file contents, or nothing when the
// command refuses it with its one-line failure. Any other exception escapes. Jobs is the
// command's --jobs.
std::optional<std::string> run_dump(const tool_input& options, std::string_view records,
                                    std::size_t jobs = 1);
std::optional<std::string> run_load(const tool_input& options, std::string_view text,
                                    std::size_t jobs = 1);
// The same for mbf recode; input and output are set here.
std::optional<std::string> run_recode(mbf::recode_options options, std::string_view records);

// The message of the last run that failed.
const std::string& last_failure();

}  // namespace msbin::fuzz

#endif
