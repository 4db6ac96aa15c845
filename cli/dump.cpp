// mbf dump: one text row for each record of a binary file.
#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "common.hpp"
#include "files.hpp"
#include "msbin/code_page.hpp"
#include "msbin/decimal_text.hpp"
#include "msbin/record_codec.hpp"
#include "msbin/row_writer.hpp"
#include "progress.hpp"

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

}  // namespace mbf
