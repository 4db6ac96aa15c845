// The messages about a record file as a whole and about a layout's text, worded once for every
// front end: the command, the Python package and the web page say the same.
#ifndef MSBIN_RECORD_FILE_HPP
#define MSBIN_RECORD_FILE_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msbin/layout.hpp"

namespace msbin {

// Where a layout error lies in the layout's text: "column 7", or "line 3, column 7" once the
// layout spans several lines, as a file's tends to.
std::string layout_position(std::string_view text, std::size_t column);

// "layout: column 7: unknown type ..." for a layout that does not parse.
std::string layout_error_text(std::string_view text, const layout_error& error);

// "shorter than the 28 bytes to skip".
std::string shorter_than_skip(std::uint64_t skip);

// Bytes after the last whole record: "3 bytes after record 5 do not make a whole record of 20
// bytes", or "3 bytes are shorter than one record of 20 bytes" when there is no whole record.
// With accepted_by, the front end's way of taking them anyway follows: " (--ignore-trailing
// accepts them)".
std::string trailing_bytes(std::uint64_t records, std::uint64_t trailing, std::size_t record_size,
                           std::string_view accepted_by = {});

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

// "680 MBF zeros with other bits set were written as 0, which loads as the plain zero (an h4
// field keeps their bytes), the first in record 3".
std::string stray_zeros_written(std::uint64_t count, std::uint64_t first_record,
                                std::size_t field_size);

}  // namespace msbin

#endif  // MSBIN_RECORD_FILE_HPP
