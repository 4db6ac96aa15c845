// The record codec's number text from the project's decimal library (msbin/text.hpp): shortest
// round-trip text for MBF and IEEE fields, and correctly rounded reading.
#ifndef MSBIN_DECIMAL_TEXT_HPP
#define MSBIN_DECIMAL_TEXT_HPP

#include "msbin/record_codec.hpp"

namespace msbin {

// With fixed, numbers that the shortest text would write with an exponent are written without
// one when that stays readable (to_fixed_notation): 6000000, not 6e+06.
const number_text& decimal_number_text(bool fixed = false);

// MBF fields as GW-BASIC's PRINT shows them (format_basic_mbf4, msbin/basic_print.hpp): "3.3"
// for the single nearest 3.3000002, ".25", "1.5E-07", "1.701412E+38". Such text reads back to
// the same bytes only where BASIC's 7 or 16 digits are exact (number_reads_back,
// msbin/record_file.hpp, tells). IEEE fields, which BASIC never wrote, keep the shortest text;
// reading is decimal_number_text's.
const number_text& basic_number_text();

}  // namespace msbin

#endif
