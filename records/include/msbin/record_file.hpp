// The messages about a record file as a whole and about a layout's text, worded once for every
// front end: the command, the Python package and the web page say the same.
#ifndef MSBIN_RECORD_FILE_HPP
#define MSBIN_RECORD_FILE_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/code_page.hpp"
#include "msbin/layout.hpp"
#include "msbin/record_codec.hpp"

namespace msbin {

// Text in double quotes for a message: C-style escapes for control characters, quotes,
// backslashes and bytes that are not UTF-8, cut after 40 bytes with "...", so that the message
// stays one short line. The quoting of every message the libraries and front ends word.
std::string quoted(std::string_view text);

// Where a layout error lies in the layout's text: "column 7", or "line 3, column 7" once the
// layout spans several lines, as a file's tends to.
std::string layout_position(std::string_view text, std::size_t column);

// "layout: column 7: unknown type ..." for a layout that does not parse.
std::string layout_error_text(std::string_view text, const layout_error& error);

// Parses the layout; one that does not parse throws settings_error "layout: column 7: ...".
// With shown, a layout of hidden fields only is refused too, as "layout: every field is hidden
// (xN), so there is nothing to show": its rows would hold nothing.
layout parse_layout_or_fail(std::string_view text, bool shown = false);

// Opens the code page; a name iconv does not know, or the empty name, throws settings_error
// "encoding: ..."; what names the setting in the message.
code_page code_page_or_fail(const std::string& name, bool glyphs = false,
                            std::string_view what = "encoding");

// "shorter than the 28 bytes to skip".
std::string shorter_than_skip(std::uint64_t skip);

// Bytes after the last whole record: "3 bytes after record 5 do not make a whole record of 20
// bytes", or "3 bytes are shorter than one record of 20 bytes" when there is no whole record.
// With accepted_by, the front end's way of taking them anyway follows: " (--ignore-trailing
// accepts them)".
std::string trailing_bytes(std::uint64_t records, std::uint64_t trailing, std::size_t record_size,
                           std::string_view accepted_by = {});

// The same, leading to the fix: which record lengths near the layout's would divide the bytes
// after the skipped ones, then the layout's, then the front end's ways to take the trailing
// bytes anyway: dropped (accepted_by) or kept as a last record padded with zero bytes
// (padded_by). "the file is 280 bytes: 7 records of 40 bytes or 8 of 35; the layout's records
// are 39 bytes, which leave 7 bytes after record 7 (--ignore-trailing drops them, --pad-last
// keeps them as a last record padded with zeros)". Lengths from half to twice the layout's are
// looked at, the nearest below and above it named.
std::string trailing_bytes(std::uint64_t records, std::uint64_t trailing, std::size_t record_size,
                           std::uint64_t skipped, std::string_view accepted_by,
                           std::string_view padded_by = {});

// A short last record kept by padding it: "the last record, 34, held 62 of its 64 bytes; 2
// zero bytes were added".
std::string short_record_padded(std::uint64_t record, std::size_t held, std::size_t record_size);

// Whether the field, an mbf4 or mbf8 one, holds in the record an MBF zero with other bits set:
// exponent byte 0, and neither the plain zero nor BASIC's -0. Every front end writes such a
// value as the text of zero, which reads back as the plain zero: its bits are lost.
// Dump asks this of every MBF field of every record: the exponent byte, an MBF value's last,
// settles the common case inline.
namespace detail {
bool is_stray_zero_with_zero_exponent(const field& f, const unsigned char* record) noexcept;
}
inline bool is_stray_zero(const field& f, const unsigned char* record) noexcept {
  if ((f.type != field_type::mbf4 && f.type != field_type::mbf8) ||
      record[f.offset + f.size - 1] != 0)
    return false;
  return detail::is_stray_zero_with_zero_exponent(f, record);
}

// How many of count values of the type (mbf4 or mbf8; 0 for any other) at values, stride bytes
// apart, are such stray zeros; first is set to the index of the first when there is one.
std::size_t count_stray_zeros(field_type type, const unsigned char* values, std::size_t count,
                              std::size_t stride, std::size_t& first) noexcept;

// Whether any of the count IEEE singles at values (4 bytes each, packed) is -0.0, which BASIC
// writes as a -0 of its own.
bool has_negative_zero4(const unsigned char* values, std::size_t count) noexcept;

// "680 MBF zeros with other bits set were written as 0, which loads as the plain zero (an h4
// field keeps their bytes), the first in record 3".
std::string stray_zeros_written(std::uint64_t count, std::uint64_t first_record,
                                std::size_t field_size);

// A hidden field (xN) that holds other than zeros or spaces in some records.
struct hidden_held {
  field hidden;
  std::uint64_t records = 0;
  std::uint64_t first_record = 0;
};

// Such fields, which would not come back from the table, in one line: "bytes in no field hold
// other than zeros or spaces: bytes 9-64 (x56) in 95 records from record 1; the table does not
// show them and a load of it writes zeros there (hN fields keep them)"; the first eight fields
// are named and the others counted.
std::string hidden_bytes_held(const std::vector<hidden_held>& held);

// Whether the text numbers writes for the field, an mbf4 or mbf8 one, in the record reads back
// through numbers (a D exponent as E, as the record codec reads it) to the same bytes. It
// always does for decimal_number_text; with basic_number_text only where BASIC's digits are
// exact. Other fields: true.
bool number_reads_back(const field& f, const unsigned char* record, const number_text& numbers);

// "12 numbers as BASIC prints them do not read back to the same value, the first in record 3,
// field avg (--numbers shortest keeps every value)": BASIC's 7 or 16 digits are not exact for
// them. With keeping_option, the front end's way to keep them follows in brackets.
std::string basic_numbers_inexact(std::uint64_t count, std::uint64_t first_record,
                                  std::string_view first_field,
                                  std::string_view keeping_option = {});

}  // namespace msbin

#endif  // MSBIN_RECORD_FILE_HPP
