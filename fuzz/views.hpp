// What every record view that the layout reader gives must be, whatever program it read.
#ifndef MSBIN_FUZZ_VIEWS_HPP
#define MSBIN_FUZZ_VIEWS_HPP

#include <algorithm>
#include <optional>
#include <string>

#include "fuzz.hpp"
#include "msbin/basic/program_layout.hpp"
#include "msbin/layout.hpp"

namespace msbin::fuzz {

// A layout that parses and fills the record length stated for it.
inline void check_view_layout(const std::string& text, const std::optional<std::size_t>& length,
                              const std::string& program) {
  msbin::layout layout;
  try {
    layout = msbin::parse_layout(text);
  } catch (const msbin::layout_error& e) {
    FUZZ_CHECK(false, text + ": " + e.what() + " in " + hex(program));
  }
  if (length) FUZZ_CHECK(layout.record_size == *length, text + " in " + hex(program));
}

// Every view names its file, has a record length BASIC allows, lists its lines in order and
// gives layouts that parse.
inline void check_views(const msbin::basic::program_layouts& found, const std::string& program) {
  for (const msbin::basic::record_view& v : found.views) {
    FUZZ_CHECK(!v.file.empty(), hex(program));
    FUZZ_CHECK(!v.record_length || (*v.record_length >= 1 && *v.record_length <= 32767),
               std::to_string(*v.record_length));
    FUZZ_CHECK(std::is_sorted(v.lines.begin(), v.lines.end()) && !v.lines.empty(), hex(program));
    check_view_layout(v.layout, v.record_length, program);
    if (!v.ieee_layout.empty()) check_view_layout(v.ieee_layout, v.record_length, program);
  }
}

}  // namespace msbin::fuzz

#endif  // MSBIN_FUZZ_VIEWS_HPP
