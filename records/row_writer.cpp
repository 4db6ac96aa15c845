/*
 * Builds CSV, TSV or JSON Lines rows in one growing buffer. A row is begin_row, then one cell per
 * visible field in layout order, through text, number or a number_begin and number_end pair, then
 * end_row. Cells go through open_cell, which writes what precedes the value and counts it; the
 * asserts check that count. Space comes from reserve, and size_ moves only once bytes are written.
 */
#include "msbin/row_writer.hpp"

#include <cassert>
#include <cstring>

namespace msbin {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

bool csv_needs_quotes(std::string_view text) {
  for (const char c : text) {
    if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
  }
  return false;
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(const char* p, const char* end) {
  const auto digit = [&] { return p < end && *p >= '0' && *p <= '9'; };
  const auto digits = [&] {
    if (!digit()) return false;
    while (digit()) ++p;
    return true;
  };
  if (p < end && *p == '-') ++p;
  // A leading 0 must stand alone: in "007" the scan stops after the first 0, so the final p == end
  // test fails. ".5" and "1." fail for want of digits.
  if (p < end && *p == '0') {
    ++p;
  } else if (!digits()) {
    return false;
  }
  if (p < end && *p == '.') {
    ++p;
    if (!digits()) return false;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return false;
  }
  return p == end;
}

// Writes text as a JSON string at out; requires room for 6 bytes per input byte plus 2.
char* json_string(char* out, std::string_view text) {
  *out++ = '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The test is on the unsigned byte, since a signed char would put UTF-8 bytes from 0x80 up
    // below 0x20 and escape them.
    if (byte >= 0x20 && c != '"' && c != '\\') {
      *out++ = c;
      continue;
    }
    *out++ = '\\';
    switch (c) {
      case '"':
        *out++ = '"';
        break;
      case '\\':
        *out++ = '\\';
        break;
      case '\b':
        *out++ = 'b';
        break;
      case '\f':
        *out++ = 'f';
        break;
      case '\n':
        *out++ = 'n';
        break;
      case '\r':
        *out++ = 'r';
        break;
      case '\t':
        *out++ = 't';
        break;
      default:
        std::memcpy(out, "u00", 3);
        out[3] = hex_digits[byte >> 4];
        out[4] = hex_digits[byte & 0xF];
        out += 5;
    }
  }
  *out++ = '"';
  return out;
}

}  // namespace

std::optional<text_format> text_format_named(std::string_view name) noexcept {
  if (name == "csv") return text_format::csv;
  if (name == "tsv") return text_format::tsv;
  if (name == "jsonl") return text_format::jsonl;
  return std::nullopt;
}

row_writer::row_writer(text_format format, const layout& fields) : format_(format) {
  for (const std::size_t index : fields.visible) names_.push_back(fields.fields[index].name);
  // Key text is built once, with the opening brace inside the first prefix, so begin_row has
  // nothing to write.
  if (format_ == text_format::jsonl) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      // Names are ASCII letters, digits and _ $ . - and need no escapes.
      prefixes_.push_back((i == 0 ? "{\"" : ",\"") + names_[i] + "\":");
    }
  }
  reserve(1 << 16);
}

// Returns the write position with at least bytes free after it, without advancing size_. Growth
// moves the buffer, so earlier pointers die at the next call. With 65000 of 65536 bytes used,
// asking for 70000 doubles twice, to 262144.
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
  if (format_ == text_format::jsonl) return;
  begin_row();
  for (const std::string& name : names_) text(name);
  end_row();
}

void row_writer::begin_row() { cell_ = 0; }

void row_writer::open_cell() {
  assert(cell_ < names_.size());
  if (format_ == text_format::jsonl) {
    const std::string& prefix = prefixes_[cell_];
    std::memcpy(reserve(prefix.size()), prefix.data(), prefix.size());
    size_ += prefix.size();
  } else if (cell_ != 0) {
    *reserve(1) = format_ == text_format::csv ? ',' : '\t';
    ++size_;
  }
  ++cell_;
}

char* row_writer::number_begin(std::size_t max) {
  open_cell();
  // Kept as an offset because the reserve below may move the buffer. The caller writes at most max
  // characters there, and nothing else may be written before number_end.
  number_start_ = size_;
  return reserve(max + 2);  // two more for the quotes JSON may need
}

void row_writer::number_end(char* end) {
  char* start = buffer_.get() + number_start_;
  assert(end >= start && end <= buffer_.get() + capacity_);
  const auto length = static_cast<std::size_t>(end - start);
  // Text such as NaN is not a JSON number, so it is shifted right by one, overlapping itself, and
  // quoted: 3 characters become 5, within the two spare bytes reserved.
  if (format_ == text_format::jsonl && !is_json_number(start, end)) {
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
  switch (format_) {
    case text_format::csv: {
      // A lone empty cell is quoted because its row would otherwise be a blank line, which the CSV
      // reader skips, losing the record.
      if (!csv_needs_quotes(utf8) && !(utf8.empty() && names_.size() == 1)) {
        std::memcpy(reserve(utf8.size()), utf8.data(), utf8.size());
        size_ += utf8.size();
        return;
      }
      // Worst case is a cell of nothing but quotes, each doubled, plus the outer pair.
      char* out = reserve(2 * utf8.size() + 2);
      char* const start = out;
      *out++ = '"';
      for (const char c : utf8) {
        *out++ = c;
        if (c == '"') *out++ = '"';
      }
      *out++ = '"';
      size_ += static_cast<std::size_t>(out - start);
      return;
    }
    case text_format::tsv: {
      // Escaping takes at most two bytes per input byte and leaves raw tabs and newlines to mean
      // only cell and row ends.
      char* out = reserve(2 * utf8.size());
      char* const start = out;
      for (const char c : utf8) {
        switch (c) {
          case '\t':
            *out++ = '\\', *out++ = 't';
            break;
          case '\n':
            *out++ = '\\', *out++ = 'n';
            break;
          case '\r':
            *out++ = '\\', *out++ = 'r';
            break;
          case '\\':
            *out++ = '\\', *out++ = '\\';
            break;
          default:
            *out++ = c;
        }
      }
      size_ += static_cast<std::size_t>(out - start);
      return;
    }
    case text_format::jsonl: {
      char* const start = reserve(6 * utf8.size() + 2);
      size_ += static_cast<std::size_t>(json_string(start, utf8) - start);
      return;
    }
  }
}

void row_writer::end_row() {
  assert(cell_ == names_.size());
  if (format_ == text_format::jsonl) {
    // With no visible fields no prefix has written the opening brace, so both braces are written
    // here.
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

}  // namespace msbin
