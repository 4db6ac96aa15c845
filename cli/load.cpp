// mbf load: one record for each text row.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <exception>
#include <istream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "input.hpp"
#include "msbin/code_page.hpp"
#include "msbin/decimal_text.hpp"
#include "msbin/record_codec.hpp"
#include "msbin/row_reader.hpp"
#include "options.hpp"
#include "ordered_work.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "record_input.hpp"

namespace mbf {

namespace {

// The header field that --count-at names: "OFFSET:TYPE", a layout of the header up to it.
struct count_field {
  std::uint64_t offset = 0;
  msbin::layout layout;  // the field alone
};

count_field parse_count_at(const std::string& text, std::uint64_t skip) {
  const std::size_t colon = text.find(':');
  count_field field;
  const char* end = text.data() + (colon == std::string::npos ? 0 : colon);
  const auto [stop, error] = std::from_chars(text.data(), end, field.offset);
  if (colon == std::string::npos || colon == 0 || error != std::errc() || stop != end) {
    throw failure("--count-at: " + text + " is not OFFSET:TYPE (0:i2 for MKI$ in bytes 1-2)");
  }
  try {
    field.layout = msbin::parse_layout("count:" + text.substr(colon + 1));
  } catch (const msbin::layout_error& e) {
    throw failure("--count-at: " + text + ": " + e.message());
  }
  if (field.layout.fields.size() != 1 || !field.layout.fields[0].visible() ||
      field.layout.fields[0].type == msbin::field_type::str ||
      field.layout.fields[0].type == msbin::field_type::hex) {
    throw failure("--count-at: " + text + ": the count needs a number type (i2, u4, mbf4, ...)");
  }
  if (field.offset > skip || field.layout.record_size > skip - field.offset) {
    throw failure("--count-at: " + text + " does not lie within the " + std::to_string(skip) +
                  " header bytes of --skip");
  }
  return field;
}

// The bytes before the records: the first skip bytes of header_from, or zeros.
std::string header_bytes(const load_options& options) {
  std::string header(static_cast<std::size_t>(options.skip), '\0');
  if (options.header_from.empty()) return header;
  input_file original(options.header_from);
  if (original.read(header.data(), header.size()) < header.size()) {
    throw failure(original.name() + ": shorter than the " + std::to_string(options.skip) +
                  " header bytes of --skip");
  }
  return header;
}

// The text a chunk of several jobs holds at most, less when many chunks are in flight: the
// records it becomes take about as much again.
constexpr std::size_t load_chunk_bytes = std::size_t{256} << 10;

// The lines of text as the row readers count them: LF, CR LF and a lone CR end one.
std::uint64_t lines_in(std::string_view text) {
  std::uint64_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++lines;
  }
  return lines;
}

// The next row, its line counted after first_line lines of the input before the reader's text
// (the header row it was given again excepted); its errors say the line of the whole input.
bool next_row(msbin::row_reader& rows, msbin::row& row, std::uint64_t first_line) {
  try {
    if (!rows.next(row)) return false;
  } catch (const msbin::record_error& e) {
    if (first_line == 0 || e.where() != msbin::record_error::place::line) throw;
    throw msbin::record_error(e.where(), e.number() + first_line, e.field(), e.detail());
  }
  row.line += first_line;
  return true;
}

// A stream of the text of prefix, then of what is left of another stream.
class prefixed_stream : private std::streambuf {
 public:
  prefixed_stream(const std::string& prefix, std::istream& rest)
      : prefix_(prefix), rest_(rest), stream_(this) {
    // The other stream's failures (a read error, an input cut short) pass through.
    stream_.exceptions(std::ios::badbit);
    char* start = const_cast<char*>(prefix_.data());
    setg(start, start, start + prefix_.size());
  }
  std::istream& stream() { return stream_; }

