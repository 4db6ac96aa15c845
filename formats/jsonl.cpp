// JSON Lines: one object per line, read through nlohmann::json's SAX parser, or scanned
// directly when it is one of the flat objects the row writer makes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lines.hpp"
#include "messages.hpp"
#include "msbin/detail/messages.hpp"
#include "writers.hpp"

namespace msbin::detail {
namespace {

// Whether the scans below classify 16 bytes in a few vector instructions. Without SSE2 the
// reader keeps to short_json_number_end as before: the portable classify, which looks at all
// 16 bytes one at a time, keeps plain_json_number_end the same everywhere but has not been
// measured against it.
#if defined(__SSE2__)
constexpr bool vector_scan = true;
#else
constexpr bool vector_scan = false;
#endif

// The digits, points, minus signs and zeros among the 16 bytes at p, byte p + i as bit i.
struct number_masks {
  std::uint32_t digit;
  std::uint32_t dot;
  std::uint32_t minus;
  std::uint32_t zero;
};

inline number_masks classify(const char* p) noexcept {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto mask_of = [](__m128i equal) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(equal));
  };
  // c - '0' as an unsigned byte below 10, through a signed comparison shifted by 0x80.
  const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>('0' + 0x80)));
  return {mask_of(_mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 10)))),
          mask_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))),
          mask_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'))),
          mask_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('0')))};
#else
  number_masks masks{};
  for (std::uint32_t i = 0; i < 16; ++i) {
    const char c = p[i];
    masks.digit |= std::uint32_t{c >= '0' && c <= '9'} << i;
    masks.dot |= std::uint32_t{c == '.'} << i;
    masks.minus |= std::uint32_t{c == '-'} << i;
    masks.zero |= std::uint32_t{c == '0'} << i;
  }
  return masks;
#endif
}

// Whether the bytes of range, a run of digits, points and minus signs (bits of masks,
// consecutive, the lowest of them first), are a plain number, -?(0|[1-9][0-9]*)(.[0-9]+)?: a
// minus sign only first; a digit next, and no other digit after a first 0; at most one
// point, not last. A point then has a digit before it (the first digit comes before any
// point) and, not being last, one after it.
inline bool plain_number_in(const number_masks& m, std::uint32_t range,
                            std::uint32_t first) noexcept {
  const std::uint32_t lead = first + (m.minus & first);  // the first digit's bit
  const std::uint32_t dots = m.dot & range;
  const std::uint32_t wrong = (m.minus & range & ~first) | (m.zero & lead & m.digit >> 1) |
                              (dots & (dots - 1)) | (dots & ~(range >> 1));
  return wrong == 0 && (m.digit & lead & range) != 0;
}

// The length of the plain number at p in fewer than 16 characters, when the run of digits,
// points and minus signs there is one; else 0. Reads the 16 bytes at p.
inline unsigned plain_number_run(const char* p) noexcept {
  const number_masks m = classify(p);
  const std::uint32_t any = m.digit | m.dot | m.minus;
  const std::uint32_t run = (any ^ (any + 1)) >> 1;  // the bits of the run
  // The run's length is where the carry of any + 1 stops, any being below 2^16.
  return run >> 15 == 0 && plain_number_in(m, run, 1)
             ? static_cast<unsigned>(std::countr_zero(any + 1))
             : 0;
}

// Whether the two bytes at p are "}\n", in one comparison.
inline bool object_ends_line(const char* p) noexcept {
  std::uint16_t pair;
  std::memcpy(&pair, p, 2);
  constexpr std::uint16_t brace_feed =
      std::endian::native == std::endian::little ? '}' | '\n' << 8 : '}' << 8 | '\n';
  return pair == brace_feed;
}

// plain_json_number_end, which the row scan inlines.
inline const char* plain_number_end(const char* p) noexcept {
  const unsigned run = plain_number_run(p);
  return run != 0 && (p[run] == ',' || p[run] == '}') ? p + run : nullptr;
}

