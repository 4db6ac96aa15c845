/*
 * Builds rows of text in one growing buffer. A row is begin_row, then one cell for each column by
 * text, number or the pair number_begin and number_end, then end_row; header makes its row the
 * same way. open_cell writes what stands before a cell, and size_ moves on only once bytes are in
 * place. frame hands the same separators and text functions to a caller that lays out rows itself.
 */
#include "msbin/row_writer.hpp"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>

#include "lines.hpp"
#include "writers.hpp"

namespace msbin {

row_writer::row_writer(row_format format, const layout& fields, const row_options& options)
    : format_(format),
      delimiter_(format == row_format::tsv ? '\t' : options.delimiter),
      // Number text is digits, letters and + - . ( ): a comma or a semicolon is never in it.
      number_may_hold_delimiter_(
          format == row_format::csv &&
          (std::isalnum(static_cast<unsigned char>(delimiter_)) ||
           std::string_view("+-.()").find(delimiter_) != std::string_view::npos)),
      names_(detail::column_names(fields, options)) {
  if (format_ == row_format::jsonl) {
    // For columns A and B the prefixes are {"A": and ,"B": so the first one also opens the object.
    for (std::size_t i = 0; i < names_.size(); ++i) {
      // Names are ASCII letters, digits and _ $ . - and need no escapes.
      prefixes_.push_back((i == 0 ? "{\"" : ",\"") + names_[i] + "\":");
    }
  }
  reserve(1 << 16);
}

// Gives room for that many more bytes without counting them in size_. Growing moves the buffer, so
// pointers from an earlier call go stale, and only the size_ bytes counted so far are carried
// over.
char* row_writer::reserve(std::size_t bytes) {
  if (capacity_ - size_ < bytes) {
    std::size_t capacity = capacity_ == 0 ? 4096 : capacity_ * 2;
    while (capacity - size_ < bytes) capacity *= 2;
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(grown.get(), buffer_.get(), size_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  return buffer_.get() + size_;
}

void row_writer::header() {
  if (format_ == row_format::jsonl) return;
  begin_row();
  for (const std::string& name : names_) text(name);
  end_row();
}

void row_writer::begin_row() { cell_ = 0; }

void row_writer::open_cell() {
  assert(cell_ < names_.size());
  if (format_ == row_format::jsonl) {
    const std::string& prefix = prefixes_[cell_];
    std::memcpy(reserve(prefix.size()), prefix.data(), prefix.size());
    size_ += prefix.size();
  } else if (cell_ != 0) {
    *reserve(1) = delimiter_;
    ++size_;
  }
  ++cell_;
}

// The caller writes at most max characters here and passes their end to number_end, with no other
// cell in between. The start is kept as an offset because reserve may move the buffer.
char* row_writer::number_begin(std::size_t max) {
  open_cell();
  number_start_ = size_;
  return reserve(max + 2);  // two more for the quotes JSON may need
}

void row_writer::number_end(char* end) {
  char* start = buffer_.get() + number_start_;
  assert(end >= start && end <= buffer_.get() + capacity_);
  const auto length = static_cast<std::size_t>(end - start);
  // A JSON cell that is no JSON number (nan, inf) is a string; a CSV cell that holds the
  // delimiter (a number's point, sign, digit or letter can be one) is quoted, or it would split.
  const bool quoted = format_ == row_format::jsonl
                          ? !detail::is_json_number(start, end)
                          : number_may_hold_delimiter_ && std::find(start, end, delimiter_) != end;
  if (quoted) {
    // The ranges overlap, hence memmove. With a point as delimiter, 1.5 grows from 3 bytes to 5,
    // using the two that number_begin set aside.
    std::memmove(start + 1, start, length);
    start[0] = '"';
    start[length + 1] = '"';
    size_ = number_start_ + length + 2;
    return;
  }
  size_ = number_start_ + length;
}

void row_writer::number(std::string_view text) {
  char* out = number_begin(text.size());
  std::memcpy(out, text.data(), text.size());
  number_end(out + text.size());
}

void row_writer::text(std::string_view utf8) {
  open_cell();
  char* const start = reserve(6 * utf8.size() + 2);  // the most any format needs
  char* end = start;
  switch (format_) {
    case row_format::csv:
      // A row whose only cell is empty would be a blank line.
      end = detail::write_csv_text(start, utf8, names_.size() == 1, delimiter_);
      break;
    case row_format::tsv:
      end = detail::write_tsv_text(start, utf8);
      break;
    case row_format::jsonl:
      end = detail::write_json_string(start, utf8);
      break;
  }
  size_ += static_cast<std::size_t>(end - start);
}

void row_writer::end_row() {
  assert(cell_ == names_.size());
  if (format_ == row_format::jsonl) {
    // With no columns, no prefix has written the opening brace.
    if (names_.empty()) {
      std::memcpy(reserve(3), "{}\n", 3);
      size_ += 3;
      return;
    }
    std::memcpy(reserve(2), "}\n", 2);
    size_ += 2;
    return;
  }
  *reserve(1) = '\n';
  ++size_;
}

// False, with frame untouched, when a number may hold the delimiter: such a cell needs the check
// in number_end.
bool row_writer::frame(row_frame& frame) const {
  if (number_may_hold_delimiter_) return false;
  frame.delimiter = delimiter_;
  frame.quote_empty = format_ == row_format::csv && names_.size() == 1;
  frame.json_numbers = format_ == row_format::jsonl;
  switch (format_) {
    case row_format::csv:
      // Captures nothing, so the quoting rule and the delimiter come in through the frame.
      frame.text = [](char* out, std::string_view utf8, const row_frame& f) {
        return detail::write_csv_text(out, utf8, f.quote_empty, f.delimiter);
      };
      break;
    case row_format::tsv:
      frame.text = [](char* out, std::string_view utf8, const row_frame&) {
        return detail::write_tsv_text(out, utf8);
      };
      break;
    case row_format::jsonl:
      frame.text = [](char* out, std::string_view utf8, const row_frame&) {
        return detail::write_json_string(out, utf8);
      };
      break;
  }
  if (format_ == row_format::jsonl) {
    frame.before = prefixes_;
    frame.after = names_.empty() ? "{}\n" : "}\n";
    return true;
  }
  // Three columns split by commas get an empty string, a comma and a comma.
  frame.before.assign(names_.size(), std::string(1, delimiter_));
  if (!frame.before.empty()) frame.before.front().clear();
  frame.after.assign(1, '\n');
  return true;
}

}  // namespace msbin
