// The errors of converting records and rows: bad data in a record or row, a record file that
// is not a whole number of records, and settings that cannot work.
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

// A record file as a whole does not fit its settings: shorter than the bytes to skip, or bytes
// after the last whole record. what() is one line ready to follow the file's name.
class input_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A setting that cannot work, found before any input is read: a layout that does not parse,
// a code page iconv does not know, options that contradict each other. what() is the whole
// message, worded once for every front end ("layout: every field is hidden ...").
class settings_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace msbin

#endif