 private:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    rest_.read(buffer_, sizeof buffer_);
    const std::streamsize got = rest_.gcount();
    if (got <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

  const std::string& prefix_;
  std::istream& rest_;
  char buffer_[std::size_t{64} << 10];
  std::istream stream_;
};

// What the text may be instead, when it failed: its start is read again where it can be.
std::string misread_hint(input_file& input, const load_options& options,
                         const msbin::record_error& e) {
  std::string head(input.size() ? 4096 : 0, '\0');
  if (!head.empty()) head.resize(input.read_at(0, head.data(), head.size()));
  return msbin::misread_hint(options.format, head, e, "--format jsonl",
                             options.text_encoding.empty() ? "--text-encoding CP437" : "");
}

}  // namespace

int load(const load_options& options) {
  const msbin::layout layout = parse_layout_or_fail(options.layout, true);
  const msbin::code_page strings = code_page_or_fail(options.encoding, options.glyphs);
  std::optional<msbin::code_page> text_page;
  std::string text_encoding = options.text_encoding;
  for (char& c : text_encoding) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // UTF-8 text is what the readers take as it is.
  if (!options.text_encoding.empty() && text_encoding != "UTF-8" && text_encoding != "UTF8") {
    text_page.emplace(code_page_or_fail(options.text_encoding, false, "--text-encoding"));
    if (!text_page->single_byte()) {
      throw failure("--text-encoding: " + options.text_encoding +
                    " is not a single-byte code page; iconv converts such text to UTF-8");
    }
  }
  if (options.by_name && !options.header) {
    throw failure(
        "--by-name matches columns by the header's names, which --no-header says "
        "there are none of");
  }
  if (!options.header_from.empty() && options.skip == 0) {
    throw failure("--header-from: --skip says how many of its bytes make the header");
  }
  const std::optional<count_field> count =
      options.count_at.empty() ? std::nullopt
                               : std::optional(parse_count_at(options.count_at, options.skip));
  msbin::row_options row_options;
  row_options.header = options.header;
  row_options.delimiter = options.delimiter;
  row_options.by_name = options.by_name;
  if (options.record_numbers) row_options.number_column = number_column_for(layout);
  input_file input(options.input);
  refuse_output_over_input(input, options.output);
  if (!options.header_from.empty())
    refuse_output_over_input(input_file(options.header_from), options.output);
  std::string header = header_bytes(options);
  input_stream text(input, text_page ? &*text_page : nullptr);
  output_file output(options.output);
  if (count && !output.can_rewrite()) {
    throw failure("--count-at: " + output.name() +
                  " cannot be written to twice; write the records to a file with -o");
  }
  output.write(header);

  progress shown(input.size(), output.on_terminal());
  const std::size_t chunk = records_per_chunk(layout.record_size, options.chunk_bytes);
  std::uint64_t records = 0;
  const bool header_row = options.header && options.format != msbin::row_format::jsonl;

  // Rows read on one thread: what --jobs 1 does for the whole input, and the others for what
  // follows the first text that does not split safely. The text starts with rest, then the
  // input not yet read; its lines are counted from first_line.
  auto read_in_sequence = [&](const std::string& rest, std::uint64_t first_line) {
    msbin::record_codec codec(layout, strings, msbin::decimal_number_text(), options.truncate);
    byte_buffer buffer(chunk * layout.record_size);
    prefixed_stream joined(rest, text.stream());
    const std::unique_ptr<msbin::row_reader> rows =
        msbin::make_row_reader(options.format, layout, joined.stream(), row_options);
    msbin::row row;
    std::size_t filled = 0;
    // With record numbers, each record goes where its number puts it, counted as dump counts
    // them (a header of whole records first): the records missing before it are written as
    // BASIC leaves records never PUT, all bytes 0.
    const std::uint64_t header_records =
        options.skip % layout.record_size == 0 ? options.skip / layout.record_size : 0;
    const auto place = [&](std::uint64_t line, std::string_view cell) {
      std::uint64_t number = 0;
      const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), number);
      constexpr std::uint64_t most = (std::uint64_t{1} << 31) - 1;  // QuickBASIC's last record
      if (error != std::errc() || end != cell.data() + cell.size() || number > most) {
        throw msbin::record_error(msbin::record_error::place::line, line, "record",
                                  "\"" + std::string(cell) + "\" is not a record number");
      }
      const std::uint64_t next = header_records + records + 1;
      if (number < next) {
        throw msbin::record_error(
            msbin::record_error::place::line, line, "record",
            "record " + std::to_string(number) +
                (records == 0
                     ? " comes before the first one after the header, " + std::to_string(next)
                     : " does not come after record " + std::to_string(next - 1)));
      }
      return number - next;
    };
    while (next_row(*rows, row, first_line)) {
      std::uint64_t unwritten = row_options.number_column.empty() ? 0 : place(row.line, row.number);
      for (; unwritten > 0; --unwritten) {
        std::memset(&buffer[filled * layout.record_size], 0, layout.record_size);
        ++records;
        if (++filled == chunk) {
          output.write(buffer.data(), filled * layout.record_size);
          filled = 0;
        }
      }
      codec.load(row, &buffer[filled * layout.record_size]);
      ++records;
      if (++filled == chunk) {
        output.write(buffer.data(), filled * layout.record_size);
        filled = 0;
        shown.update(text.bytes_read());
      }
    }
    output.write(buffer.data(), filled * layout.record_size);
  };

  // Several jobs: the text is cut into chunks of whole lines, each read by a reader of its own
  // (after the header row, when there is one), as long as no row of it can span lines: TSV and
  // JSON Lines never do, a CSV chunk without a quote neither.
  struct reader_state {
    reader_state(const msbin::layout& layout, const load_options& options)
        : strings(code_page_or_fail(options.encoding, options.glyphs)),
          codec(layout, strings, msbin::decimal_number_text(), options.truncate) {}
    msbin::code_page strings;  // a codec's code page is not safe to share either
    msbin::record_codec codec;
  };
  auto make_reader_state = [&] { return std::make_unique<reader_state>(layout, options); };
  struct load_chunk {
    std::string text;              // the header row when there is one, then whole lines
    std::uint64_t first_line = 0;  // what makes the reader's line numbers the input's
    bool in_sequence = false;      // the rest of the input is read on the calling thread
    std::uint64_t bytes_read = 0;
    std::vector<unsigned char> records;
    std::size_t count = 0;
    std::exception_ptr error;
  };
  std::string pending;  // read and not yet handed out
  std::string header_text;
  bool ended = false;
  bool sequence_given = false;
  std::uint64_t lines = 0;  // before pending
  const std::size_t text_bytes =
      std::min({options.chunk_bytes, load_chunk_bytes,
                (std::size_t{8} << 20) / chunks_in_flight(options.jobs)});
  std::vector<char> block(text_bytes);
  auto fill = [&](load_chunk& c) {
    if (sequence_given) return false;
    // Record numbers place records by all the rows before them: one thread reads them.
    if (options.jobs <= 1 || options.record_numbers) {
      c.in_sequence = true;
      sequence_given = true;
      return true;
    }
    while (!ended && pending.size() < text_bytes) {
      text.stream().read(block.data(), static_cast<std::streamsize>(text_bytes));
      const auto got = static_cast<std::size_t>(text.stream().gcount());
      pending.append(block.data(), got);
      // Only a read that gives nothing is the end: an input cut short while it is read fails
      // on the read after the last bytes, as it does for the row readers.
      ended = got == 0;
      text.stream().clear();
    }
    if (ended && pending.empty()) return false;
    c.bytes_read = text.bytes_read();
    if (lines == 0 && header_row) {
      const std::size_t end = pending.find('\n');
      if (end != std::string::npos && lines_in(std::string_view(pending).substr(0, end + 1)) == 1) {
        header_text = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        lines = 1;
      }
    }
    // The chunk ends after a line end. A reader takes a byte order mark at the start of its
    // text, which for the next chunk is the middle of the input: the line after the cut must
    // be known not to start like one.
    std::size_t cut = ended ? pending.size() : 0;
    for (std::size_t at = pending.rfind('\n'); !ended && at != std::string::npos;
         at = at == 0 ? std::string::npos : pending.rfind('\n', at - 1)) {
      if (at + 1 < pending.size() && static_cast<unsigned char>(pending[at + 1]) < 0xEF) {
        cut = at + 1;
        break;
      }
    }
    const std::string_view lines_text = std::string_view(pending).substr(0, cut);
    const bool safe = cut > 0 && (!header_row || lines > 0) &&
                      (options.format != msbin::row_format::csv ||
                       (lines_text.find('"') == std::string_view::npos &&
                        header_text.find('"') == std::string::npos));
    c.text = header_text;
    c.first_line = lines - (header_row && lines > 0 ? 1 : 0);
    if (!safe) {
      c.in_sequence = true;
      c.text += pending;
      sequence_given = true;
      return true;
    }
    c.in_sequence = false;
    c.text += lines_text;
    lines += lines_in(lines_text);
    pending.erase(0, cut);
    return true;
  };
  auto work = [&](reader_state& state, load_chunk& c) {
    c.count = 0;
    c.error = nullptr;
    if (c.in_sequence) return;
    try {
      std::istringstream in(std::move(c.text));
      const std::unique_ptr<msbin::row_reader> rows =
          msbin::make_row_reader(options.format, layout, in, row_options);
      msbin::row row;
      while (next_row(*rows, row, c.first_line)) {
        if (c.records.size() < (c.count + 1) * layout.record_size) {
          c.records.resize(std::max(c.records.size() * 2, (c.count + 1) * layout.record_size));
        }
        state.codec.load(row, &c.records[c.count * layout.record_size]);
        ++c.count;
      }
    } catch (const msbin::record_error&) {
      c.error = std::current_exception();
    }
    c.text.clear();
  };
  auto finish = [&](load_chunk& c) {
    if (c.in_sequence) {
      read_in_sequence(c.text, c.first_line);
      return;
    }
    if (c.error) std::rethrow_exception(c.error);
    if (c.count > 0) output.write(c.records.data(), c.count * layout.record_size);
    records += c.count;
    shown.update(c.bytes_read);
  };
  try {
    run_in_order<load_chunk>(options.jobs, make_reader_state, fill, work, finish);
  } catch (const msbin::record_error& e) {
    throw failure(input.name() + ": " + e.what() + misread_hint(input, options, e));
  }
  if (count) {
    // The count goes in as a cell of the header field would: the codec's own conversion and
    // range check.
    msbin::record_codec count_codec(count->layout, strings, msbin::decimal_number_text());
    const std::string number = std::to_string(records);
    msbin::row cell{1, {number}, {}};
    std::string bytes(count->layout.record_size, '\0');
    try {
      count_codec.load(cell, reinterpret_cast<unsigned char*>(bytes.data()));
    } catch (const msbin::record_error& e) {
      throw failure("--count-at: " + std::string(e.detail()));
    }
    output.rewrite(count->offset, bytes);
  }
  output.commit();
  return 0;
}

