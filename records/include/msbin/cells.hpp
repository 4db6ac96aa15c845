// The cells of a row of text: what the record codec reads on load and writes on dump, and what
// the row readers and writers of the text formats carry.
#ifndef MSBIN_CELLS_HPP
#define MSBIN_CELLS_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace msbin {

// Room a number cell may take: enough for any shortest round-trip decimal of an 8-byte value.
inline constexpr std::size_t max_number_text = 40;

struct row {
  std::uint64_t line = 0;  // 1-based line of the text input the row starts on
  // One cell per visible field, in layout order: the text of a number as it was written, a
  // string as UTF-8 with quoting and escapes undone. Valid until the reader's next call.
  std::vector<std::string_view> cells;
  // The cell of the number column (row_options::number_column) when the rows have one: the
  // record's number as written. Valid until the reader's next call.
  std::string_view number;
};

// The text around the cells of a writer whose rows all have the same shape: before[i] goes
// before the i-th cell, after ends the row, and a number's text goes in bare when it is a JSON
// number (json_numbers) or always (otherwise). Strings go in through text, which writes at
// most 6 bytes for each input byte plus 2. With it a codec writes whole rows straight into the
// writer's text (cell_writer::frame), which gives the same bytes as the cells one by one.
struct row_frame {
  std::vector<std::string> before;
  std::string after;
  bool json_numbers = false;
  char delimiter = ',';
  bool quote_empty = false;  // an empty string is written as "" (CSV's row of one cell)
  char* (*text)(char* out, std::string_view utf8, const row_frame& frame) = nullptr;
};

// Rows read together, for a loop over many with no call for each: the cells of row i are
// cells[i * columns] to cells[i * columns + columns - 1], one per visible field in layout order,
// and lines[i] is its line. Views are valid until the reader's next call.
struct row_block {
  std::size_t columns = 0;
  std::size_t rows = 0;
  std::vector<std::string_view> cells;
  std::vector<std::uint64_t> lines;
};

// Where the cells of rows go, one row at a time, in the order of the layout's visible fields:
// numbers through number_begin and number_end, strings through text.
class cell_writer {
 public:
  virtual void begin_row() = 0;
  // Returns where to write a number of at most max bytes; end it with number_end.
  virtual char* number_begin(std::size_t max = max_number_text) = 0;
  virtual void number_end(char* end) = 0;
  virtual void text(std::string_view utf8) = 0;
  virtual void end_row() = 0;

  // Sets frame and returns true when rows may be written straight into the text, bypassing the
  // calls above; false, the default, when the cells must come one by one.
  virtual bool frame(row_frame&) const { return false; }
  // Room for bytes more of text, where rows are written with the frame; end them with
  // commit_text. Only for writers whose frame() returns true.
  virtual char* reserve_text(std::size_t) { return nullptr; }
  virtual void commit_text(char*) {}

 protected:
  ~cell_writer() = default;
};

}  // namespace msbin

#endif
