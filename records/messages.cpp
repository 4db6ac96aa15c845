#include "msbin/detail/messages.hpp"

#include <cstdio>

#include "code_page_tables.hpp"
#include "msbin/record_error.hpp"
#include "utf8.hpp"

namespace msbin {

// The base class is initialised before the members, so what() is composed from field and detail
// while they are still intact, and only then are they moved. For place::input the text is detail
// alone; number and field are still stored.
record_error::record_error(place where, std::uint64_t number, std::string field, std::string detail)
    : std::runtime_error(
          where == place::input
              ? detail
              : (where == place::record ? "record " : "line ") + std::to_string(number) +
                    (field.empty() ? std::string() : ", field " + field) + ": " + detail),
      where_(where),
      number_(number),
      field_(std::move(field)),
      detail_(std::move(detail)) {}

namespace detail {

namespace {

// Counts input bytes, not output characters: 40 control bytes shown as \xNN make 160 characters.
constexpr std::size_t quoted_bytes = 40;

std::string hex_byte(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

bool plain(std::string_view text) {
  if (text.empty() || text.size() > quoted_bytes) return false;
  for (const char c : text) {
    // Bytes from 0x80 up fail here whether char is signed (negative, so below the space) or
    // unsigned (above '~').
    if (c <= ' ' || c > '~' || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  const std::size_t shown = text.size() > quoted_bytes ? quoted_bytes : text.size();
  for (std::size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      // This label must stay last: a case after it would jump past the initialisation of
      // code_point, which does not compile.
      default:
        char32_t code_point = 0;
        // The view ends at the cut, so a sequence is never completed from bytes beyond it. With 39
        // letters before a two-byte character, its lead byte is escaped alone and "..." follows.
        const std::size_t size =
            c < 0x80 ? 1 : utf8_sequence(text.substr(i, shown - i), code_point);
        if (c < ' ' || c == 0x7F || size == 0) {
          // Control characters, and bytes that are not UTF-8 (text in another encoding, or a
          // character the cut at quoted_bytes went through), would garble the terminal.
          char code[8];
          std::snprintf(code, sizeof code, "\\x%02X", c);
          out += code;
        } else {
          out.append(text.substr(i, size));
          // The loop's own ++i steps over the remaining byte of the sequence.
          i += size - 1;
        }
    }
  }
  out += shown < text.size() ? "\"..." : "\"";
  return out;
}

std::string quote_char(char c) {
  // Unsigned, so that bytes from 0x80 up compare above 0x7F and come out as hex.
  const auto byte = static_cast<unsigned char>(c);
  if (byte > ' ' && byte < 0x7F) return std::string{'\'', c, '\''};
  return byte == ' ' ? "a space" : "byte " + hex_byte(byte);
}

std::string show_value(std::string_view text) {
  // An empty text is not plain, so it shows as "" rather than leaving a gap in the sentence.
  return plain(text) ? std::string(text) : quote_text(text);
}

std::string unknown_encoding(std::string_view name) {
#if MSBIN_CODE_PAGE_TABLES
  return "unknown encoding " + quote_text(name) + " (this build knows the single-byte code pages " +
         code_page_table_names() + ")";
#else
  return "unknown encoding " + quote_text(name) + " (see iconv --list)";
#endif
}

std::string glyphs_need_single_byte(std::string_view encoding) {
  return "the pictures of control bytes need a single-byte code page, and " +
         std::string(encoding) + " is not one";
}

std::string space_not_one_byte(std::string_view encoding) {
  return "encoding " + std::string(encoding) + " does not write a space as one byte";
}

std::string undecodable_byte(unsigned char byte, std::string_view encoding) {
  return "byte " + hex_byte(byte) + " has no character in " + std::string(encoding);
}

std::string incomplete_character(std::string_view encoding) {
  return "text ends inside a character of " + std::string(encoding);
}

std::string unencodable_character(std::string_view utf8_char, char32_t code_point,
                                  std::string_view encoding) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(code_point));
  // Leaves out the space, DEL and the controls U+0080 to U+009F, which are named by code only.
  const bool printable = code_point >= 0xA0 || (code_point > ' ' && code_point < 0x7F);
  // Built by appending: GCC 12 warns falsely on "literal" + std::string at -O3 (-Wrestrict,
  // GCC bug 105651).
  std::string message = "character ";
  if (printable) {
    message += '\'';
    message += utf8_char;
    message += "' (";
    message += code;
    message += ')';
  } else {
    message += code;
  }
  message += " has no byte in ";
  message += encoding;
  return message;
}

std::string invalid_utf8() { return "text is not valid UTF-8"; }

std::string not_an_integer(std::string_view text) {
  return quote_text(text) + " is not an integer";
}

std::string integer_does_not_fit(std::string_view text, field_type type) {
  return "integer " + show_value(text) + " does not fit " + std::string(type_name(type));
}

std::string not_a_number(std::string_view text) { return quote_text(text) + " is not a number"; }

std::string number_does_not_fit(std::string_view text, field_type type) {
  switch (type) {
    case field_type::mbf4:
      return show_value(text) + " has no 4-byte MBF form";
    case field_type::mbf8:
      return show_value(text) + " has no 8-byte MBF form";
    default:
      return show_value(text) + " does not fit " + std::string(type_name(type));
  }
}

std::string not_the_spelling(std::string_view code_page) {
  return "bytes that " + std::string(code_page) +
         " would write differently for the same text, so they would not load back the same";
}

std::string not_hex(std::string_view text, std::size_t size) {
  // type_name gives just "h" for this kind, so the size is added here: size 4 reads "8 hex digits
  // for h4".
  return quote_text(text) + " is not " + std::to_string(2 * size) + " hex digits for h" +
         std::to_string(size);
}

std::string text_too_long(std::size_t bytes, std::size_t size) {
  return "text of " + std::to_string(bytes) + " bytes does not fit s" + std::to_string(size);
}

std::string wrong_field_count(std::size_t expected, std::size_t found) {
  return "expected " + std::to_string(expected) + (expected == 1 ? " field" : " fields") +
         ", found " + std::to_string(found);
}

}  // namespace detail
}  // namespace msbin