class jsonl_reader final : public row_reader, public nlohmann::json_sax<nlohmann::json> {
 public:
  jsonl_reader(const layout& fields, std::istream& in, const row_options& options)
      : names_(column_names(fields, options)),
        lines_(in, row_text_limit(fields, options)),
        first_field_(options.number_column.empty() ? 0 : 1) {
    if (first_field_ != 0) {
      types_.push_back(field_type::u4);
      kinds_.push_back(takes::number);
    }
    for (const std::size_t index : fields.visible) {
      const field_type type = fields.fields[index].type;
      types_.push_back(type);
      kinds_.push_back(type == field_type::str || type == field_type::hex ? takes::string
                       : type == field_type::f4 || type == field_type::f8 ? takes::either
                                                                          : takes::number);
    }
    for (std::size_t i = 0; i < names_.size(); ++i) index_.emplace(names_[i], i);
    for (std::size_t i = 0; i < names_.size(); ++i) {
      prefixes_.push_back((i == 0 ? "{\"" : ",\"") + names_[i] + "\":");
      std::array<char, 16> pattern{};
      std::memcpy(pattern.data(), prefixes_[i].data(),
                  std::min(prefixes_[i].size(), pattern.size()));
      patterns_.push_back(pattern);
    }
    store_.resize(names_.size());
    stamps_.resize(names_.size());
    plain_rows_ = vector_scan && first_field_ == 0;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const auto size = static_cast<std::uint32_t>(prefixes_[i].size());
      plain_rows_ = plain_rows_ && size <= 16 && kinds_[i] != takes::string;
      if (plain_rows_) keys_.push_back({patterns_[i], (std::uint32_t{1} << size) - 1, size});
    }
  }

  // The lines scan_flat takes, with no number column, scanned in what is read in with their
  // line ends; blank lines are skipped. Any other line, or one not wholly read in, ends the
  // block for next.
  std::size_t next_block(row_block& block, std::size_t most) override {
    if (first_field_ != 0) return 0;
    constexpr std::size_t block_rows = 1024;
    const std::size_t columns = names_.size();
    most = std::min(most, block_rows);
    block.columns = columns;
    if (block.cells.size() < most * columns) block.cells.resize(most * columns);
    if (block.lines.size() < most) block.lines.resize(most);
    const std::string_view text = lines_.buffered();
    const char* const data = text.data();
    const char* const end = data + text.size();
    // Past the line end at p, or null when the line may go on past what is read in.
    const auto past_line_end = [end](const char* p) -> const char* {
      if (*p == '\n') return p + 1;
      if (p + 1 == end) return nullptr;  // a CR, which an LF may follow
      return p + (p[1] == '\n' ? 2 : 1);
    };
    const char* p = data;
    std::uint64_t lines = 0;
    std::size_t rows = 0;
    std::string_view unused;
    while (rows < most && p != end) {
      if (*p == '\n' || *p == '\r') {  // a blank line
        const char* const next_line = past_line_end(p);
        if (next_line == nullptr) break;
        p = next_line;
        ++lines;
        continue;
      }
      const std::size_t plain = scan_plain_rows(p, end, block, rows, most, lines);
      if (plain != rows) {
        rows = plain;
        continue;
      }
      std::string_view* const cells = block.cells.data() + rows * columns;
      const char* object_end = scan_in_order(p, end, cells);
      if (object_end == nullptr) object_end = scan_object(p, end, cells, unused);
      if (object_end == nullptr || object_end == end ||
          (*object_end != '\n' && *object_end != '\r'))
        break;
      const char* const next_line = past_line_end(object_end);
      if (next_line == nullptr) break;
      p = next_line;
      ++lines;
      block.lines[rows++] = lines_.line() + lines;
    }
    lines_.take(static_cast<std::size_t>(p - data), lines);
    block.rows = rows;
    return rows;
  }

  bool next(row& r) override {
    std::string_view whole;
    do {
      if (!lines_.next(whole, line_)) return false;
    } while (line_.empty());
    r.cells.resize(names_.size() - first_field_);
    if (scan_flat(r.cells.data(), r.number)) {
      r.line = lines_.line();
      return true;
    }
    cursor_ = 0;
    depth_ = 0;
    current_ = npos;
    error_.clear();
    error_field_.clear();
    seen_.assign(names_.size(), false);
    for (std::string& cell : store_) cell.clear();
    if (!nlohmann::json::sax_parse(line_.begin(), line_.end(), this)) {
      fail_at_line(lines_.line(), std::move(error_field_), std::move(error_));
    }
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (!seen_[i]) fail_at_line(lines_.line(), names_[i], json_field_missing());
    }
    r.line = lines_.line();
    if (first_field_ != 0) r.number = store_[0];
    r.cells.resize(names_.size() - first_field_);
    for (std::size_t i = first_field_; i < names_.size(); ++i)
      r.cells[i - first_field_] = store_[i];
    return true;
  }

 private:
  enum class takes : unsigned char { number, string, either };
  // A prefix of scan_in_order's of at most 16 bytes, for scan_plain_rows.
  struct plain_key {
    std::array<char, 16> pattern;  // zero-padded
    std::uint32_t want;            // a bit for each byte of the prefix
    std::uint32_t size;
    // Whether the 16 bytes at p start with the prefix.
    bool at(const char* p) const {
#if defined(__SSE2__)
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i expected = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern.data()));
      const auto equal =
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, expected)));
      return (equal & want) == want;
