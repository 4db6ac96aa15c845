#include "msbin/layout.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>
#include <unordered_map>

#include "msbin/detail/messages.hpp"

namespace msbin {

namespace {

constexpr std::string_view mbf_about = "MBF single and double, as MKS$ and MKD$ write them";
constexpr std::string_view ieee_about = "IEEE 754 single and double (QuickBASIC 4 and later)";
constexpr std::string_view signed_about = "signed little-endian integers; i2 is MKI$, i4 is MKL$";
constexpr std::string_view unsigned_about = "unsigned little-endian integers";

// In the order the help lists them; the types of a line share its text.
constexpr type_info types[] = {
    {"mbf4", field_type::mbf4, 4, true, mbf_about},
    {"mbf8", field_type::mbf8, 8, true, mbf_about},
    {"f4", field_type::f4, 4, true, ieee_about},
    {"f8", field_type::f8, 8, true, ieee_about},
    {"i1", field_type::i1, 1, true, signed_about},
    {"i2", field_type::i2, 2, true, signed_about},
    {"i4", field_type::i4, 4, true, signed_about},
    {"u1", field_type::u1, 1, true, unsigned_about},
    {"u2", field_type::u2, 2, true, unsigned_about},
    {"u4", field_type::u4, 4, true, unsigned_about},
    {"s", field_type::str, 0, false, "N bytes of text, space-padded as LSET pads them"},
    {"h", field_type::hex, 0, false, "N bytes shown as 2N hex digits, loaded back as they were"},
    {"x", field_type::skip, 0, false, "N bytes carried along but not shown"},
};

const type_info& info(field_type type) noexcept {
  for (const type_info& t : types) {
    if (t.type == type) return t;
  }
  return types[0];  // every type is in the table
}

// "mbf4", or "sN" for a sized kind.
std::string written_type(const type_info& t) {
  return std::string(t.spelling) + (t.size == 0 ? "N" : "");
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_inline_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// BASIC's type suffixes, which may end a name: string, integer, single, double.
bool is_suffix(char c) { return c == '$' || c == '%' || c == '!' || c == '#'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The UTF-8 sequence that starts at text[i], or the byte alone when it starts none.
std::string_view character_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t end = i + 1;
  while (end < text.size() && end < i + length &&
         (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    ++end;
  return end - i == length ? text.substr(i, length) : text.substr(i, 1);
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '.' || c == '-';
}

// Walks the layout text; columns are 1-based, so a byte index i is column i + 1. Everything
// before an error is ASCII (names and types are), so byte and character positions agree.
class parser {
 public:
  explicit parser(std::string_view text) : text_(text) {}

  layout parse() {
    skip_blank();
    if (at_end()) fail(0, "layout is empty");
    layout result;
    std::unordered_map<std::string, std::size_t> names;
    for (;;) {
      parse_field(result, names);
      const bool new_line = skip_blank();
      if (at_end()) break;
      if (text_[pos_] == ',') {
        ++pos_;
        skip_blank();
        if (at_end() || text_[pos_] == ',') fail(pos_, "empty field");
      } else if (!new_line) {
        fail(pos_, "expected ',' or a new line before " + quote_character(pos_));
      }
    }
    for (std::size_t i = 0; i < result.fields.size(); ++i) {
      if (result.fields[i].visible()) result.visible.push_back(i);
    }
    return result;
  }

 private:
  [[noreturn]] static void fail(std::size_t index, const std::string& message) {
    throw layout_error(index + 1, message);
  }

  bool at_end() const { return pos_ == text_.size(); }

  void skip_space() {
    while (!at_end() && is_space(text_[pos_])) ++pos_;
  }

  // Skips white space, new lines and comments (from '#' to the end of its line); returns
  // whether a new line was among them.
  bool skip_blank() {
    bool new_line = false;
    while (!at_end()) {
      const char c = text_[pos_];
      if (c == '\n') {
        new_line = true;
      } else if (c == '#') {
        while (!at_end() && text_[pos_] != '\n') ++pos_;
        continue;
      } else if (!is_inline_space(c)) {
        break;
      }
      ++pos_;
    }
    return new_line;
  }

  std::string quote_character(std::size_t i) const {
    const std::string_view c = character_at(text_, i);
    if (c.size() == 1) return detail::quote_char(c[0]);
    std::string quoted(1, '\'');
    quoted.append(c);
    quoted.push_back('\'');
    return quoted;
  }

  // Advances over characters that are neither space nor ',' (nor ':' unless colon_ends is
  // false, when '#' ends the token instead, for a type is never followed by a suffix) and
  // returns them.
  std::string_view token(bool colon_ends) {
    const std::size_t start = pos_;
    while (!at_end() && !is_space(text_[pos_]) && text_[pos_] != ',' &&
           !(colon_ends && text_[pos_] == ':') && !(!colon_ends && text_[pos_] == '#'))
      ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Whether a ':' comes before the end of the field that goes on at pos_.
  bool colon_ahead() const {
    const std::size_t end = text_.find_first_of(",:\n#", pos_);
    return end != std::string_view::npos && text_[end] == ':';
  }

  void parse_field(layout& result, std::unordered_map<std::string, std::size_t>& names) {
    const std::size_t first_at = pos_;
    std::string_view first = token(true);
    while (!at_end() && is_inline_space(text_[pos_])) ++pos_;
    std::string name;
    std::size_t name_at = first_at;
    std::string_view type = first;
    std::size_t type_at = first_at;
    if (!first.empty() && !at_end() && text_[pos_] != ',' && text_[pos_] != ':' && colon_ahead()) {
      // "last name:s8": the name has white space in it, which would otherwise be read as an
      // unknown type "last" followed by a missing ','.
      fail(first_at + first.size(), "white space in name");
    }
    if (!at_end() && text_[pos_] == ':') {
      if (first.empty()) fail(pos_, "empty name before ':'");
      for (std::size_t i = 0; i < first.size(); ++i) {
        if (!is_name_char(first[i]) && !(i + 1 == first.size() && is_suffix(first[i]) && i > 0))
          fail(first_at + i, "bad character " + quote_character(first_at + i) + " in name");
      }
      name = std::string(first);
      ++pos_;
      skip_space();
      type_at = pos_;
      type = token(false);
      if (type.empty()) fail(pos_, "missing type after '" + name + ":'");
    } else if (first.empty()) {
      fail(pos_, at_end() || text_[pos_] != ':' ? "empty field" : "empty name before ':'");
    } else if (const std::size_t hash = first.find('#'); hash != std::string_view::npos) {
      // "mbf4# the price": the comment starts at the '#'.
      type = first.substr(0, hash);
      pos_ = first_at + hash;
    }

    field f{std::move(name), field_type::skip, 0, result.record_size};
    parse_type(type, type_at, f);
    if (f.name.empty()) {
      // Built in a buffer: GCC 12 warns falsely on assigning or prepending the "f" to a
      // std::string at -O3 (-Wrestrict, GCC bug 105651).
      char text[24] = {'f'};
      f.name.assign(text,
                    std::to_chars(text + 1, text + sizeof text, result.fields.size() + 1).ptr);
      name_at = type_at;
    }
    if (f.size > max_record_size - result.record_size)
      fail(type_at, "record longer than " + std::to_string(max_record_size) + " bytes");
    const auto [it, fresh] = names.emplace(f.name, result.fields.size() + 1);
    if (!fresh) {
      fail(name_at,
           "duplicate name '" + f.name + "' (field " + std::to_string(it->second) + " has it too)");
    }
    result.record_size += f.size;
    result.fields.push_back(std::move(f));
  }

  static void parse_type(std::string_view written, std::size_t at, field& f) {
    std::string type(written);
    for (char& c : type) c = lower(c);
    for (const type_info& t : types) {
      if (t.size != 0 && type == t.spelling) {
        f.type = t.type;
        f.size = t.size;
        return;
      }
    }
    if (type[0] == 's' || type[0] == 'x' || type[0] == 'h') {
      std::string_view digits = written.substr(1);
      // sNr: text right-aligned, as RSET writes it.
      if (type[0] == 's' && type.size() > 2 && type.back() == 'r') {
        digits.remove_suffix(1);
        f.right_aligned = true;
      }
      if (digits.empty()) fail(at, "missing size after '" + std::string(written) + "'");
      std::size_t size = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
      if (end == digits.data() + digits.size()) {
        if (ec == std::errc::result_out_of_range || size > max_record_size) {
          fail(at + 1, "size " + std::string(digits) + " is larger than " +
                           std::to_string(max_record_size));
        }
        if (size == 0) fail(at + 1, "size 0 in '" + std::string(written) + "'");
        f.type = type[0] == 's'   ? field_type::str
                 : type[0] == 'h' ? field_type::hex
                                  : field_type::skip;
        f.size = size;
        return;
      }
    }
    std::string known;
    for (const type_info& t : types) {
      if (!known.empty()) known += ' ';
      known += written_type(t);
    }
    fail(at, "unknown type " + detail::quote_text(written) + " (types: " + known + ")");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::span<const type_info> field_types() noexcept { return types; }

std::string_view type_name(field_type type) noexcept { return info(type).spelling; }

bool is_number(field_type type) noexcept { return info(type).number; }

std::string type_spelling(const field& f) {
  const type_info& t = info(f.type);
  return std::string(t.spelling) + (t.size == 0 ? std::to_string(f.size) : "");
}

std::string field_types_help() {
  std::string help = "Field types of a layout ([NAME:]TYPE, separated by commas or new lines):\n";
  for (std::size_t i = 0; i < std::size(types);) {
    std::string names;
    std::size_t j = i;
    for (; j < std::size(types) && types[j].about == types[i].about; ++j) {
      if (!names.empty()) names += ' ';
      names += written_type(types[j]);
    }
    names.resize(std::max<std::size_t>(names.size() + 1, 13), ' ');
    help += "  " + names + std::string(types[i].about) + "\n";
    i = j;
  }
  return help;
}

layout_error::layout_error(std::size_t column, const std::string& message)
    : std::runtime_error("column " + std::to_string(column) + ": " + message),
      column_(column),
      message_(message) {}

layout parse_layout(std::string_view text) { return parser(text).parse(); }

}  // namespace msbin
