#include "msbin/record_codec.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>

#include "msbin/decimal_text.hpp"
#include "msbin/detail/messages.hpp"
#include "msbin/text.hpp"

namespace msbin {

namespace {

// Field bytes are little-endian whatever the host; these compile to plain loads and stores.
template <std::size_t size>
std::uint64_t load_le(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

template <std::size_t size>
void store_le(unsigned char* bytes, std::uint64_t value) {
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Sign-extends the low size bytes of value.
template <std::size_t size>
std::int64_t signed_value(std::uint64_t value) {
  constexpr unsigned unused = 64 - 8 * size;
  return static_cast<std::int64_t>(value << unused) >> unused;
}

struct integer_range {
  std::uint64_t most_negative;  // magnitude of the lowest value
  std::uint64_t most_positive;
};

integer_range range_of(field_type type) {
  switch (type) {
    case field_type::i1:
      return {0x80, 0x7F};
    case field_type::i2:
      return {0x8000, 0x7FFF};
    case field_type::i4:
      return {0x80000000, 0x7FFFFFFF};
    case field_type::u1:
      return {0, 0xFF};
    case field_type::u2:
      return {0, 0xFFFF};
    default:
      return {0, 0xFFFFFFFF};
  }
}

// Reads an optional sign and decimal digits, the whole of text, into the two's complement bits
// of a value of the given integer type.
number_status parse_integer(std::string_view text, field_type type, std::uint64_t& bits) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view digits =
      !text.empty() && (negative || text[0] == '+') ? text.substr(1) : text;
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return number_status::invalid;
  std::uint64_t magnitude = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, ec] = std::from_chars(digits.data(), end, magnitude);
  if (stop != end) return number_status::invalid;
  const integer_range range = range_of(type);
  if (ec == std::errc::result_out_of_range ||
      magnitude > (negative ? range.most_negative : range.most_positive))
    return number_status::out_of_range;
  bits = negative ? ~magnitude + 1 : magnitude;
  return number_status::ok;
}

// A number cell as BASIC's PRINT # and WRITE # write one: the spaces around it dropped (PRINT
// puts one before a positive number and one after every number), and a D exponent, which
// marks a double ("1.5D+10"), read as E.
std::string_view without_spaces(std::string_view cell) {
  while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
  while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
  return cell;
}

// The number with its D exponent written as E, in scratch; empty when it has none. No number
// grammar takes a D, so this is asked only of text that did not read as a number.
std::string_view with_e_for_d(std::string_view number, std::string& scratch) {
  std::size_t d = number.size();
  while (d != 0 && number[d - 1] != 'D' && number[d - 1] != 'd') --d;
  if (d <= 1) return {};
  --d;
  const char before = number[d - 1];
  if (!((before >= '0' && before <= '9') || before == '.')) return {};
  std::size_t i = d + 1;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
  if (i == number.size()) return {};
  for (; i < number.size(); ++i) {
    if (number[i] < '0' || number[i] > '9') return {};
  }
  scratch.assign(number);
  scratch[d] = 'e';
  return scratch;
}

// Reads a number cell with parse, as BASIC writes it (see above).
template <typename Parse>
number_status parse_basic_number(std::string_view cell, std::string& scratch, Parse parse) {
  const std::string_view number = without_spaces(cell);
  const number_status status = parse(number);
  if (status != number_status::invalid) return status;
  const std::string_view respelled = with_e_for_d(number, scratch);
  return respelled.empty() ? status : parse(respelled);
}

template <typename Integer>
void write_integer(cell_writer& out, Integer value) {
  char* text = out.number_begin(24);
  out.number_end(std::to_chars(text, text + 24, value).ptr);
}

}  // namespace

record_codec::record_codec(const layout& fields, const code_page& strings,
                           const number_text& numbers, bool truncate_strings, bool trim_strings)
    : strings_(strings),
      numbers_(numbers),
      truncate_strings_(truncate_strings),
      own_numbers_(numbers.parse_mbf4 == decimal_number_text().parse_mbf4 &&
                   numbers.parse_mbf8 == decimal_number_text().parse_mbf8 &&
                   numbers.parse_f4 == decimal_number_text().parse_f4 &&
                   numbers.parse_f8 == decimal_number_text().parse_f8),
      record_size_(fields.record_size) {
  for (const field& f : fields.fields) {
    (f.visible() ? visible_ : hidden_)
        .push_back({f.type, f.size, f.offset, &f.name, trim_strings && f.right_aligned});
  }
}

void record_codec::dump(const unsigned char* record, std::uint64_t number, cell_writer& out) {
  out.begin_row();
  dump_cells(record, number, out);
  out.end_row();
}

void record_codec::dump_cells(const unsigned char* record, std::uint64_t number, cell_writer& out) {
  for (const slot& f : visible_) {
    const unsigned char* bytes = record + f.offset;
    switch (f.type) {
      case field_type::mbf4:
        out.number_end(numbers_.format_mbf4(out.number_begin(),
                                            static_cast<std::uint32_t>(load_le<4>(bytes))));
        break;
      case field_type::mbf8:
        out.number_end(numbers_.format_mbf8(out.number_begin(), load_le<8>(bytes)));
        break;
      case field_type::f4:
        out.number_end(
            numbers_.format_f4(out.number_begin(), static_cast<std::uint32_t>(load_le<4>(bytes))));
        break;
      case field_type::f8:
        out.number_end(numbers_.format_f8(out.number_begin(), load_le<8>(bytes)));
        break;
      case field_type::i1:
        write_integer(out, signed_value<1>(load_le<1>(bytes)));
        break;
      case field_type::i2:
        write_integer(out, signed_value<2>(load_le<2>(bytes)));
        break;
      case field_type::i4:
        write_integer(out, signed_value<4>(load_le<4>(bytes)));
        break;
      case field_type::u1:
        write_integer(out, load_le<1>(bytes));
        break;
      case field_type::u2:
        write_integer(out, load_le<2>(bytes));
        break;
      case field_type::u4:
        write_integer(out, load_le<4>(bytes));
        break;
      case field_type::str:
        decode_string(f, bytes, number);
        out.text(scratch_);
        break;
      case field_type::hex: {
        constexpr char digits[] = "0123456789ABCDEF";
        scratch_.resize(2 * f.size);
        for (std::size_t b = 0; b < f.size; ++b) {
          scratch_[2 * b] = digits[bytes[b] >> 4];
          scratch_[2 * b + 1] = digits[bytes[b] & 0xF];
        }
        out.text(scratch_);
        break;
      }
      case field_type::skip:
        break;
    }
  }
}

void record_codec::decode_string(const slot& f, const unsigned char* bytes, std::uint64_t number) {
  std::string_view raw(reinterpret_cast<const char*>(bytes), f.size);
  while (!raw.empty() && raw.back() == strings_.pad()) raw.remove_suffix(1);
  if (f.right_aligned) {
    while (!raw.empty() && raw.front() == strings_.pad()) raw.remove_prefix(1);
  }
  scratch_.clear();
  try {
    strings_.decode(raw, scratch_);
    // In a multi-byte code page several byte sequences may spell the same text (a
    // redundant shift, a missing reset at the end, a character with two codes); bytes
    // that are not the spelling encoding gives would not load back the same.
    if (!strings_.single_byte()) {
      respelled_.clear();
      strings_.encode(scratch_, respelled_);
    }
  } catch (const encoding_error& e) {
    throw record_error(record_error::place::record, number, *f.name, e.what());
  }
  if (!strings_.single_byte() && respelled_ != raw) {
    throw record_error(record_error::place::record, number, *f.name,
                       detail::not_the_spelling(strings_.name()));
  }
}

namespace {

// The bytes of a frame's fixed text, copied 16 at a time where they fit (the room reserved
// has 16 to spare).
struct frame_text {
  std::size_t size = 0;
  char inline_bytes[16] = {};
  const std::string* text = nullptr;

