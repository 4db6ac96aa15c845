// Record layouts: the fields of a fixed-size record, in the order they are stored.
#ifndef MSBIN_LAYOUT_HPP
#define MSBIN_LAYOUT_HPP

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace msbin {

enum class field_type : unsigned char {
  mbf4,  // MBF single
  mbf8,  // MBF double
  f4,    // IEEE binary32, little-endian
  f8,    // IEEE binary64, little-endian
  i1,
  i2,  // what MKI$ writes
  i4,  // what MKL$ writes
  u1,
  u2,
  u4,
  str,   // sN: N bytes of text, space-padded as LSET writes them
  hex,   // hN: N bytes shown as 2N hex digits, loaded back byte for byte
  skip,  // xN: N bytes carried along but never shown
};

// A field type as layouts know it.
struct type_info {
  std::string_view spelling;  // "mbf4", "i2"; "s", "h" or "x" for the sized kinds
  field_type type;
  std::size_t size;        // bytes; 0 for a sized kind, whose N says
  bool number;             // holds a number: neither text, hex digits nor hidden bytes
  std::string_view about;  // what it is, for a help text
};

// Every field type, in the order a help lists them.
std::span<const type_info> field_types() noexcept;

// The layout spelling of a type: "mbf4", "i2", and "s", "h" or "x" for the sized kinds.
std::string_view type_name(field_type type) noexcept;

// Whether a field of the type holds a number (what a chart may draw, a count may be).
bool is_number(field_type type) noexcept;

// "Field types of a layout ...", then a line for each group of types with what they are.
std::string field_types_help();

struct field {
  std::string name;
  field_type type;
  std::size_t size;    // bytes in the record
  std::size_t offset;  // from the start of the record
  // Text the program right-aligns with RSET, padded on the left (spelled sNr); sN fields only.
  bool right_aligned = false;
  bool visible() const noexcept { return type != field_type::skip; }
};

// The field's type as a layout spells it, with the size of a sized kind: "mbf4", "s8", "h3".
std::string type_spelling(const field& f);

// The largest record a layout may describe, in bytes; far above BASIC's own limit of 32767.
inline constexpr std::size_t max_record_size = std::size_t{1} << 20;

struct layout {
  std::vector<field> fields;         // in record order, the hidden ones included
  std::vector<std::size_t> visible;  // indexes into fields of the shown fields, in order
  std::size_t record_size = 0;       // sum of the field sizes
};

// A layout that does not parse. column() is the 1-based character position in the text;
// what() is "column 7: unknown type 'mbf3'".
class layout_error : public std::runtime_error {
 public:
  layout_error(std::size_t column, const std::string& message);
  std::size_t column() const noexcept { return column_; }
  const std::string& message() const noexcept { return message_; }

 private:
  std::size_t column_;
  std::string message_;
};

/**
 * Parses LAYOUT: fields `[NAME:]TYPE` separated by commas or new lines, TYPE one of mbf4 mbf8
 * f4 f8 i1 i2 i4 u1 u2 u4 sN hN xN (N a decimal number from 1) in either case. White space
 * (space, tab, CR, LF) may surround every token, blank lines are skipped, and '#' where a field
 * or separator could start begins a comment that runs to the end of its line, so a layout file
 * may hold one field a line with notes. A name is made of ASCII letters, digits and
 * `_ $ . -`, and may end in one of BASIC's type suffixes `$ % ! #`; a field without one is
 * called fK, K its 1-based position among all fields. Names are unique. Throws layout_error.
 *
 * Example: parse_layout("date:mbf4, close:mbf4, s8, x2") gives 4 fields, record_size 18.
 */
layout parse_layout(std::string_view text);

}  // namespace msbin

#endif