#else
      return std::memcmp(p, pattern.data(), size) == 0;
#endif
    }
  };
  static constexpr std::size_t npos = SIZE_MAX;
  static constexpr int number_overflow = 406;  // nlohmann's out_of_range.406

  bool error(std::string detail, std::string field = {}) {
    if (error_.empty()) {
      error_ = std::move(detail);
      error_field_ = std::move(field);
    }
    return false;
  }

  // The objects dump writes, read without the parser: {"key":value,...} with no white space,
  // each visible field once, numbers for number fields and strings of printable ASCII without
  // escapes for string fields, an f4 or f8 field taking either. Fills r and returns true for
  // such a line; returns false, having changed nothing the parser needs, for any other line,
  // valid or not, which the parser then reads as it reads every line. The cells are the same
  // either way: a number's text as written, a string's bytes, which need no decoding.
  // The cells go straight to cells (one for each visible field) and number, which the parser
  // fills afresh should this line be its.
  bool scan_flat(std::string_view* cells, std::string_view& number_cell) {
    const char* const end = line_.data() + line_.size();
    return scan_object(line_.data(), end, cells, number_cell) == end;
  }

  // A value as scan_object takes it, at p: returns its end, or null.
  static const char* scan_value(const char* p, const char* end, takes kind,
                                std::string_view& cell) {
    if (p == end) return nullptr;
    if (*p == '"') {
      if (kind == takes::number) return nullptr;
      const char* const text = ++p;
      while (p < end && plain_char[static_cast<unsigned char>(*p)]) ++p;
      if (p == end || *p != '"') return nullptr;
      cell = std::string_view(text, static_cast<std::size_t>(p - text));
      return p + 1;
    }
    if (kind == takes::string) return nullptr;
    const char* const text = p;
    p = detail::short_json_number_end(p, end);
    if (p != nullptr) cell = std::string_view(text, static_cast<std::size_t>(p - text));
    return p;
  }

  // The commonest lines of all, from p on: objects as scan_in_order takes them whose values
  // are all plain numbers (plain_number_run), each key with what comes before it at most 16
  // bytes, and an LF after each; as many as there are, up to most rows of the block in all,
  // while 32 bytes are left at each key. Their cells and lines go to block from row rows on;
  // returns the rows now in block, with p and lines moved past those taken.
  std::size_t scan_plain_rows(const char*& p, const char* const end, row_block& block,
                              std::size_t rows, std::size_t most, std::uint64_t& lines) const {
    if (!plain_rows_) return rows;
    return keys_.size() == 1 ? scan_plain_column(p, end, block, rows, most, lines)
                             : scan_plain_columns(p, end, block, rows, most, lines);
  }

  // scan_plain_rows for one column, the commonest, with as little as can be to keep track of.
  [[gnu::noinline]] std::size_t scan_plain_column(const char*& p, const char* const end,
                                                  row_block& block, std::size_t rows,
                                                  std::size_t most, std::uint64_t& lines) const {
    const plain_key key = keys_[0];  // a copy, which the stores to the cells cannot alias
    std::string_view* const first_cell = block.cells.data() + rows;
    std::string_view* const last_cell = block.cells.data() + most;
    std::string_view* cell = first_cell;
    std::uint64_t* line_number = block.lines.data() + rows;
    std::uint64_t line = lines_.line() + lines;
    const char* q = p;
    while (cell != last_cell && end - q >= 32 && key.at(q)) {
      const char* const number = q + key.size;
      const unsigned run = plain_number_run(number);
      if (run == 0 || !object_ends_line(number + run)) break;
      *cell++ = std::string_view(number, run);
      *line_number++ = ++line;
      q = number + run + 2;
    }
    const auto taken = static_cast<std::size_t>(cell - first_cell);
    lines += taken;
    p = q;
    return rows + taken;
  }

  // scan_plain_rows for several columns.
  [[gnu::noinline]] std::size_t scan_plain_columns(const char*& p, const char* const end,
                                                   row_block& block, std::size_t rows,
                                                   std::size_t most, std::uint64_t& lines) const {
    const std::size_t columns = keys_.size();
    const plain_key* const keys = keys_.data();
    std::string_view* cells = block.cells.data() + rows * columns;
    std::uint64_t* const line_numbers = block.lines.data();
    const std::uint64_t line = lines_.line() + lines;
    const std::size_t first_row = rows;
    const char* q = p;
    for (; rows < most; ++rows, cells += columns) {
      const char* r = q;
      for (std::size_t i = 0; i < columns; ++i) {
        const plain_key& key = keys[i];
        if (end - r < 32 || !key.at(r)) goto done;
        r += key.size;
        const unsigned run = plain_number_run(r);
        if (run == 0) goto done;
        cells[i] = std::string_view(r, run);
        r += run;
      }
      if (!object_ends_line(r)) break;
      q = r + 2;
      line_numbers[rows] = line + (rows - first_row) + 1;
    }
  done:
    lines += rows - first_row;
    p = q;
    return rows;
  }

  // As scan_object, for an object exactly as dump writes it, its keys in column order, and no
  // number column: each key and what comes before it matched whole. Null for any other
  // object, which scan_object may yet take. A number of the shape dump writes for a price is
  // taken by plain_number_end at once, any other value by scan_value.
  const char* scan_in_order(const char* p, const char* const end, std::string_view* cells) {
    for (std::size_t i = 0; i < prefixes_.size(); ++i) {
      if (!starts_with_prefix(p, end, i)) return nullptr;
      p += prefixes_[i].size();
      const char* const number_end = vector_scan && kinds_[i] != takes::string && end - p >= 16
                                         ? plain_number_end(p)
                                         : nullptr;
      if (number_end != nullptr) {
        cells[i] = std::string_view(p, static_cast<std::size_t>(number_end - p));
        p = number_end;
        continue;
      }
      p = scan_value(p, end, kinds_[i], cells[i]);
      if (p == nullptr) return nullptr;
    }
    return p != end && *p == '}' ? p + 1 : nullptr;
  }

  // Whether [p, end) starts with prefixes_[i]: one 16-byte comparison when the prefix and
  // what is left are long enough for it, memcmp otherwise.
  bool starts_with_prefix(const char* p, const char* end, std::size_t i) const {
    const std::size_t size = prefixes_[i].size();
#if defined(__SSE2__)
    if (size <= 16 && end - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i pattern =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(patterns_[i].data()));
      const auto equal =
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
      const std::uint32_t want = (std::uint32_t{1} << size) - 1;
      return (equal & want) == want;
    }
