// What the sessions check of their settings alike.
#ifndef MSBIN_SESSIONS_SETTINGS_HPP
#define MSBIN_SESSIONS_SETTINGS_HPP

#include <string>

#include "msbin/layout.hpp"

namespace msbin::detail {

// The name of the record-number column: "record"; throws settings_error when a field of the
// layout has it.
std::string number_column_for(const layout& fields);

}  // namespace msbin::detail

#endif  // MSBIN_SESSIONS_SETTINGS_HPP
