// Reading rows of text (CSV, TSV, JSON Lines) to turn them into records.
#ifndef MSBIN_ROW_READER_HPP
#define MSBIN_ROW_READER_HPP

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/cells.hpp"
#include "msbin/layout.hpp"
#include "msbin/record_error.hpp"
#include "msbin/row_format.hpp"

namespace msbin {

/**
 * Reads rows one at a time from a stream, for the visible fields of a layout. Lines end in LF,
 * CR LF or a lone CR; they are counted from 1, the header row included.
 *
 * - CSV (RFC 4180, parsed by libcsv): quoted fields may hold commas, doubled quotes and line
 *   breaks; nothing is trimmed; blank lines between rows are skipped.
 * - TSV: cells split at tabs; \t \n \r \\ are the only escapes; a blank line is a row of one
 *   empty cell.
 * - JSON Lines (parsed by nlohmann::json; the flat objects the row writer makes are scanned
 *   without it, to the same cells): one object per line, blank lines skipped; keys name
 *   the fields, each visible field exactly once, in any order. A number field takes a JSON
 *   number (its text as written, never through a double); an f4 or f8 field also takes a
 *   string, for the text of a NaN or an infinity; a string field takes a JSON string.
 *
 * A UTF-8 byte order mark at the start of the input is dropped, and a UTF-16 one is refused
 * (record_error, place::input); the record codec checks that strings are UTF-8.
 *
 * With options.header, the first row of a CSV or TSV input must be the field names in layout
 * order (with options.by_name, in any order: the columns are then put in layout order); it is
 * checked and not returned. next() throws record_error (place::line) for a wrong
 * number of fields, an unclosed quote, bad quoting, a bad escape, invalid JSON, a JSON key that
 * does not match, or a row longer than any the row writer makes for the layout (at least
 * 8 MiB); the reader is not usable after that.
 */
class row_reader {
 public:
  virtual ~row_reader() = default;
  // Fills r with the next row; false at the end of the input.
  virtual bool next(row& r) = 0;
  // Fills block with up to most rows (most > 0), in one go, and returns how many: rows of the
  // kind the input mostly holds, which read so as next would read them. 0 when the next row is
  // one for next to read (or to fail on, or the end of the input): a header row, a row with
  // quotes or escapes, a row in error, one at the end of what is read in, and every row when
  // there is a number column. The two may be called in any mix.
  virtual std::size_t next_block(row_block& block, std::size_t most) {
    (void)block;
    (void)most;
    return 0;
  }
};

// What text that did not load may be instead of what it was read as, said after the failure's
// message: " (the text looks like JSON Lines: --format jsonl reads it)" for CSV or TSV text that
// starts, after any byte order mark and blank space, with a JSON object; " (if the text is
// CP437, as DOS programs wrote it, --text-encoding CP437 reads it)" when the failure is text
// that is not UTF-8. head is the start of the input (a few KiB are enough; empty
// when unknown); format_option and encoding_option are the front end's ways to read it so, and
// an empty one leaves its hint out. Empty when no hint applies.
std::string misread_hint(row_format format, std::string_view head, const record_error& failure,
                         std::string_view format_option, std::string_view encoding_option);

// The stream must outlive the reader.
std::unique_ptr<row_reader> make_row_reader(row_format format, const layout& fields,
                                            std::istream& in, const row_options& options);
inline std::unique_ptr<row_reader> make_row_reader(row_format format, const layout& fields,
                                                   std::istream& in, bool header = true) {
  row_options options;
  options.header = header;
  return make_row_reader(format, fields, in, options);
}

// Where text may be cut for readers of its own, one for each piece, on several threads: the
// length of the longest start of text that ends after a line end and that a reader reads as
// it would within the whole, no row of it running on past the cut. The rest must not start
// like a byte order mark either, which a reader would take as the start of its input: so a
// line end as text's last byte is a cut only when at_end says the input ends there. A CSV row
// may span lines inside quotes, so CSV text is cut only before its first quote. 0 when there
// is no such cut.
std::size_t safe_cut(row_format format, std::string_view text, bool at_end);

// The lines of text as the readers count them: LF, CR LF and a lone CR end one.
std::uint64_t count_lines(std::string_view text);

}  // namespace msbin

#endif