  explicit frame_text(const std::string& t) : size(t.size()), text(&t) {
    if (size <= sizeof inline_bytes) std::memcpy(inline_bytes, t.data(), size);
  }
  char* write(char* out) const {
    if (size <= sizeof inline_bytes) {
      std::memcpy(out, inline_bytes, sizeof inline_bytes);
    } else {
      std::memcpy(out, text->data(), size);
    }
    return out + size;
  }
};

// The number texts known to write only JSON numbers for MBF fields.
bool writes_json_numbers(const number_text& numbers) {
  for (const bool fixed : {false, true}) {
    const number_text& known = decimal_number_text(fixed);
    if (numbers.format_mbf4 == known.format_mbf4 && numbers.format_mbf8 == known.format_mbf8)
      return true;
  }
  return false;
}

}  // namespace

void record_codec::dump_rows(const unsigned char* records, std::size_t count, std::size_t stride,
                             std::uint64_t first, bool numbered, cell_writer& out) {
  const auto one_by_one = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char* record = records + i * stride;
      const std::uint64_t number = first + i;
      out.begin_row();
      if (numbered) {
        char* cell = out.number_begin();
        out.number_end(std::to_chars(cell, cell + max_number_text, number).ptr);
      }
      dump_cells(record, number, out);
      out.end_row();
    }
  };
  std::vector<const slot*> shown;
  bool ieee = false;
  for (const slot& f : visible_) {
    if (f.type != field_type::skip) shown.push_back(&f);
    ieee = ieee || f.type == field_type::f4 || f.type == field_type::f8;
  }
  row_frame frame;
  const std::size_t cells = shown.size() + (numbered ? 1 : 0);
  if (count == 0 || !out.frame(frame) || frame.before.size() != cells || frame.text == nullptr ||
      (frame.json_numbers && (ieee || !writes_json_numbers(numbers_)))) {
    one_by_one();
    return;
  }

  // The plan: each cell's field and the fixed text before it, and the most a row may take,
  // strings aside.
  struct cell {
    const slot* f;
    frame_text before;
  };
  std::vector<cell> plan;
  for (std::size_t c = 0; c < shown.size(); ++c) {
    plan.push_back({shown[c], frame_text(frame.before[c + (numbered ? 1 : 0)])});
  }
  const frame_text number_before(numbered ? frame.before.front() : frame.after);
  const frame_text after(frame.after);
  std::size_t row_bound = after.size + 16;
  for (const std::string& text : frame.before) row_bound += text.size();
  if (numbered) row_bound += max_number_text;
  for (const slot* f : shown) {
    row_bound += f->type == field_type::hex   ? 6 * 2 * f->size + 2
                 : f->type == field_type::str ? 2
                                              : max_number_text;
  }
  const std::size_t batch = std::max<std::size_t>(row_bound, std::size_t{1} << 16);
  char* limit = nullptr;
  // Returns where to go on writing with bytes of room from p.
  const auto room = [&](char* p, std::size_t bytes) {
    if (static_cast<std::size_t>(limit - p) >= bytes) return p;
    if (limit != nullptr) out.commit_text(p);
    const std::size_t size = std::max(bytes, batch);
    p = out.reserve_text(size);
    limit = p + size;
    return p;
  };
  // Held apart from the codec, which the calls could change as far as the compiler knows.
  const auto format_mbf4 = numbers_.format_mbf4;
  const auto format_mbf8 = numbers_.format_mbf8;
  const auto format_f4 = numbers_.format_f4;
  const auto format_f8 = numbers_.format_f8;
  char* p = room(nullptr, batch);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* record = records + i * stride;
    const std::uint64_t number = first + i;
    p = room(p, row_bound);
    if (numbered) p = std::to_chars(number_before.write(p), p + 64, number).ptr;
    for (const cell& c : plan) {
      const slot& f = *c.f;
      p = c.before.write(p);
      const unsigned char* bytes = record + f.offset;
      switch (f.type) {
        case field_type::mbf4:
          p = format_mbf4(p, static_cast<std::uint32_t>(load_le<4>(bytes)));
          break;
        case field_type::mbf8:
          p = format_mbf8(p, load_le<8>(bytes));
          break;
        case field_type::f4:
          p = format_f4(p, static_cast<std::uint32_t>(load_le<4>(bytes)));
          break;
        case field_type::f8:
          p = format_f8(p, load_le<8>(bytes));
          break;
        case field_type::i1:
          p = std::to_chars(p, p + 24, signed_value<1>(load_le<1>(bytes))).ptr;
          break;
        case field_type::i2:
          p = std::to_chars(p, p + 24, signed_value<2>(load_le<2>(bytes))).ptr;
          break;
        case field_type::i4:
          p = std::to_chars(p, p + 24, signed_value<4>(load_le<4>(bytes))).ptr;
          break;
        case field_type::u1:
          p = std::to_chars(p, p + 24, load_le<1>(bytes)).ptr;
          break;
        case field_type::u2:
          p = std::to_chars(p, p + 24, load_le<2>(bytes)).ptr;
          break;
        case field_type::u4:
          p = std::to_chars(p, p + 24, load_le<4>(bytes)).ptr;
          break;
        case field_type::str: {
          try {
            decode_string(f, bytes, number);
          } catch (const record_error&) {
            out.commit_text(p);
            throw;
          }
          // The rest of the row may still take all of row_bound.
          p = room(p, 6 * scratch_.size() + 2 + row_bound);
          p = frame.text(p, scratch_, frame);
          break;
        }
        case field_type::hex: {
          constexpr char digits[] = "0123456789ABCDEF";
          char hex[2 * 256];
          std::string_view text;
          if (2 * f.size <= sizeof hex) {
            for (std::size_t b = 0; b < f.size; ++b) {
              hex[2 * b] = digits[bytes[b] >> 4];
              hex[2 * b + 1] = digits[bytes[b] & 0xF];
            }
            text = std::string_view(hex, 2 * f.size);
          } else {
            scratch_.resize(2 * f.size);
            for (std::size_t b = 0; b < f.size; ++b) {
              scratch_[2 * b] = digits[bytes[b] >> 4];
              scratch_[2 * b + 1] = digits[bytes[b] & 0xF];
            }
            text = scratch_;
          }
          p = frame.text(p, text, frame);
          break;
        }
        case field_type::skip:
          break;
      }
    }
    p = after.write(p);
  }
  out.commit_text(p);
}

