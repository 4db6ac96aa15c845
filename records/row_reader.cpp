#include "msbin/row_reader.hpp"

#include <csv.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "messages.hpp"
#include "msbin/record_error.hpp"
#include "msbin/row_writer.hpp"

namespace msbin {

namespace {

[[noreturn]] void fail(std::uint64_t line, std::string field, std::string detail) {
  throw record_error(record_error::place::line, line, std::move(field), std::move(detail));
}

// The longest row of text taken for a layout: at least 8 MiB, and room for the longest row and
// header row the row writer can make of it in any format, so that whatever dump writes loads
// back. Anything longer is refused before it fills memory: an unclosed quote, or input that is
// not rows at all. A whole number of MiB, as the message gives it.
std::size_t row_text_limit(const layout& fields) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  constexpr std::size_t least = 8 * mib;
  // The most characters a byte of a string field can become: a control byte is \u00XX in JSON
  // (6), and no byte of any code page glibc's iconv knows decodes to more than 12 bytes of
  // UTF-8 (TSCII's longest; the single-byte tables hold at most 11). CSV's doubled quotes and
  // TSV's escapes are 2 to the byte. The margin below covers the rest.
  constexpr std::size_t per_text_byte = 12;
  std::size_t row = 3;     // JSON Lines: the braces and the newline
  std::size_t header = 1;  // CSV and TSV: the newline
  for (const std::size_t index : fields.visible) {
    const field& f = fields.fields[index];
    // Two quotes around a string, or around a number JSON cannot take as one (NaN).
    const std::size_t cell =
        (f.type == field_type::str ? per_text_byte * f.size : max_number_text) + 2;
    row += f.name.size() + 4 + cell;  // ,"name":cell; a CSV or TSV cell has less around it
    header += f.name.size() + 1;      // names need no quotes or escapes
  }
  std::size_t limit = std::max(row, header);
  limit += limit / 4;  // for rows a person edited: spaces around JSON values, CR LF
  limit = std::max(least, (limit + mib - 1) / mib * mib);
  return limit;
}

// Splits a stream into lines that end in LF, CR LF or a lone CR, counting them from 1.
class line_source {
 public:
  // Refuses a line longer than max_text.
  line_source(std::istream& in, std::size_t max_text) : in_(in), max_text_(max_text) {}

  // The next line with its terminator (whole) and without it (text); false at the end.
  bool next(std::string_view& whole, std::string_view& text) {
    std::size_t i = begin_;  // scanned up to here
    std::size_t stop = 0;
    for (;;) {
      while (i < end_ && buffer_[i] != '\n' && buffer_[i] != '\r') ++i;
      if (i < end_ && buffer_[i] == '\n') {
        stop = i + 1;
        break;
      }
      if (i + 1 < end_) {  // a CR with the byte after it at hand
        stop = buffer_[i + 1] == '\n' ? i + 2 : i + 1;
        break;
      }
      if (eof_) {
        if (begin_ == end_) return false;
        stop = end_;
        break;
      }
      const std::size_t scanned = i - begin_;
      if (scanned > max_text_) fail(line_ + 1, {}, detail::row_too_long(max_text_));
      refill();
      i = begin_ + scanned;
    }
    const std::size_t text_end = i < end_ ? i : end_;
    text = std::string_view(buffer_.data() + begin_, text_end - begin_);
    whole = std::string_view(buffer_.data() + begin_, stop - begin_);
    begin_ = stop;
    ++line_;
    return true;
  }

  std::uint64_t line() const noexcept { return line_; }
  std::size_t max_text() const noexcept { return max_text_; }

