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

// plain_json_number_end, which the row scan inlines: the first 16 bytes classified at once,
// masks of the digits, points, minus signs and zeros, byte p + i as bit i.
inline const char* plain_number_end(const char* p) noexcept {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto mask_of = [](__m128i equal) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(equal));
  };
  // c - '0' as an unsigned byte below 10, through a signed comparison shifted by 0x80.
  const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>('0' + 0x80)));
  const std::uint32_t digit =
      mask_of(_mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 10))));
  const std::uint32_t dot = mask_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')));
  const std::uint32_t minus = mask_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')));
  const std::uint32_t zero = mask_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('0')));
  // The run of digits, points and minus signs; what ends it must end the value too.
  const auto run = static_cast<unsigned>(std::countr_one(digit | dot | minus));
  if (run >= 16 || (p[run] != ',' && p[run] != '}')) return nullptr;
  const std::uint32_t in_run = (std::uint32_t{1} << run) - 1;
  const std::uint32_t first = minus & 1;  // where the digits start
  const std::uint32_t dots = dot & in_run;
  // A minus sign only first; a digit next, and no other digit after a first 0; at most one
  // point, not last. Every other character of the run is a digit, so a point has one before
  // it (the first digit comes before any point) and, not being last, one after it.
  const bool plain = (minus & in_run) >> first == 0 && (digit >> first & 1) != 0 &&
                     (zero >> first & digit >> (first + 1) & 1) == 0 && (dots & (dots - 1)) == 0 &&
                     (dots >> (run - 1)) == 0;
  return plain ? p + run : nullptr;
#else
  static_cast<void>(p);
  return nullptr;
#endif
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
    plain_rows_ = first_field_ == 0;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      plain_rows_ = plain_rows_ && prefixes_[i].size() <= 16 && kinds_[i] != takes::string;
      wants_.push_back(prefixes_[i].size() >= 32 ? 0
                                                 : (std::uint32_t{1} << prefixes_[i].size()) - 1);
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
      std::string_view* const cells = block.cells.data() + rows * columns;
      if (const char* const next_line = scan_plain_row(p, end, cells); next_line != nullptr) {
        p = next_line;
        ++lines;
        block.lines[rows++] = lines_.line() + lines;
        continue;
      }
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

  // The commonest line of all, at the start of [p, end): an object as scan_in_order takes it
  // whose values are all numbers plain_json_number_end takes, each key with what comes before
  // it at most 16 bytes, and an LF after it. Returns the start of the next line, or null for
  // any other line, or when fewer than 32 bytes are left at a key.
  const char* scan_plain_row(const char* p, const char* const end, std::string_view* cells) const {
    if (!plain_rows_) return nullptr;
    for (std::size_t i = 0; i < prefixes_.size(); ++i) {
      if (end - p < 32 || !prefix_at(p, i)) return nullptr;
      p += prefixes_[i].size();
      const char* const number_end = plain_number_end(p);
      if (number_end == nullptr) return nullptr;
      cells[i] = std::string_view(p, static_cast<std::size_t>(number_end - p));
      p = number_end;
    }
    return p[0] == '}' && p[1] == '\n' ? p + 2 : nullptr;
  }

  // As scan_object, for an object exactly as dump writes it, its keys in column order, and no
  // number column: each key and what comes before it matched whole. Null for any other
  // object, which scan_object may yet take. A number of the shape dump writes for a price is
  // taken by plain_number_end at once, any other value by scan_value.
  const char* scan_in_order(const char* p, const char* const end, std::string_view* cells) {
    for (std::size_t i = 0; i < prefixes_.size(); ++i) {
      if (!starts_with_prefix(p, end, i)) return nullptr;
      p += prefixes_[i].size();
      const char* const number_end =
          kinds_[i] != takes::string && end - p >= 16 ? plain_number_end(p) : nullptr;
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

  // Whether the 16 bytes at p start with prefixes_[i], when plain_rows_ says it is that short.
  bool prefix_at(const char* p, std::size_t i) const {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i pattern = _mm_loadu_si128(reinterpret_cast<const __m128i*>(patterns_[i].data()));
    const auto equal =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
    return (equal & wants_[i]) == wants_[i];
#else
    return std::memcmp(p, prefixes_[i].data(), prefixes_[i].size()) == 0;
#endif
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
  std::vector<std::uint32_t> wants_;            // prefix_at: a bit for each byte of the prefix
  bool plain_rows_ = false;  // scan_plain_row: every field a number, every prefix short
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
