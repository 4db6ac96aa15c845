// The options several subcommands share: --layout, --encoding, a count of bytes, a choice among
// names; and what they check before a run starts.
#ifndef MSBIN_CLI_OPTIONS_HPP
#define MSBIN_CLI_OPTIONS_HPP

#include <cstdint>
#include <optional>
#include <string>

#include "msbin/code_page.hpp"
#include "msbin/layout.hpp"
#include "msbin/row_format.hpp"

namespace mbf {

// The text of a --layout argument: "@FILE" stands for the contents of FILE.
std::string layout_text(const std::string& argument);

// A --records argument: "5-10", "5-" (to the end) or "7".
struct record_range {
  std::uint64_t first = 1;
  std::optional<std::uint64_t> last;
};
record_range parse_record_range(const std::string& text);

// A --delimiter argument: one character, for CSV only.
char delimiter_option(const std::string& text, msbin::row_format format);

// The name of the record-number column: "record", refused when a field has it.
std::string number_column_for(const msbin::layout& layout);

// Parses the layout; a layout that does not parse fails as "layout: column 7: ...". With
// shown, a layout of hidden fields only is refused too: its rows would hold nothing.
msbin::layout parse_layout_or_fail(const std::string& text, bool shown = false);

// Opens the code page; a name iconv does not know fails as "encoding: ...".
// what names the option in the message.
msbin::code_page code_page_or_fail(const std::string& name, bool glyphs = false,
                                   const std::string& what = "encoding");

}  // namespace mbf

#endif  // MSBIN_CLI_OPTIONS_HPP
