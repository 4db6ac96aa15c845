// The record codec's number text from the project's decimal library (msbin/text.hpp): shortest
// round-trip text for MBF and IEEE fields, and correctly rounded reading.
#ifndef MSBIN_DECIMAL_TEXT_HPP
#define MSBIN_DECIMAL_TEXT_HPP

#include "msbin/record_codec.hpp"

namespace msbin {

const number_text& decimal_number_text();

}  // namespace msbin

#endif
