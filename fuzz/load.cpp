// mbf load on any CSV, TSV or JSON Lines text, with any layout, format, header choice and
// encoding, and the options that change how the text reads (--delimiter, --by-name,
// --record-numbers, --glyphs, --text-encoding) or add a header (--skip): a run either fails
// with its one-line message and leaves nothing behind, or writes the header's zeros and whole
// records that dump and load back, with the same options, to the very same bytes. Several jobs
// write what one does, or fail as it does. The reader gives the same rows in blocks as one at a
// time.
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz.hpp"
#include "msbin/record_error.hpp"
#include "msbin/row_reader.hpp"
#include "tool.hpp"

namespace {

// The rows of the text as the reader gives them, one at a time or, with blocks, in blocks of
// 1 to 7 rows wherever it gives one, and the error that ends them, if any.
std::string read_rows(const msbin::layout& fields, const msbin::fuzz::tool_input& input,
                      bool blocks) {
  std::istringstream in{std::string(input.body)};
  msbin::row_options options;
  options.header = input.header;
  std::string out;
  const auto add = [&](std::uint64_t line, const std::string_view* cells, std::size_t count) {
    out += std::to_string(line) + ":";
    for (std::size_t i = 0; i < count; ++i) out += " [" + std::string(cells[i]) + "]";
    out += '\n';
  };
  try {
    const auto reader = msbin::make_row_reader(input.format, fields, in, options);
    msbin::row r;
    msbin::row_block block;
    std::size_t most = 1;
    for (;;) {
      if (blocks) {
        const std::size_t got = reader->next_block(block, most);
        most = most % 7 + 1;
        if (got > 0) {
          for (std::size_t i = 0; i < got; ++i)
            add(block.lines[i], block.cells.data() + i * block.columns, block.columns);
          continue;
        }
      }
      if (!reader->next(r)) break;
      add(r.line, r.cells.data(), r.cells.size());
    }
  } catch (const msbin::record_error& e) {
    out += e.what();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace msbin::fuzz;
  std::optional<tool_input> input = split_input(data, size);
  if (!input) return 0;
  if (const std::optional<msbin::layout> fields = shown_layout(input->layout)) {
    FUZZ_CHECK(read_rows(*fields, *input, false) == read_rows(*fields, *input, true),
               "rows read in blocks differ from the rows read one at a time");
  }
  const std::optional<std::string> records = run_load(*input, input->body);
  const std::string sequential_failure = records ? "" : last_failure();
  const std::optional<std::string> parallel = run_load(*input, input->body, 3);
  FUZZ_CHECK(parallel == records, "--jobs 3 wrote other records than --jobs 1");
  FUZZ_CHECK(records || last_failure() == sequential_failure,
             "--jobs 3 failed otherwise: " + last_failure() + " against " + sequential_failure);
  if (!records) return 0;

  const std::optional<msbin::layout> layout = shown_layout(input->layout);
  FUZZ_CHECK(layout, "load accepted the layout " + input->layout);
  const std::uint64_t header = load_skip(*input);
  FUZZ_CHECK(records->size() >= header, "the header is written");
  FUZZ_CHECK(std::string_view(*records).substr(0, header).find_first_not_of('\0') ==
                 std::string_view::npos,
             "the header is zeros");
  FUZZ_CHECK((records->size() - header) % layout->record_size == 0, "whole records only");

  // What load wrote dumps without error, and that text loads to the same records. The text is
  // dump's: UTF-8, every record of it.
  input->flag = false;  // no truncation: every string now fits
  input->skip = header;
  input->extra &= ~(extra_records | extra_count | extra_skip_empty);
  input->load_flags &= ~3U;
  const std::optional<std::string> text = run_dump(*input, *records);
  FUZZ_CHECK(text, "dump of load's own output failed (" + last_failure() + "): " + hex(*records));
  const std::optional<std::string> again = run_load(*input, *text);
  FUZZ_CHECK(again, "load of dump's own text failed (" + last_failure() + "): " + *text);
  FUZZ_CHECK(*again == *records, "records changed on the way: " + hex(*records) + " -> " +
                                     hex(*again) + " through " + *text);
  return 0;
}
