#include "msbin/layout.hpp"

#include <charconv>
#include <string>
#include <unordered_map>

#include "msbin/detail/messages.hpp"

namespace msbin {

namespace {

struct fixed_type {
  std::string_view spelling;
  field_type type;
  std::size_t size;
};

constexpr fixed_type fixed_types[] = {
    {"mbf4", field_type::mbf4, 4}, {"mbf8", field_type::mbf8, 8}, {"f4", field_type::f4, 4},
    {"f8", field_type::f8, 8},     {"i1", field_type::i1, 1},     {"i2", field_type::i2, 2},
    {"i4", field_type::i4, 4},     {"u1", field_type::u1, 1},     {"u2", field_type::u2, 2},
    {"u4", field_type::u4, 4},
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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
    skip_space();
    if (at_end()) fail(0, "layout is empty");
    layout result;
    std::unordered_map<std::string, std::size_t> names;
    for (;;) {
      parse_field(result, names);
      skip_space();
      if (at_end()) break;
      if (text_[pos_] != ',') fail(pos_, "expected ',' before " + detail::quote_char(text_[pos_]));
      ++pos_;
      skip_space();
      if (at_end() || text_[pos_] == ',') fail(pos_, "empty field");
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

  // Advances over characters that are neither space nor ',' (nor ':' unless colon_ends is
  // false) and returns them.
  std::string_view token(bool colon_ends) {
    const std::size_t start = pos_;
    while (!at_end() && !is_space(text_[pos_]) && text_[pos_] != ',' &&
           !(colon_ends && text_[pos_] == ':'))
      ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Whether a ':' comes before the end of the field that goes on at pos_.
  bool colon_ahead() const {
    const std::size_t end = text_.find_first_of(",:", pos_);
    return end != std::string_view::npos && text_[end] == ':';
  }

  void parse_field(layout& result, std::unordered_map<std::string, std::size_t>& names) {
    const std::size_t first_at = pos_;
    std::string_view first = token(true);
    skip_space();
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
        if (!is_name_char(first[i]))
          fail(first_at + i, "bad character " + detail::quote_char(first[i]) + " in name");
      }
      name = std::string(first);
      ++pos_;
      skip_space();
      type_at = pos_;
      type = token(false);
      if (type.empty()) fail(pos_, "missing type after '" + name + ":'");
    } else if (first.empty()) {
      fail(pos_, at_end() || text_[pos_] != ':' ? "empty field" : "empty name before ':'");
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

  static void parse_type(std::string_view type, std::size_t at, field& f) {
    for (const fixed_type& t : fixed_types) {
      if (type == t.spelling) {
        f.type = t.type;
        f.size = t.size;
        return;
      }
    }
    if (type[0] == 's' || type[0] == 'x') {
      const std::string_view digits = type.substr(1);
      if (digits.empty()) fail(at, "missing size after '" + std::string(type) + "'");
      std::size_t size = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
      if (end == digits.data() + digits.size()) {
        if (ec == std::errc::result_out_of_range || size > max_record_size) {
          fail(at + 1, "size " + std::string(digits) + " is larger than " +
                           std::to_string(max_record_size));
        }
        if (size == 0) fail(at + 1, "size 0 in '" + std::string(type) + "'");
        f.type = type[0] == 's' ? field_type::str : field_type::skip;
        f.size = size;
        return;
      }
    }
    fail(at, "unknown type " + detail::quote_text(type) +
                 " (types: mbf4 mbf8 f4 f8 i1 i2 i4 u1 u2 u4 sN xN)");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string_view type_name(field_type type) noexcept {
  for (const fixed_type& t : fixed_types) {
    if (t.type == type) return t.spelling;
  }
  return type == field_type::str ? "s" : "x";
}

layout_error::layout_error(std::size_t column, const std::string& message)
    : std::runtime_error("column " + std::to_string(column) + ": " + message),
      column_(column),
      message_(message) {}

layout parse_layout(std::string_view text) { return parser(text).parse(); }

}  // namespace msbin