command_runner add_load_command(CLI::App& app) {
  auto options = std::make_shared<load_options>();
  auto format = std::make_shared<std::string>("csv");
  auto no_header = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand("load", "Write text rows as records to the -o file");
  command->add_option("--layout", options->layout, layout_help)->required();
  add_choice(command, "--format", *format, row_formats, "Text format (csv)");
  command->add_option("--encoding", options->encoding, "Code page of the strings (CP437)");
  command->add_flag("--no-header", *no_header, "The input has no header row");
  command->add_flag("--truncate", options->truncate, "Cut strings too long for their field");
  auto delimiter = std::make_shared<std::string>();
  command->add_option("--text-encoding", options->text_encoding,
                      "Single-byte code page of the text input if not UTF-8 (CP437, ...)");
  command->add_option("--delimiter", *delimiter, "CSV cell separator (,)");
  command->add_flag("--by-name", options->by_name,
                    "Match the columns to the fields by the header's names, in any order");
  command->add_flag("--record-numbers", options->record_numbers,
                    "A first column of record numbers places each record (dump --record-numbers)");
  command->add_flag("--glyphs", options->glyphs,
                    "Read the pictures dump --glyphs writes back as control bytes");
  command->add_option("--skip", options->skip, "Header bytes to write: zeros, or --header-from's")
      ->check(byte_count);
  command->add_option("--header-from", options->header_from,
                      "Take the --skip header bytes from the start of this file (the original)");
  command->add_option("--count-at", options->count_at,
                      "OFFSET:TYPE: write the record count into the header there; 0:i2 for MKI$");
  command
      ->add_option("--jobs", options->jobs,
                   "Threads that read rows, where the text splits safely (the processors the "
                   "process may use)")
      ->check(CLI::PositiveNumber);
  command->add_option("-o,--output", options->output, "Output file, - for standard output")
      ->required();
  command->add_option("FILE", options->input, "Input file, - for standard input");
  return [=] {
    options->format = row_formats.at(*format);
    options->header = !*no_header;
    if (!delimiter->empty()) options->delimiter = delimiter_option(*delimiter, options->format);
    options->layout = layout_text(options->layout);
    if (options->jobs == 0) options->jobs = available_processors();
    return load(*options);
  };
}

}  // namespace mbf
