// What the row readers of every format share: lines of the input, the cells of a row, and the
// limit on a row's length.
#ifndef MSBIN_FORMATS_LINES_HPP
#define MSBIN_FORMATS_LINES_HPP

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/layout.hpp"
#include "msbin/row_reader.hpp"

namespace msbin::detail {

[[noreturn]] void fail_at_line(std::uint64_t line, std::string field, std::string detail);

// The longest row of text taken for a layout: at least 8 MiB, and room for the longest row and
// header row the row writer can make of it in any format, so that whatever dump writes loads
// back. Anything longer is refused before it fills memory: an unclosed quote, or input that is
// not rows at all. A whole number of MiB, as the message gives it.
std::size_t row_text_limit(const layout& fields, const row_options& options);

// The names of a row's columns: the number column's, if any, then the visible fields'.
std::vector<std::string> column_names(const layout& fields, const row_options& options);

// Splits a stream into lines that end in LF, CR LF or a lone CR, counting them from 1. A UTF-8
// byte order mark at the very start, which spreadsheets like to write, is dropped; a UTF-16
// one fails the input, which would otherwise fail on its first field with garbled bytes. A ^Z
// as the input's last byte, which BASIC's text files end with, is dropped too.
class line_source {
 public:
  // Refuses a line longer than max_text.
  line_source(std::istream& in, std::size_t max_text) : in_(in), max_text_(max_text) {}

  // The next line with its terminator (whole) and without it (text); false at the end.
  bool next(std::string_view& whole, std::string_view& text);
  // What is read in and not yet taken, once the input's start is checked (else nothing): the
  // lines next would give without reading more, and perhaps the start of one more. It stays
  // put until the next call of next.
  std::string_view buffered() const noexcept {
    return started_ ? std::string_view(buffer_.data() + begin_, end_ - begin_) : std::string_view();
  }
  // Takes the first bytes of buffered(), which are lines whole lines with their ends, as that
  // many calls of next would.
  void take(std::size_t bytes, std::uint64_t lines) noexcept {
    begin_ += bytes;
    line_ += lines;
  }

  std::uint64_t line() const noexcept { return line_; }
  std::size_t max_text() const noexcept { return max_text_; }

 private:
  void refill();
  void check_start();

  static constexpr std::size_t chunk = std::size_t{1} << 16;
  static constexpr char end_of_text = '\x1A';
  std::istream& in_;
  std::size_t max_text_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool started_ = false;
  std::uint64_t line_ = 0;
};

// The cells of one row: views of text that stays put until the reader's next call (the line
// source's), or text copied or built in the store's own string.
class cell_store {
 public:
  void clear() {
    text_.clear();
    cells_.clear();
    built_end_ = 0;
  }
  void add_view(std::string_view text) { cells_.push_back({text.data(), 0, text.size()}); }
  void add(std::string_view text) {
    text_.append(text);
    close();
  }
  // For a cell built in place after the last one added or built; end it with close().
  std::string& text() { return text_; }
  void close() {
    cells_.push_back({nullptr, built_end_, text_.size() - built_end_});
    built_end_ = text_.size();
  }
  std::size_t count() const { return cells_.size(); }
  void fill(std::vector<std::string_view>& cells) const;

 private:
  struct cell {
    const char* data;  // null for a cell in text_, from begin
    std::size_t begin;
    std::size_t size;
  };

  std::string text_;
  std::size_t built_end_ = 0;
  std::vector<cell> cells_;
};

// Splits a line holding no character that needs more than splitting (stop: CSV's quote,
// TSV's backslash) at delimiter into views of cells. Returns false, with cells cleared, when
// stop turns up.
bool split_plain(std::string_view text, char delimiter, char stop, cell_store& cells);

// CSV and TSV: one row of cells per record, an optional header row first.
class delimited_reader : public row_reader {
 public:
  delimited_reader(const layout& fields, std::istream& in, const row_options& options)
      : names_(column_names(fields, options)),
        lines_(in, row_text_limit(fields, options)),
        numbered_(!options.number_column.empty()),
        header_(options.header),
        by_name_(options.header && options.by_name),
        delimiter_(options.delimiter) {}

  bool next(row& r) final;
  std::size_t next_block(row_block& block, std::size_t most) final;

 protected:
  // Gathers the next row's cells and sets row_line_; false at the end of the input.
  virtual bool read_row() = 0;
  // How next_block splits a line: at delimiter, a line holding stop left to read_row, and a
  // blank line skipped (CSV) or a row of one empty cell (TSV).
  struct plain_split {
    char delimiter;
    char stop;
    bool skip_blank;
  };
  virtual plain_split plain() const = 0;

  std::vector<std::string> names_;
  line_source lines_;
  cell_store cells_;
  std::uint64_t row_line_ = 0;
  bool numbered_;

 private:
  // Checks the header row; with by_name_, learns from it where each field's column is.
  void read_header(const row& r);

  bool header_;
  bool by_name_;
  char delimiter_;
  std::vector<std::size_t> column_of_;  // by_name_: the column of each field
  std::vector<std::string_view> ordered_;
};

std::unique_ptr<row_reader> make_csv_reader(const layout& fields, std::istream& in,
                                            const row_options& options);
std::unique_ptr<row_reader> make_tsv_reader(const layout& fields, std::istream& in,
                                            const row_options& options);
std::unique_ptr<row_reader> make_jsonl_reader(const layout& fields, std::istream& in,
                                              const row_options& options);

}  // namespace msbin::detail

#endif
