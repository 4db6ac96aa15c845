// What a value is in each of the four formats, field by field, and whether each form holds it
// exactly: the facts `mbf show` prints, for any front end to print in its own way.
#ifndef MSBIN_DESCRIBE_HPP
#define MSBIN_DESCRIBE_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace msbin {

enum class exactness {
  exact,       // the form holds the value itself
  lossy,       // the form holds a nearby value; why says how it was reached
  impossible,  // the format has no form for the value; why says why
};

// One format's form of a value.
struct value_form {
  std::string_view name;   // "MBF single", "MBF double", "IEEE single" or "IEEE double"
  bool mbf = false;        // an MBF form, not an IEEE one
  std::size_t size = 0;    // 4 or 8 bytes
  std::uint64_t bits = 0;  // the stored bytes as a little-endian integer; 0 when impossible
  exactness how = exactness::impossible;
  std::string why;  // for lossy and impossible forms
  // The fields of bits (meaningless when impossible). power is p of the value 1.f x 2^p, for
  // the nonzero MBF values and the IEEE normal numbers; the IEEE subnormals, infinities and
  // NaNs have none.
  unsigned sign = 0;
  std::uint64_t exponent = 0;
  std::uint64_t fraction = 0;
  std::optional<long> power;
  bool subnormal = false;  // an IEEE subnormal
  // The largest MBF value of its size, either sign: what BASIC stores on an overflow (a division
  // by zero, a result too large), and prints as 1.701412E+38 or 1.701411834604692D+38.
  bool basic_overflow = false;
};

struct value_description {
  enum class kind { mbf4, mbf8, decimal } given = kind::decimal;
  std::string input;  // what was described: the bytes as "03 B2 49 82", or the decimal text
  // For MBF bytes: the shortest decimal that reads back to them, and the exact decimal
  // expansion of the value when it is not the same number; both empty for a decimal.
  std::string value;
  std::string exactly;
  std::array<value_form, 4> forms;  // MBF single, MBF double, IEEE single, IEEE double
  // The input was 8 or 16 bare decimal digits, read as bytes though it could be a decimal.
  bool digits_read_as_bytes = false;
};

// The names every front end gives what was described and how exactly a form holds it:
// "MBF single", "MBF double", "decimal"; "exact", "lossy", "impossible".
std::string_view kind_label(value_description::kind given) noexcept;
std::string_view exactness_label(exactness how) noexcept;

// "VALUE: neither MBF bytes in hex (8 or 16 digits) nor a decimal number", for text that
// describe() takes for neither.
std::string not_a_value(std::string_view text);

// "VALUE: read as MBF bytes; for the decimal number write VALUE.0 or VALUEe0", the note for
// digits_read_as_bytes.
std::string read_as_bytes_note(std::string_view text);

// Describes the MBF single or double whose stored bytes are bits (little-endian).
value_description describe_mbf4(std::uint32_t bits);
value_description describe_mbf8(std::uint64_t bits);

// Describes a decimal number in the grammar of parse_mbf4, or inf, infinity or nan; nothing
// when the text is not one. A D exponent, as BASIC prints a double (1.5D+10), reads as E.
std::optional<value_description> describe_decimal(std::string_view text);

// MBF bytes written as 8 or 16 hex digits in the order the bytes are stored, with or without
// spaces between bytes and with or without a leading 0x: "03B24982", "03 B2 49 82",
// "0x03B24982". Returns the bytes as a little-endian integer and their count.
struct value_bytes {
  std::uint64_t bits = 0;
  std::size_t size = 0;
  bool only_decimal_digits = false;  // bare digits 0-9 alone, no spaces and no 0x
};
std::optional<value_bytes> parse_value_bytes(std::string_view text);

// The stored bytes of bits (little-endian, size of them) in hex, separated by single spaces:
// "03 B2 49 82", the form parse_value_bytes reads.
std::string hex_bytes(std::uint64_t bits, std::size_t size);

// Describes MBF bytes in hex (parse_value_bytes) or else a decimal; nothing when text is
// neither. Bare decimal digits of the length of bytes ("12345678") are read as bytes, and
// digits_read_as_bytes says so: "12345678.0", "1.2345678e7" or a sign make them a decimal.
std::optional<value_description> describe(std::string_view text);

}  // namespace msbin

#endif  // MSBIN_DESCRIBE_HPP
