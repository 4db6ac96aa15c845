// Writing records as rows of text: CSV, TSV or JSON Lines.
#ifndef MSBIN_ROW_WRITER_HPP
#define MSBIN_ROW_WRITER_HPP

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/cells.hpp"
#include "msbin/layout.hpp"
#include "msbin/row_format.hpp"

namespace msbin {

/**
 * Appends rows to an in-memory buffer that the caller drains (data(), then clear()) whenever it
 * likes; the buffer keeps its capacity, so once warm no cell allocates. The cells of a row come
 * in the order of the layout's visible fields, numbers through number_begin/number_end (or
 * number) and strings through text.
 *
 * - CSV: cells are separated by options.delimiter (a comma unless set); a cell holding the
 *   delimiter, a quote, CR or LF is quoted, its quotes doubled; every other cell is written
 *   bare. Lines end in LF. A row whose only cell is empty is written as "" so that it is not a
 *   blank line.
 * - TSV: nothing is quoted; tab, LF, CR and backslash inside a string become \t \n \r \\, so a
 *   row is always one line and every string comes back as it was. Lines end in LF.
 * - JSON Lines: keys are the field names in layout order; number text that is a JSON number is
 *   written bare ("-0" included), any other number text (nan, inf) as a JSON string. Strings
 *   escape the quote, the backslash and every control character below U+0020 (\b \f \n \r \t or
 *   \u00XX, so NUL is \u0000); all else, DEL and non-ASCII included, is written as is.
 *
 * Number text must be made of characters that need no quoting in CSV or TSV (digits, letters,
 * '+', '-', '.'); every string must be UTF-8.
 */
class row_writer final : public cell_writer {
 public:
  row_writer(row_format format, const layout& fields, const row_options& options = {});

  // The row of field names for CSV and TSV; nothing for JSON Lines.
  void header();

  void begin_row() override;
  // Returns where to write a number of at most max bytes; end it with number_end.
  char* number_begin(std::size_t max = max_number_text) override;
  void number_end(char* end) override;
  void number(std::string_view text);
  void text(std::string_view utf8) override;
  void end_row() override;
  // The frame of the rows: none for CSV whose delimiter a number's text may hold.
  bool frame(row_frame& frame) const override;
  char* reserve_text(std::size_t bytes) override { return reserve(bytes); }
  void commit_text(char* end) override { size_ = static_cast<std::size_t>(end - buffer_.get()); }

  std::string_view data() const noexcept { return {buffer_.get(), size_}; }
  std::size_t size() const noexcept { return size_; }
  void clear() noexcept { size_ = 0; }

 private:
  char* reserve(std::size_t bytes);
  void open_cell();

  row_format format_;
  char delimiter_;
  bool number_may_hold_delimiter_;
  std::vector<std::string> names_;     // of the columns: the number column, if any, then the fields
  std::vector<std::string> prefixes_;  // JSON Lines: {"name": for the first cell, ,"name": after
  std::size_t cell_ = 0;
  std::size_t number_start_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace msbin

#endif