 private:
  void refill() {
    if (begin_ > 0) {
      buffer_.erase(0, begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (buffer_.size() - end_ < chunk) buffer_.resize(end_ + chunk);
    in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
    const auto got = static_cast<std::size_t>(in_.gcount());
    end_ += got;
    if (got == 0) eof_ = true;
  }

  static constexpr std::size_t chunk = std::size_t{1} << 16;
  std::istream& in_;
  std::size_t max_text_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::uint64_t line_ = 0;
};

// The cells of one row, gathered in one string.
class cell_store {
 public:
  void clear() {
    text_.clear();
    ends_.clear();
  }
  void add(std::string_view cell) {
    text_.append(cell);
    ends_.push_back(text_.size());
  }
  std::string& text() { return text_; }  // for cells built in place; end one with close()
  void close() { ends_.push_back(text_.size()); }
  std::size_t count() const { return ends_.size(); }
  void fill(std::vector<std::string_view>& cells) const {
    cells.resize(ends_.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < ends_.size(); ++i) {
      cells[i] = std::string_view(text_).substr(start, ends_[i] - start);
      start = ends_[i];
    }
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

std::vector<std::string> visible_names(const layout& fields) {
  std::vector<std::string> names;
  for (const std::size_t index : fields.visible) names.push_back(fields.fields[index].name);
  return names;
}

// CSV and TSV: one row of cells per record, an optional header row first.
class delimited_reader : public row_reader {
 public:
  delimited_reader(const layout& fields, std::istream& in, bool header)
      : names_(visible_names(fields)), lines_(in, row_text_limit(fields)), header_(header) {}

  bool next(row& r) final {
    for (;;) {
      if (!read_row()) return false;
      if (cells_.count() != names_.size())
        fail(row_line_, {}, detail::wrong_field_count(names_.size(), cells_.count()));
      cells_.fill(r.cells);
      r.line = row_line_;
      if (!header_) return true;
      header_ = false;
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (r.cells[i] != names_[i])
          fail(row_line_, {}, detail::header_mismatch(i + 1, r.cells[i], names_[i]));
      }
    }
  }

 protected:
  // Gathers the next row's cells and sets row_line_; false at the end of the input.
  virtual bool read_row() = 0;

  std::vector<std::string> names_;
  line_source lines_;
  cell_store cells_;
  std::uint64_t row_line_ = 0;

 private:
  bool header_;
};

class csv_reader final : public delimited_reader {
 public:
  csv_reader(const layout& fields, std::istream& in, bool header)
      : delimited_reader(fields, in, header) {
    csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI);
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
          fail(row_line_, {}, detail::unterminated_quote());
        return row_done_;
      }
      if (!started) {
        if (text.empty()) continue;
        started = true;
        row_line_ = lines_.line();
      }
      row_text_ += whole.size();
      if (row_text_ > lines_.max_text())
        fail(row_line_, {}, detail::row_too_long(lines_.max_text()));
      // libcsv grows its cell buffer by a fixed block; one at least as big as the buffer and
      // the line makes that one step per line at most, and doubling, for cells of megabytes.
      csv_set_blk_size(&parser_,
                       std::max({min_block, csv_get_buffer_size(&parser_), whole.size()}));
      if (csv_parse(&parser_, whole.data(), whole.size(), on_cell, on_row_end, this) !=
          whole.size())
        fail(lines_.line(), {}, detail::bad_quoting());
    }
    return true;
  }

  static constexpr std::size_t min_block = std::size_t{1} << 12;
  csv_parser parser_{};
  std::size_t row_text_ = 0;  // bytes of the row so far
  bool row_done_ = false;
  bool finished_ = false;
};

class tsv_reader final : public delimited_reader {
 public:
  using delimited_reader::delimited_reader;

 private:
  bool read_row() override {
    std::string_view whole, text;
    if (!lines_.next(whole, text)) return false;
    row_line_ = lines_.line();
    cells_.clear();
    std::string& out = cells_.text();
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == '\t') {
        cells_.close();
        continue;
      }
      if (text[i] != '\\') {
        out += text[i];
        continue;
      }
      const char escaped = i + 1 < text.size() ? text[i + 1] : '\0';
      switch (escaped) {
        case 't':
          out += '\t';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case '\\':
          out += '\\';
          break;
        default: {
          const std::size_t cell = cells_.count();
          fail(row_line_, cell < names_.size() ? names_[cell] : std::string(),
               detail::bad_escape(text.substr(i, i + 1 < text.size() ? 2 : 1)));
        }
      }
      ++i;
    }
    return true;
  }
};

class jsonl_reader final : public row_reader, public nlohmann::json_sax<nlohmann::json> {
 public:
  jsonl_reader(const layout& fields, std::istream& in)
      : names_(visible_names(fields)), lines_(in, row_text_limit(fields)) {
    for (std::size_t i = 0; i < fields.visible.size(); ++i) {
      const field_type type = fields.fields[fields.visible[i]].type;
      types_.push_back(type);
      kinds_.push_back(type == field_type::str                            ? takes::string
                       : type == field_type::f4 || type == field_type::f8 ? takes::either
                                                                          : takes::number);
      index_.emplace(names_[i], i);
    }
    store_.resize(names_.size());
  }