void record_codec::load(const row& cells, unsigned char* record) {
  if (cells.cells.size() != visible_.size()) {
    throw record_error(record_error::place::line, cells.line, {},
                       detail::wrong_field_count(visible_.size(), cells.cells.size()));
  }
  for (std::size_t i = 0; i < visible_.size(); ++i)
    load_cell(visible_[i], cells.cells[i], cells.line, record);
  for (const slot& f : hidden_) std::memset(record + f.offset, 0, f.size);
}

void record_codec::load_block(const row_block& block, std::size_t first, std::size_t count,
                              unsigned char* records) {
  const std::size_t columns = block.columns;
  for (std::size_t r = first; r < first + count; ++r, records += record_size_) {
    if (columns != visible_.size()) {
      throw record_error(record_error::place::line, block.lines[r], {},
                         detail::wrong_field_count(visible_.size(), columns));
    }
    const std::string_view* const cells = block.cells.data() + r * columns;
    for (std::size_t i = 0; i < columns; ++i)
      load_cell(visible_[i], cells[i], block.lines[r], records);
    for (const slot& f : hidden_) std::memset(records + f.offset, 0, f.size);
  }
}

void record_codec::load_cell(const slot& f, std::string_view cell, std::uint64_t line,
                             unsigned char* record) {
  const auto fail = [&](std::string detail) {
    throw record_error(record_error::place::line, line, *f.name, std::move(detail));
  };
  const auto check = [&](number_status status) {
    if (status == number_status::invalid) fail(detail::not_a_number(cell));
    if (status == number_status::out_of_range) fail(detail::number_does_not_fit(cell, f.type));
  };
  unsigned char* bytes = record + f.offset;
  std::uint32_t bits32 = 0;
  std::uint64_t bits64 = 0;
  const auto read = [&](auto parse, auto& bits) {
    return parse_basic_number(cell, number_,
                              [&](std::string_view text) { return parse(text, bits); });
  };
  // With the project's own number text, a cell that is a number as it stands (no spaces, no D
  // exponent) is read by a direct call: what the general path makes of it, as parse_basic_number
  // tries the cell as it is first. Anything else takes the general path from the start.
  const char* const first = cell.data();
  const char* const last = first + cell.size();
  switch (f.type) {
    case field_type::mbf4:
      if (!(own_numbers_ && parse_mbf4(first, last, bits32) == parse_error::none))
        check(read(numbers_.parse_mbf4, bits32));
      store_le<4>(bytes, bits32);
      break;
    case field_type::mbf8:
      if (!(own_numbers_ && parse_mbf8(first, last, bits64) == parse_error::none))
        check(read(numbers_.parse_mbf8, bits64));
      store_le<8>(bytes, bits64);
      break;
    case field_type::f4:
      check(read(numbers_.parse_f4, bits32));
      store_le<4>(bytes, bits32);
      break;
    case field_type::f8:
      check(read(numbers_.parse_f8, bits64));
      store_le<8>(bytes, bits64);
      break;
    case field_type::i1:
    case field_type::i2:
    case field_type::i4:
    case field_type::u1:
    case field_type::u2:
    case field_type::u4: {
      const number_status status = parse_basic_number(cell, number_, [&](std::string_view text) {
        return parse_integer(text, f.type, bits64);
      });
      if (status == number_status::invalid) fail(detail::not_an_integer(cell));
      if (status == number_status::out_of_range) fail(detail::integer_does_not_fit(cell, f.type));
      for (std::size_t b = 0; b < f.size; ++b)
        bytes[b] = static_cast<unsigned char>(bits64 >> (8 * b));
      break;
    }
    case field_type::str: {
      // Trailing spaces are the field's padding, which dump drops, so they go as padding
      // here too: encoded with the text they could end it differently (UTF-7 closes a run
      // of base64 with the space instead of a '-'), in bytes that would not dump back.
      std::string_view text = cell;
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      scratch_.clear();
      try {
        const bool whole = strings_.encode(text, scratch_, truncate_strings_ ? f.size : SIZE_MAX);
        if (!whole && !strings_.single_byte()) {
          // The cut can end the text kept in spaces, spelt then as they would be before more
          // text: kept, its spaces are padding as above, and it is encoded again without them.
          std::string kept;
          strings_.decode(scratch_, kept);
          while (!kept.empty() && kept.back() == ' ') kept.pop_back();
          scratch_.clear();
          strings_.encode(kept, scratch_);
        }
      } catch (const encoding_error& e) {
        fail(e.what());
      }
      if (scratch_.size() > f.size) fail(detail::text_too_long(scratch_.size(), f.size));
      // RSET's padding goes before the text, LSET's after it.
      const std::size_t pad = f.size - scratch_.size();
      const std::size_t at = f.right_aligned ? pad : 0;
      std::memset(bytes, static_cast<unsigned char>(strings_.pad()), f.size);
      std::memcpy(bytes + at, scratch_.data(), scratch_.size());
      break;
    }
    case field_type::hex: {
      const auto value = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
      };
      bool hex = cell.size() == 2 * f.size;
      for (std::size_t b = 0; hex && b < f.size; ++b) {
        const int high = value(cell[2 * b]);
        const int low = value(cell[2 * b + 1]);
        hex = high >= 0 && low >= 0;
        bytes[b] = static_cast<unsigned char>(high << 4 | low);
      }
      if (!hex) fail(detail::not_hex(cell, f.size));
      break;
    }
    case field_type::skip:
      break;
  }
}

}  // namespace msbin
