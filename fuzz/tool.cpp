/*
 * Turns a block of fuzz bytes into command options and runs dump, load or recode in-process on
 * files in the scratch directory. split_input cuts the bytes into options, layout and body; the
 * run_ functions fill their command's own options type and hand it to the template run, which
 * writes the files, calls the command and reads the result back. A refusal comes back as nullopt,
 * with its message kept in one string that the next refusal overwrites. Runs also share the
 * scratch directory, which run empties first, so they must not overlap.
 */
#include "tool.hpp"

#include <utility>

#include "commands.hpp"
#include "failure.hpp"
#include "fuzz.hpp"
#include "options.hpp"

namespace msbin::fuzz {

namespace {

// Written to out.dat before the command starts, so that a failed run can be compared with it byte
// for byte.
constexpr std::string_view earlier = "earlier output\n";

// Set only when a run fails; a run that succeeds leaves the older message in place.
std::string failure_text;

// Chunks of one record, or of a few dozen bytes' worth, so that inputs of a few records
// already cross the edges between chunks; chosen by the input's length.
std::size_t chunk_bytes(std::size_t input_size) { return 1 + 64 * (input_size % 3); }

// Runs command with options reading input.dat, which holds input, and writing over an earlier
// out.dat, and checks what a failure leaves behind.
template <typename Options>
std::optional<std::string> run(int (*command)(const Options&), Options options,
                               std::string_view input) {
  // Leftovers of the previous input would break the check below that exactly two names remain.
  scratch().clear();
  const std::string in = (scratch() / "input.dat").string();
  const std::string out = (scratch() / "out.dat").string();
  write_file(in, input);
  write_file(out, earlier);
  options.input = in;
  options.output = out;
  // Replaces whatever the caller set: an input of 4 bytes gives 1 + 64 * (4 % 3) = 65, and one of
  // 6 bytes gives 1.
  options.chunk_bytes = chunk_bytes(input.size());
  bool failed = false;
  try {
    command(options);
  } catch (const mbf::failure& e) {
    failed = true;
    failure_text = e.what();
    FUZZ_CHECK(!failure_text.empty() && failure_text.find('\n') == std::string::npos, failure_text);
  }
  FUZZ_CHECK(joined(scratch().names()) == "input.dat out.dat",
             "only the input and the output remain");
  std::string written;
  // Read after failures too, since the target must still exist then.
  FUZZ_CHECK(read_file(out, written), out);
  if (failed) {
    FUZZ_CHECK(written == earlier, "a failed run leaves the earlier target as it was");
    return std::nullopt;
  }
  return written;
}

// The table options of dump from the input: load reads the format, encoding and header alike.
mbf::table_options table_of(const tool_input& input) {
  mbf::table_options table;
  table.format = input.format;
  table.encoding = input.encoding;
  table.header = input.header;
  table.record_numbers = (input.extra & extra_record_numbers) != 0;
  table.glyphs = (input.extra & extra_glyphs) != 0;
  table.fixed = (input.extra & extra_fixed) != 0;
  table.skip_empty = (input.extra & extra_skip_empty) != 0;
  return table;
}

}  // namespace

const std::string& last_failure() { return failure_text; }

// The two low bits choose the text encoding, so a flags byte of 13 (binary 1101) means CP437 and a
// skip of 3. One byte allows at most 63.
std::uint64_t load_skip(const tool_input& options) { return options.load_flags >> 2; }

std::optional<tool_input> split_input(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return std::nullopt;
  // The body stays a view into data, so the caller's buffer must outlive the result; the layout is
  // copied.
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t newline = rest.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  static const row_format formats[] = {row_format::csv, row_format::tsv, row_format::jsonl,
                                       row_format::csv};
  static const char* const encodings[] = {"CP437", "ISO-8859-1", "UTF-8", "ASCII"};
  // Format value 3 is CSV with the multi-byte and stateful pages.
  static const char* const multi_byte[] = {"SHIFT_JIS", "ISO-2022-JP", "UTF-7", "EUC-JP"};
  // For example 0x53 gives format value 3 (CSV), a header, no flag, encoding index 1 of the
  // multi-byte table (ISO-2022-JP) and a skip of 1.
  const unsigned options = data[0];
  tool_input input{.options = options,
                   .format = formats[options & 3],
                   .header = (options & 4) == 0,
                   .flag = (options & 8) != 0,
                   .encoding = ((options & 3) == 3 ? multi_byte : encodings)[(options >> 4) & 3],
                   .skip = options >> 6,
                   .layout = std::string(rest.substr(0, newline)),
                   .body = rest.substr(newline + 1)};
  const std::size_t nul = input.layout.find('\0');
  if (nul != std::string::npos) {
    // Copied out before the resize below cuts it off the layout.
    const std::string extra = input.layout.substr(nul + 1);
    input.layout.resize(nul);
    const auto byte = [&](std::size_t i) -> unsigned {
      // Bytes the line does not reach read as 0, which leaves their options off. The cast keeps
      // bytes from 0x80 up from turning into huge values where char is signed.
      return i < extra.size() ? static_cast<unsigned char>(extra[i]) : 0;
    };
    input.extra = byte(0);
    input.first_record = byte(1);
    input.last_record = byte(2);
    if ((input.extra & extra_delimiter) != 0 && input.format == row_format::csv) {
      // Only the delimiters the command line lets through.
      try {
        // A refused delimiter throws before the assignment, so the comma stays and the input is
        // still used.
        input.delimiter =
            mbf::delimiter_option(std::string(1, static_cast<char>(byte(3))), input.format);
      } catch (const mbf::failure&) {
      }
    }
    input.load_flags = byte(4);
  }
  return input;
}

std::optional<msbin::layout> shown_layout(const std::string& text) {
  try {
    msbin::layout layout = msbin::parse_layout(text);
    if (!layout.visible.empty()) return layout;
  } catch (const msbin::layout_error&) {
  }
  return std::nullopt;
}

std::optional<std::string> run_dump(const tool_input& options, std::string_view records,
                                    std::size_t jobs) {
  mbf::dump_options dump;
  dump.layout = options.layout;
  dump.table = table_of(options);
  dump.jobs = jobs;
  dump.skip = options.skip;
  dump.ignore_trailing = options.flag;
  dump.delimiter = options.delimiter;
  // A last record below the first leaves the range open: 5 and 3 mean from record 5 on.
  if ((options.extra & extra_records) != 0 && options.first_record != 0) {
    dump.first_record = options.first_record;
    if (options.last_record >= options.first_record) dump.last_record = options.last_record;
  }
  // The same byte may serve as both limits: with both flags set, 2 and 7 ask for records 2 to 7
  // and a count of 7.
  if ((options.extra & extra_count) != 0) dump.count = options.last_record;
  return run(mbf::dump, std::move(dump), records);
}

std::optional<std::string> run_load(const tool_input& options, std::string_view text,
                                    std::size_t jobs) {
  mbf::load_options load;
  load.layout = options.layout;
  load.format = options.format;
  load.encoding = options.encoding;
  load.header = options.header;
  load.jobs = jobs;
  load.truncate = options.flag;
  load.record_numbers = (options.extra & extra_record_numbers) != 0;
  load.glyphs = (options.extra & extra_glyphs) != 0;
  load.by_name = (options.extra & extra_by_name) != 0;
  load.delimiter = options.delimiter;
  // Bit 1 counts only when bit 0 is set; otherwise text_encoding keeps its default.
  if ((options.load_flags & 1) != 0) {
    load.text_encoding = (options.load_flags & 2) != 0 ? "ISO-8859-1" : "CP437";
  }
  load.skip = load_skip(options);
  return run(mbf::load, std::move(load), text);
}

std::optional<std::string> run_recode(mbf::recode_options options, std::string_view records) {
  return run(mbf::recode, std::move(options), records);
}

}  // namespace msbin::fuzz