  bool next(row& r) override {
    std::string_view whole;
    do {
      if (!lines_.next(whole, line_)) return false;
    } while (line_.empty());
    cursor_ = 0;
    depth_ = 0;
    current_ = npos;
    error_.clear();
    error_field_.clear();
    seen_.assign(names_.size(), false);
    for (std::string& cell : store_) cell.clear();
    if (!nlohmann::json::sax_parse(line_.begin(), line_.end(), this)) {
      fail(lines_.line(), std::move(error_field_), std::move(error_));
    }
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (!seen_[i]) fail(lines_.line(), names_[i], detail::json_field_missing());
    }
    r.line = lines_.line();
    r.cells.resize(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) r.cells[i] = store_[i];
    return true;
  }

 private:
  enum class takes : unsigned char { number, string, either };
  static constexpr std::size_t npos = SIZE_MAX;
  static constexpr int number_overflow = 406;  // nlohmann's out_of_range.406

  bool error(std::string detail, std::string field = {}) {
    if (error_.empty()) {
      error_ = std::move(detail);
      error_field_ = std::move(field);
    }
    return false;
  }

  // Takes a scalar value for the current key; found says what it is, for messages.
  bool value(bool is_string, std::string_view text, std::string_view found) {
    if (depth_ != 1 || current_ == npos) return error(detail::json_not_an_object());
    const takes kind = kinds_[current_];
    if ((is_string && kind == takes::number) || (!is_string && kind == takes::string) ||
        (found != "a number" && found != "a string"))
      return error(detail::json_wrong_kind(kind == takes::string, found), names_[current_]);
    store_[current_].assign(text);
    current_ = npos;
    return true;
  }

  // The k-th number the parser reports is the k-th number token of the line: JSON numbers
  // start with '-' or a digit, which nothing outside a string does.
  std::string_view next_number_token() {
    while (cursor_ < line_.size()) {
      const char c = line_[cursor_];
      if (c == '"') {
        for (++cursor_; cursor_ < line_.size() && line_[cursor_] != '"'; ++cursor_) {
          if (line_[cursor_] == '\\') ++cursor_;
        }
        ++cursor_;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        const std::size_t start = cursor_;
        while (cursor_ < line_.size() &&
               std::string_view("0123456789+-.eE").find(line_[cursor_]) != std::string_view::npos)
          ++cursor_;
        return line_.substr(start, cursor_ - start);
      } else {
        ++cursor_;
      }
    }
    return {};
  }

  bool number() { return value(false, next_number_token(), "a number"); }

 public:
  // The SAX events of one line.
  bool null() override { return value(false, {}, "null"); }
  bool boolean(bool v) override { return value(false, {}, v ? "true" : "false"); }
  bool number_integer(number_integer_t) override { return number(); }
  bool number_unsigned(number_unsigned_t) override { return number(); }
  bool number_float(number_float_t, const string_t&) override { return number(); }
  bool string(string_t& v) override {
    if (depth_ == 0) return error(detail::json_not_an_object());
    return value(true, v, "a string");
  }
  bool binary(binary_t&) override { return error(detail::json_not_an_object()); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return value(false, {}, "an object");
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return error(detail::json_not_an_object());
    return value(false, {}, "an array");
  }
  bool key(string_t& k) override {
    const auto it = index_.find(k);
    if (it == index_.end()) return error(detail::json_unknown_key(k));
    if (seen_[it->second]) return error(detail::json_field_twice(), k);
    seen_[it->second] = true;
    current_ = it->second;
    return true;
  }
  bool end_object() override {
    depth_ = 2;  // anything after the object is not ours
    return true;
  }
  bool end_array() override { return error(detail::json_not_an_object()); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
    // nlohmann refuses numbers beyond the range of a double, which no field type reaches: say
    // so the way the record codec would.
    if (e.id == number_overflow && depth_ == 1 && current_ != npos) {
      const std::string_view text = next_number_token();
      const field_type type = types_[current_];
      if (kinds_[current_] == takes::string)
        return error(detail::json_wrong_kind(true, "a number"), names_[current_]);
      return error(type == field_type::mbf4 || type == field_type::mbf8 || type == field_type::f4 ||
                           type == field_type::f8
                       ? detail::number_does_not_fit(text, type)
                       : detail::not_an_integer(text),
                   names_[current_]);
    }
    // nlohmann counts lines and columns within the one line it was given; keep the column.
    std::string_view message = e.what();
    std::size_t at = message.find("column ");
    if (at == std::string_view::npos) at = message.find("] ") + 2;
    if (at != std::string_view::npos + 2) message.remove_prefix(at);
    return error(detail::invalid_json(message));
  }

 private:
  std::vector<std::string> names_;
  std::vector<field_type> types_;
  std::vector<takes> kinds_;
  std::unordered_map<std::string, std::size_t> index_;
  line_source lines_;
  std::string_view line_;
  std::size_t cursor_ = 0;
  int depth_ = 0;
  std::size_t current_ = npos;
  std::vector<bool> seen_;
  std::vector<std::string> store_;
  std::string error_;
  std::string error_field_;
};

}  // namespace

std::unique_ptr<row_reader> make_row_reader(text_format format, const layout& fields,
                                            std::istream& in, bool header) {
  switch (format) {
    case text_format::csv:
      return std::make_unique<csv_reader>(fields, in, header);
    case text_format::tsv:
      return std::make_unique<tsv_reader>(fields, in, header);
    case text_format::jsonl:
      return std::make_unique<jsonl_reader>(fields, in);
  }
  return nullptr;
}

}  // namespace msbin
