// mbf load: one record for each text row.
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "common.hpp"
#include "files.hpp"
#include "msbin/code_page.hpp"
#include "msbin/decimal_text.hpp"
#include "msbin/record_codec.hpp"
#include "msbin/row_reader.hpp"
#include "progress.hpp"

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

}  // namespace mbf