#endif
    return static_cast<std::size_t>(end - p) >= size &&
           std::memcmp(p, prefixes_[i].data(), size) == 0;
  }

  // The object at the start of [p, end), as scan_flat takes it: returns its end, or null. None
  // of the characters it takes ends a line.
  const char* scan_object(const char* p, const char* const end, std::string_view* cells,
                          std::string_view& number_cell) {
    if (p == end || *p != '{') return nullptr;
    ++p;
    // A field is seen on this line when its stamp is the line's: nothing to clear per line.
    ++stamp_;
    std::size_t count = 0;
    for (;;) {
      if (p == end || *p != '"') return nullptr;
      const char* const key = ++p;
      while (p < end && plain_char[static_cast<unsigned char>(*p)]) ++p;
      if (p == end || *p != '"') return nullptr;
      // Dump writes the keys in column order.
      const std::string_view name(key, static_cast<std::size_t>(p - key));
      std::size_t field = count;
      if (field >= names_.size() || names_[field] != name) {
        field = 0;
        while (field < names_.size() && names_[field] != name) ++field;
      }
      if (field == names_.size() || stamps_[field] == stamp_) return nullptr;
      std::string_view& cell = field < first_field_ ? number_cell : cells[field - first_field_];
      ++p;
      if (p == end || *p != ':') return nullptr;
      p = scan_value(p + 1, end, kinds_[field], cell);
      if (p == nullptr) return nullptr;
      stamps_[field] = stamp_;
      ++count;
      if (p == end) return nullptr;
      if (*p == '}') break;
      if (*p != ',') return nullptr;
      ++p;
    }
    return p + 1 <= end && count == names_.size() ? p + 1 : nullptr;
  }

  // The characters of a key or string that scan_flat takes as they are: printable ASCII but
  // the quote and the backslash.
  static constexpr std::array<bool, 256> plain_char = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return table;
  }();
  // Takes a scalar value for the current key; found says what it is, for messages.
  bool value(bool is_string, std::string_view text, std::string_view found) {
    if (depth_ != 1 || current_ == npos) return error(json_not_an_object());
    const takes kind = kinds_[current_];
    if ((is_string && kind == takes::number) || (!is_string && kind == takes::string) ||
        (found != "a number" && found != "a string"))
      return error(json_wrong_kind(kind == takes::string, found), names_[current_]);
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
    if (depth_ == 0) return error(json_not_an_object());
    return value(true, v, "a string");
  }
  bool binary(binary_t&) override { return error(json_not_an_object()); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return value(false, {}, "an object");
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return error(json_not_an_object());
    return value(false, {}, "an array");
  }
  bool key(string_t& k) override {
    const auto it = index_.find(k);
    if (it == index_.end()) return error(json_unknown_key(k));
    if (seen_[it->second]) return error(json_field_twice(), k);
    seen_[it->second] = true;
    current_ = it->second;
    return true;
  }
  bool end_object() override {
    depth_ = 2;  // anything after the object is not ours
    return true;
  }
  bool end_array() override { return error(json_not_an_object()); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
    // nlohmann refuses numbers beyond the range of a double, which no field type reaches: say
    // so the way the record codec would.
    if (e.id == number_overflow && depth_ == 1 && current_ != npos) {
      const std::string_view text = next_number_token();
      const field_type type = types_[current_];
      if (kinds_[current_] == takes::string)
        return error(json_wrong_kind(true, "a number"), names_[current_]);
      return error(type == field_type::mbf4 || type == field_type::mbf8 || type == field_type::f4 ||
                           type == field_type::f8
                       ? number_does_not_fit(text, type)
                       : not_an_integer(text),
                   names_[current_]);
    }
    // nlohmann counts lines and columns within the one line it was given; keep the column.
    std::string_view message = e.what();
    std::size_t at = message.find("column ");
    if (at == std::string_view::npos) at = message.find("] ") + 2;
    if (at != std::string_view::npos + 2) message.remove_prefix(at);
    return error(invalid_json(message));
  }

 private:
  std::vector<std::string> names_;
  line_source lines_;
  std::size_t first_field_;  // 1 when names_ starts with the number column
  std::vector<field_type> types_;
  std::vector<takes> kinds_;
  std::unordered_map<std::string, std::size_t> index_;
  std::string_view line_;
  std::size_t cursor_ = 0;
  int depth_ = 0;
  std::size_t current_ = npos;
  std::vector<bool> seen_;
  std::vector<std::string> store_;
  std::vector<std::uint64_t> stamps_;  // scan_flat: the last line on which each field was seen
  std::vector<std::string> prefixes_;  // scan_in_order: {"name": for the first key, ,"name": after
  std::vector<std::array<char, 16>> patterns_;  // the first 16 bytes of each, zero-padded
  std::vector<plain_key> keys_;                 // scan_plain_rows: the prefixes, when plain_rows_
  bool plain_rows_ = false;  // scan_plain_rows: every field a number, every prefix short
  std::uint64_t stamp_ = 0;
  std::string error_;
  std::string error_field_;
};

}  // namespace

