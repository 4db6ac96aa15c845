#include "lines.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "messages.hpp"
#include "msbin/detail/messages.hpp"
#include "msbin/record_error.hpp"
#include "msbin/row_format.hpp"

namespace msbin::detail {

void fail_at_line(std::uint64_t line, std::string field, std::string detail) {
  throw record_error(record_error::place::line, line, std::move(field), std::move(detail));
}

std::size_t row_text_limit(const layout& fields, const row_options& options) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  constexpr std::size_t least = 8 * mib;
  // The most characters a byte of a string field can become: a control byte is \u00XX in JSON
  // (6), and no byte of any code page glibc's iconv knows decodes to more than 12 bytes of
  // UTF-8 (TSCII's longest; the single-byte tables hold at most 11). CSV's doubled quotes and
  // TSV's escapes are 2 to the byte. The margin below covers the rest.
  constexpr std::size_t per_text_byte = 12;
  std::size_t row = 3;     // JSON Lines: the braces and the newline
  std::size_t header = 1;  // CSV and TSV: the newline
  if (!options.number_column.empty()) {
    row += options.number_column.size() + 4 + max_number_text;
    header += options.number_column.size() + 1;
  }
  for (const std::size_t index : fields.visible) {
    const field& f = fields.fields[index];
    // Two quotes around a string, or around a number JSON cannot take as one (NaN).
    const std::size_t cell = (f.type == field_type::str   ? per_text_byte * f.size
                              : f.type == field_type::hex ? 2 * f.size
                                                          : max_number_text) +
                             2;
    row += f.name.size() + 4 + cell;  // ,"name":cell; a CSV or TSV cell has less around it
    header += f.name.size() + 1;      // names need no quotes or escapes
  }
  std::size_t limit = std::max(row, header);
  limit += limit / 4;  // for rows a person edited: spaces around JSON values, CR LF
  limit = std::max(least, (limit + mib - 1) / mib * mib);
  return limit;
}

std::vector<std::string> column_names(const layout& fields, const row_options& options) {
  std::vector<std::string> names;
  if (!options.number_column.empty()) names.push_back(options.number_column);
  for (const std::size_t index : fields.visible) names.push_back(fields.fields[index].name);
  return names;
}

void line_source::check_start() {
  started_ = true;
  while (!eof_ && end_ < 3) refill();
  const std::string_view start(buffer_.data(), end_);
  if (start.starts_with(utf8_byte_order_mark)) begin_ = utf8_byte_order_mark.size();
  if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
    throw record_error(record_error::place::input, 0, {}, utf16_text());
  }
}

namespace {

// The index of the first LF or CR in [i, end) of text, or end: eight bytes at a time while
// eight remain, with the bytes equal to either marked by the carry-free zero-byte test (which
// can mark a byte above a true match, never one below it, so the lowest mark is exact).
std::size_t find_line_end(const char* text, std::size_t i, std::size_t end) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto zero_bytes = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    for (; i + 8 <= end; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text + i, 8);
      const std::uint64_t marks =
          zero_bytes(word ^ (ones * '\n')) | zero_bytes(word ^ (ones * '\r'));
      if (marks != 0) return i + static_cast<std::size_t>(std::countr_zero(marks) / 8);
    }
  }
  while (i < end && text[i] != '\n' && text[i] != '\r') ++i;
  return i;
}

}  // namespace

bool line_source::next(std::string_view& whole, std::string_view& text) {
  if (!started_) check_start();
  std::size_t i = begin_;  // scanned up to here
  std::size_t stop = 0;
  for (;;) {
    i = find_line_end(buffer_.data(), i, end_);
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
    if (scanned > max_text_) fail_at_line(line_ + 1, {}, row_too_long(max_text_));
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

void line_source::refill() {
  if (begin_ > 0) {
    buffer_.erase(0, begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < chunk) buffer_.resize(end_ + chunk);
  in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
  const auto got = static_cast<std::size_t>(in_.gcount());
  end_ += got;
  if (got == 0) {
    eof_ = true;
    // BASIC and DOS end a text file with ^Z, which is no part of its last line.
    if (end_ > begin_ && buffer_[end_ - 1] == end_of_text) --end_;
  }
}

void cell_store::fill(std::vector<std::string_view>& cells) const {
  cells.resize(cells_.size());
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const cell& c = cells_[i];
    cells[i] = std::string_view(c.data != nullptr ? c.data : text_.data() + c.begin, c.size);
  }
}

bool split_plain(std::string_view text, char delimiter, char stop, cell_store& cells) {
  const char* const end = text.data() + text.size();
  const char* start = text.data();
  for (const char* p = start; p != end; ++p) {
    if (*p == delimiter) {
      cells.add_view(std::string_view(start, static_cast<std::size_t>(p - start)));
      start = p + 1;
    } else if (*p == stop) {
      cells.clear();
      return false;
    }
  }
  cells.add_view(std::string_view(start, static_cast<std::size_t>(end - start)));
  return true;
}

bool delimited_reader::next(row& r) {
  for (;;) {
    if (!read_row()) return false;
    const std::size_t columns = header_ && by_name_ ? cells_.count() : names_.size();
    if (cells_.count() != columns) {
      std::string message = wrong_field_count(names_.size(), cells_.count());
      // A row of one cell where several were due, with a ';' in it: most likely a file of
      // semicolon-separated values read as comma-separated ones.
      cells_.fill(r.cells);
      if (cells_.count() == 1 && delimiter_ == ',' &&
          r.cells[0].find(';') != std::string_view::npos) {
        message += semicolons_hint();
      }
      fail_at_line(row_line_, {}, message);
    }
    cells_.fill(r.cells);
    r.line = row_line_;
    if (header_) {
      header_ = false;
      read_header(r);
      continue;
    }
    if (!column_of_.empty()) {
      ordered_.resize(names_.size());
      for (std::size_t i = 0; i < names_.size(); ++i) ordered_[i] = r.cells[column_of_[i]];
      r.cells.swap(ordered_);
    }
    if (numbered_) {
      r.number = r.cells.front();
      r.cells.erase(r.cells.begin());
    }
    return true;
  }
}

void delimited_reader::read_header(const row& r) {
  if (!by_name_) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (r.cells[i] != names_[i])
        fail_at_line(row_line_, {}, header_mismatch(i + 1, r.cells[i], names_[i]));
    }
    return;
  }
  constexpr std::size_t none = SIZE_MAX;
  column_of_.assign(names_.size(), none);
  for (std::size_t column = 0; column < r.cells.size(); ++column) {
    const auto name = std::find(names_.begin(), names_.end(), r.cells[column]);
    if (name == names_.end())
      fail_at_line(row_line_, {}, header_unknown(column + 1, r.cells[column]));
    std::size_t& at = column_of_[static_cast<std::size_t>(name - names_.begin())];
    if (at != none) fail_at_line(row_line_, {}, header_twice(column + 1, *name));
    at = column;
  }
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (column_of_[i] == none) fail_at_line(row_line_, names_[i], header_missing());
  }
}

}  // namespace msbin::detail
