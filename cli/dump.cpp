// mbf dump: one text row for each record of a binary file.
#include <memory>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "msbin/code_page.hpp"
#include "msbin/decimal_text.hpp"
#include "msbin/record_codec.hpp"
#include "msbin/row_writer.hpp"
#include "options.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "record_input.hpp"

namespace mbf {

int dump(const dump_options& options) {
  const msbin::layout layout = parse_layout_or_fail(options.layout, true);
  const msbin::code_page strings = code_page_or_fail(options.encoding);
  input_file input(options.input);
  refuse_output_over_input(input, options.output);
  record_reader reader(input, options.skip, layout.record_size, options.ignore_trailing);
  if (input.skip(options.skip) < options.skip) fail_short_of_skip(input, options.skip);
  output_file output(options.output);

  msbin::record_codec codec(layout, strings, msbin::decimal_number_text());
  msbin::row_writer rows(options.format, layout);
  if (options.header) rows.header();

  progress shown(input.size(), output.on_terminal());
  const std::size_t chunk = records_per_chunk(layout.record_size, options.chunk_bytes);
  byte_buffer buffer(chunk * layout.record_size);
  try {
    for (std::size_t records; (records = reader.read(buffer.data(), chunk)) > 0;) {
      const std::uint64_t first = reader.records_done() - records + 1;
      for (std::size_t i = 0; i < records; ++i) {
        codec.dump(&buffer[i * layout.record_size], first + i, rows);
      }
      output.write(rows.data());
      rows.clear();
      shown.update(options.skip + reader.bytes_done());
    }
  } catch (const msbin::record_error& e) {
    throw failure(input.name() + ": " + e.what());
  }
  output.write(rows.data());
  output.commit();
  return 0;
}

command_runner add_dump_command(CLI::App& app) {
  auto options = std::make_shared<dump_options>();
  auto format = std::make_shared<std::string>("csv");
  auto no_header = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand("dump", "Write the records of FILE as text rows");
  command->add_option("--layout", options->layout, layout_help)->required();
  command->add_option("--skip", options->skip, "Bytes before the first record")->check(byte_count);
  add_choice(command, "--format", *format, row_formats, "Text format (csv)");
  command->add_option("--encoding", options->encoding, "Code page of the strings (CP437)");
  command->add_flag("--no-header", *no_header, "Write no header row of names");
  command->add_flag("--ignore-trailing", options->ignore_trailing,
                    "Ignore bytes after the last whole record");
  command->add_option("-o,--output", options->output, "Output file (standard output)");
  command->add_option("FILE", options->input, "Input file, - for standard input");
  return [=] {
    options->format = row_formats.at(*format);
    options->header = !*no_header;
    options->layout = layout_text(options->layout);
    return dump(*options);
  };
}

}  // namespace mbf
