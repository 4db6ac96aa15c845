// The decimal text of the floating-point fields, as the record codec takes it.
#ifndef MSBIN_CLI_NUMBERS_HPP
#define MSBIN_CLI_NUMBERS_HPP

#include "msbin/record_codec.hpp"

namespace mbf {

// Shortest round-trip text for MBF and IEEE fields, and correctly rounded reading.
const msbin::number_text& number_text();

}  // namespace mbf

#endif  // MSBIN_CLI_NUMBERS_HPP
