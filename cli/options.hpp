// The options several subcommands share: --layout, --encoding, a count of bytes, a choice among
// names; and what they check before a run starts.
#ifndef MSBIN_CLI_OPTIONS_HPP
#define MSBIN_CLI_OPTIONS_HPP

#include <string>

#include "msbin/code_page.hpp"
#include "msbin/layout.hpp"

namespace mbf {

// The text of a --layout argument: "@FILE" stands for the contents of FILE.
std::string layout_text(const std::string& argument);

// Parses the layout; a layout that does not parse fails as "layout: column 7: ...". With
// shown, a layout of hidden fields only is refused too: its rows would hold nothing.
msbin::layout parse_layout_or_fail(const std::string& text, bool shown = false);

// Opens the code page; a name iconv does not know fails as "encoding: ...".
msbin::code_page code_page_or_fail(const std::string& name);

}  // namespace mbf

#endif  // MSBIN_CLI_OPTIONS_HPP
