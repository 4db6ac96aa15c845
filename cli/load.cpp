// mbf load: one record for each text row.
#include <charconv>
#include <istream>
#include <memory>
#include <optional>
#include <string>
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

}  // namespace

int load(const load_options& options) {
  const msbin::layout layout = parse_layout_or_fail(options.layout, true);
  const msbin::code_page strings = code_page_or_fail(options.encoding, options.glyphs);
  std::optional<msbin::code_page> text_page;
  if (!options.text_encoding.empty()) {
    text_page.emplace(code_page_or_fail(options.text_encoding));
    if (!text_page->single_byte()) {
      throw failure("--text-encoding: " + options.text_encoding +
                    " is not a single-byte code page; iconv converts such text to UTF-8");
    }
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

  msbin::record_codec codec(layout, strings, msbin::decimal_number_text(), options.truncate);
  progress shown(input.size(), output.on_terminal());
  const std::size_t chunk = records_per_chunk(layout.record_size, options.chunk_bytes);
  byte_buffer buffer(chunk * layout.record_size);
  std::uint64_t records = 0;
  try {
    const std::unique_ptr<msbin::row_reader> rows =
        msbin::make_row_reader(options.format, layout, text.stream(), row_options);
    msbin::row row;
    std::size_t filled = 0;
    while (rows->next(row)) {
      codec.load(row, &buffer[filled * layout.record_size]);
      ++records;
      if (++filled == chunk) {
        output.write(buffer.data(), filled * layout.record_size);
        filled = 0;
        shown.update(text.bytes_read());
      }
    }
    output.write(buffer.data(), filled * layout.record_size);
  } catch (const msbin::record_error& e) {
    throw failure(input.name() + ": " + e.what());
  }
  if (count) {
    // The count goes in as a cell of the header field would: the codec's own conversion and
    // range check.
    msbin::record_codec count_codec(count->layout, strings, msbin::decimal_number_text());
    const std::string number = std::to_string(records);
    msbin::row cell{1, {number}};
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
                      "Code page of the text input when it is not UTF-8 (CP437, ...)");
  command->add_option("--delimiter", *delimiter, "CSV cell separator (,)");
  command->add_flag("--by-name", options->by_name,
                    "Match the columns to the fields by the header's names, in any order");
  command->add_flag("--record-numbers", options->record_numbers,
                    "The first column holds record numbers (dump --record-numbers)");
  command->add_flag("--glyphs", options->glyphs,
                    "The pictures of control bytes that dump --glyphs writes stand for them");
  command->add_option("--skip", options->skip, "Header bytes to write before the records (zeros)")
      ->check(byte_count);
  command->add_option("--header-from", options->header_from,
                      "Copy the --skip header bytes from this file, the original say");
  command->add_option("--count-at", options->count_at,
                      "Write the number of records into the header: OFFSET:TYPE, 0:i2 for MKI$");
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
