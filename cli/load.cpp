// mbf load: one record for each text row.
#include <istream>
#include <memory>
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
#include "output.hpp"
#include "progress.hpp"
#include "record_input.hpp"

namespace mbf {

int load(const load_options& options) {
  const msbin::layout layout = parse_layout_or_fail(options.layout, true);
  const msbin::code_page strings = code_page_or_fail(options.encoding);
  input_file input(options.input);
  refuse_output_over_input(input, options.output);
  input_stream text(input);
  output_file output(options.output);

  msbin::record_codec codec(layout, strings, msbin::decimal_number_text(), options.truncate);
  progress shown(input.size(), output.on_terminal());
  const std::size_t chunk = records_per_chunk(layout.record_size, options.chunk_bytes);
  byte_buffer buffer(chunk * layout.record_size);
  try {
    const std::unique_ptr<msbin::row_reader> rows =
        msbin::make_row_reader(options.format, layout, text.stream(), options.header);
    msbin::row row;
    std::size_t filled = 0;
    while (rows->next(row)) {
      codec.load(row, &buffer[filled * layout.record_size]);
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
  command->add_option("-o,--output", options->output, "Output file, - for standard output")
      ->required();
  command->add_option("FILE", options->input, "Input file, - for standard input");
  return [=] {
    options->format = row_formats.at(*format);
    options->header = !*no_header;
    options->layout = layout_text(options->layout);
    return load(*options);
  };
}

}  // namespace mbf
