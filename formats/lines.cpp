#include "lines.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The bytes of text from base (64 at most, fewer at its end) equal to any of the four, as the
// bits of a mask, byte base + i as bit i.
std::uint64_t bytes_equal(std::string_view text, std::size_t base, const char (&any)[4]) noexcept {
  constexpr std::size_t width = 64;
  const std::size_t left = text.size() - base;
  const char* p = text.data() + base;
  char tail[width];
  if (left < width) {
    std::memset(tail, 0, width);
    std::memcpy(tail, p, left);
    p = tail;
  }
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(any[0]), b = _mm_set1_epi8(any[1]), c = _mm_set1_epi8(any[2]),
                d = _mm_set1_epi8(any[3]);
  for (std::size_t i = 0; i < width; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i equal = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(x, b)),
                                       _mm_or_si128(_mm_cmpeq_epi8(x, c), _mm_cmpeq_epi8(x, d)));
    mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(equal))} << i;
  }
#else
  for (std::size_t i = 0; i < width; ++i) {
    const char x = p[i];
    mask |= std::uint64_t{x == any[0] || x == any[1] || x == any[2] || x == any[3]} << i;
  }
#endif
  return left < width ? mask & ((std::uint64_t{1} << left) - 1) : mask;
}

}  // namespace

std::size_t delimited_reader::next_block(row_block& block, std::size_t most) {
  // The header, the columns put in order and the number column are left to next.
  if (header_ || numbered_ || !column_of_.empty()) return 0;
  constexpr std::size_t block_rows = 1024;
  const std::size_t columns = names_.size();
  most = std::min(most, block_rows);
  block.columns = columns;
  if (block.cells.size() < most * columns) block.cells.resize(most * columns);
  if (block.lines.size() < most) block.lines.resize(most);
  const plain_split split = plain();
  // One pass over what is read in: the line ends, delimiters and stops found 64 bytes at a
  // time, and visited in order. A line that holds stop, has the wrong number of cells or is
  // not wholly read in ends the block before it, for next and read_row to read (or fail on).
  const std::string_view text = lines_.buffered();
  const char* const data = text.data();
  const std::size_t size = text.size();
  const char special[4] = {'\n', '\r', split.delimiter, split.stop};
  constexpr std::size_t width = 64;
  std::size_t base = 0;
  std::uint64_t mask = size == 0 ? 0 : bytes_equal(text, 0, special);
  // Drops the marks before at, which is at least base.
  const auto seek = [&](std::size_t at) {
    if (at >= base + width) {
      base = at / width * width;
      mask = base < size ? bytes_equal(text, base, special) : 0;
    }
    mask &= ~std::uint64_t{0} << (at - base);
  };
  std::size_t taken = 0;  // bytes of whole lines taken
  std::uint64_t lines = 0;
  std::size_t rows = 0;
  while (rows < most) {
    std::string_view* const cells = block.cells.data() + rows * columns;
    std::size_t count = 0;
    std::size_t start = taken;
    std::size_t stop = 0;
    bool blank = false;
    for (;;) {
      while (mask == 0) {
        base += width;
        if (base >= size) break;
        mask = bytes_equal(text, base, special);
      }
      if (mask == 0) goto done;  // no line end in what is read in
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(mask));
      mask &= mask - 1;
      const char c = data[at];
      if (c == '\n' || c == '\r') {
        if (c == '\r') {
          if (at + 1 == size) goto done;  // an LF may follow
          stop = data[at + 1] == '\n' ? at + 2 : at + 1;
          seek(stop);
        } else {
          stop = at + 1;
        }
        if (at == taken && split.skip_blank) {
          blank = true;
          break;
        }
        if (count + 1 != columns || stop - taken > lines_.max_text()) goto done;
        cells[count] = std::string_view(data + start, at - start);
        break;
      }
      if (c != split.delimiter || count + 1 == columns) goto done;
      cells[count++] = std::string_view(data + start, at - start);
      start = at + 1;
    }
    ++lines;
    taken = stop;
    if (!blank) block.lines[rows++] = lines_.line() + lines;
  }
done:
  lines_.take(taken, lines);
  block.rows = rows;
  return rows;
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
