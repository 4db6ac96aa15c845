#include "options.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "failure.hpp"
#include "input.hpp"

namespace mbf {

namespace {

// Where column (1-based, of the whole text) lies: "column N" on a layout of one line, "line L,
// column N" once a layout, as a file's tends to, spans several.
std::string position_in(const std::string& text, std::size_t column) {
  const std::size_t index = std::min(column - 1, text.size());
  const std::size_t lines =
      static_cast<std::size_t>(std::count(text.data(), text.data() + index, '\n'));
  if (lines == 0) return "column " + std::to_string(column);
  const std::size_t line_start = text.rfind('\n', index - 1) + 1;
  return "line " + std::to_string(lines + 1) + ", column " + std::to_string(index - line_start + 1);
}

}  // namespace

msbin::layout parse_layout_or_fail(const std::string& text, bool shown) {
  msbin::layout layout;
  try {
    layout = msbin::parse_layout(text);
  } catch (const msbin::layout_error& e) {
    throw failure("layout: " + position_in(text, e.column()) + ": " + e.message());
  }
  if (shown && layout.visible.empty()) {
    throw failure("layout: every field is hidden (xN), so there is nothing to show");
  }
  return layout;
}

msbin::code_page code_page_or_fail(const std::string& name) {
  // iconv takes "" for the locale's own code page, which is not a choice to make by accident.
  if (name.empty()) throw failure("encoding: the name is empty");
  try {
    return msbin::code_page(name);
  } catch (const msbin::encoding_error& e) {
    throw failure(std::string("encoding: ") + e.what());
  }
}

std::string layout_text(const std::string& argument) {
  if (argument.empty() || argument[0] != '@') return argument;
  if (argument == "@") throw failure("layout: no file name after @");
  try {
    input_file file(argument.substr(1));
    const std::vector<unsigned char> text = file.read_all();
    return std::string(text.begin(), text.end());
  } catch (const failure& e) {
    // Said as it is, "FILE: No such file or directory" would read as the data file's fault.
    throw failure(std::string("layout file ") + e.what());
  }
}

}  // namespace mbf
