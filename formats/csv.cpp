// CSV (RFC 4180): rows read through libcsv (a line without quotes split directly), cells
// written quoted when they need it.
#include <csv.h>

#include <algorithm>
#include <cstring>

#include "lines.hpp"
#include "messages.hpp"
#include "writers.hpp"

namespace msbin::detail {
namespace {

bool csv_needs_quotes(std::string_view text, char delimiter) {
  for (const char c : text) {
    if (c == delimiter || c == '"' || c == '\n' || c == '\r') return true;
  }
  return false;
}

class csv_reader final : public delimited_reader {
 public:
  csv_reader(const layout& fields, std::istream& in, const row_options& options)
      : delimited_reader(fields, in, options), delimiter_(options.delimiter) {
    csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI);
    csv_set_delim(&parser_, static_cast<unsigned char>(options.delimiter));
    // Spaces around a cell are part of it (RFC 4180); libcsv trims them unless told otherwise.
    csv_set_space_func(&parser_, [](unsigned char) { return 0; });
  }
  ~csv_reader() override { csv_free(&parser_); }
  csv_reader(const csv_reader&) = delete;
  csv_reader& operator=(const csv_reader&) = delete;

 private:
  static void on_cell(void* text, std::size_t size, void* self) {
    static_cast<csv_reader*>(self)->cells_.add(std::string_view(static_cast<char*>(text), size));
  }
  static void on_row_end(int, void* self) { static_cast<csv_reader*>(self)->row_done_ = true; }

  // Lines go to libcsv one at a time, so a row ends with the line that ends it and the line a
  // row starts on is known. libcsv skips blank lines between rows; so does this.
  bool read_row() override {
    cells_.clear();
    row_done_ = false;
    row_text_ = 0;
    bool started = false;
    std::string_view whole, text;
    while (!row_done_) {
      if (finished_ || !lines_.next(whole, text)) {
        if (finished_) return false;
        finished_ = true;
        if (csv_fini(&parser_, on_cell, on_row_end, this) != 0)
          fail_at_line(row_line_, {}, unterminated_quote());
        return row_done_;
      }
      if (!started) {
        if (text.empty()) continue;
        started = true;
        row_line_ = lines_.line();
      }
      row_text_ += whole.size();
      if (row_text_ > lines_.max_text())
        fail_at_line(row_line_, {}, row_too_long(lines_.max_text()));
      // A row's first line without a quote is the whole row, its cells split at the delimiter:
      // what libcsv makes of it, without a call for every byte.
      if (row_text_ == whole.size() && split_plain(text, delimiter_, '"', cells_)) return true;
      // libcsv grows its cell buffer by a fixed block; one at least as big as the buffer and
      // the line makes that one step per line at most, and doubling, for cells of megabytes.
      csv_set_blk_size(&parser_,
                       std::max({min_block, csv_get_buffer_size(&parser_), whole.size()}));
      if (csv_parse(&parser_, whole.data(), whole.size(), on_cell, on_row_end, this) !=
          whole.size())
        fail_at_line(lines_.line(), {}, bad_quoting());
    }
    return true;
  }

  plain_split plain() const override { return {delimiter_, '"', true}; }

  static constexpr std::size_t min_block = std::size_t{1} << 12;
  char delimiter_;
  csv_parser parser_{};
  std::size_t row_text_ = 0;  // bytes of the row so far
  bool row_done_ = false;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<row_reader> make_csv_reader(const layout& fields, std::istream& in,
                                            const row_options& options) {
  return std::make_unique<csv_reader>(fields, in, options);
}

char* write_csv_text(char* out, std::string_view utf8, bool quote_empty, char delimiter) {
  if (!csv_needs_quotes(utf8, delimiter) && !(utf8.empty() && quote_empty)) {
    std::memcpy(out, utf8.data(), utf8.size());
    return out + utf8.size();
  }
  *out++ = '"';
  for (const char c : utf8) {
    *out++ = c;
    if (c == '"') *out++ = '"';
  }
  *out++ = '"';
  return out;
}

}  // namespace msbin::detail