std::unique_ptr<row_reader> make_jsonl_reader(const layout& fields, std::istream& in,
                                              const row_options& options) {
  return std::make_unique<jsonl_reader>(fields, in, options);
}

namespace {

// The characters a JSON number is made of.
constexpr std::array<bool, 256> json_number_char = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("0123456789-+.eE"))
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();

}  // namespace

// One pass, as the grammar's greedy reading takes the whole run whenever it is a number.
const char* short_json_number_end(const char* p, const char* end) {
  const char* const start = p;
  // The digits among the first 16 bytes, byte start + i as bit i, when that many are left:
  // a run of digits that ends within them is measured at once.
  std::uint32_t digit_bits = 0;
  bool measured = false;
#if defined(__SSE2__)
  if (end - p >= 16) {
    measured = true;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // c - '0' as an unsigned byte below 10, through a signed comparison shifted by 0x80.
    const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>('0' + 0x80)));
    const __m128i digit = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 10)));
    digit_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(digit));
  }
#endif
  const auto digits = [&] {
    const char* const first = p;
    const auto at = static_cast<unsigned>(p - start);
    if (measured && at < 16) {
      const auto run = static_cast<unsigned>(std::countr_one(digit_bits >> at));
      p += std::min(run, 16 - at);
      if (run < 16 - at) return p - first;
    }
    while (p < end && *p >= '0' && *p <= '9') ++p;
    return p - first;
  };
  if (p < end && *p == '-') ++p;
  if (p < end && *p == '0') {
    ++p;
  } else if (digits() == 0) {
    return nullptr;
  }
  if (p < end && *p == '.') {
    ++p;
    if (digits() == 0) return nullptr;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const auto exponent_digits = digits();
    if (exponent_digits == 0 || exponent_digits > 2) return nullptr;
  }
  if (p < end && json_number_char[static_cast<unsigned char>(*p)]) return nullptr;
  return p - start > 300 ? nullptr : p;
}

const char* plain_json_number_end(const char* p) noexcept { return plain_number_end(p); }

bool is_json_number(const char* p, const char* end) {
  const auto digit = [&] { return p < end && *p >= '0' && *p <= '9'; };
  const auto digits = [&] {
    if (!digit()) return false;
    while (digit()) ++p;
    return true;
  };
  if (p < end && *p == '-') ++p;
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

char* write_json_string(char* out, std::string_view text) {
  constexpr char hex_digits[] = "0123456789abcdef";
  *out++ = '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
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

}  // namespace msbin::detail
