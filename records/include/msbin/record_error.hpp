// The one error type for bad data met while converting records and rows.
#ifndef MSBIN_RECORD_ERROR_HPP
#define MSBIN_RECORD_ERROR_HPP

#include <cstdint>
#include <stdexcept>
#include <string>

namespace msbin {

/**
 * Bad data, with the place it was found: a record of the binary file (1-based), a line of
 * the text input (1-based, the header row being line 1) or the input as a whole (number 0),
 * and the field when one is concerned. what() is one line ready to follow a file name:
 *
 *   record 17, field close: byte 0x81 has no character in ASCII
 *   line 5, field qty: integer 70000 does not fit i2
 *   line 9: expected 4 fields, found 3
 *   the text is UTF-16 (it starts with that byte order mark), not UTF-8; ...
 */
class record_error : public std::runtime_error {
 public:
  enum class place : unsigned char { record, line, input };

  record_error(place where, std::uint64_t number, std::string field, std::string detail);

  place where() const noexcept { return where_; }
  std::uint64_t number() const noexcept { return number_; }
  const std::string& field() const noexcept { return field_; }  // empty when no field is named
  const std::string& detail() const noexcept { return detail_; }

 private:
  place where_;
  std::uint64_t number_;
  std::string field_;
  std::string detail_;
};

}  // namespace msbin

#endif
