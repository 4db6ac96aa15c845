// The record codec's number text from the project's decimal library (msbin/text.hpp): shortest
// round-trip text for MBF and IEEE fields, and correctly rounded reading.
#ifndef MSBIN_DECIMAL_TEXT_HPP
#define MSBIN_DECIMAL_TEXT_HPP

#include "msbin/record_codec.hpp"

namespace msbin {

// With fixed, numbers that the shortest text would write with an exponent are written without
// one when that stays readable (to_fixed_notation): 6000000, not 6e+06.
const number_text& decimal_number_text(bool fixed = false);

}  // namespace msbin

#endif
