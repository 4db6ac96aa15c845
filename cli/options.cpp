/*
 * Turns option text into checked values, throwing failure with a message for the user when the
 * text will not do. A layout argument goes through layout_text first, which may fetch it from a
 * file, and its result is what parse_layout_or_fail parses. The functions share no state.
 */
#include "options.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "failure.hpp"
#include "input.hpp"
#include "msbin/record_error.hpp"
#include "msbin/record_file.hpp"

namespace mbf {

msbin::layout parse_layout_or_fail(const std::string& text, bool shown) {
  try {
    // The msbin:: prefix matters: without it this function would call itself. Its settings_error
    // becomes a failure with the same words.
    return msbin::parse_layout_or_fail(text, shown);
  } catch (const msbin::settings_error& e) {
    throw failure(e.what());
  }
}

msbin::code_page code_page_or_fail(const std::string& name, bool glyphs, const std::string& what) {
  try {
    return msbin::code_page_or_fail(name, glyphs, what);
  } catch (const msbin::settings_error& e) {
    throw failure(e.what());
  }
}

std::string layout_text(const std::string& argument) {
  if (argument.empty() || argument[0] != '@') return argument;
  if (argument == "@") throw failure("layout: no file name after @");
  try {
    // The name goes to input_file as it stands, so "@-" reads the layout from standard input.
    input_file file(argument.substr(1));
    const std::vector<unsigned char> text = file.read_all();
    return std::string(text.begin(), text.end());
  } catch (const failure& e) {
    // Said as it is, "FILE: No such file or directory" would read as the data file's fault.
    throw failure(std::string("layout file ") + e.what());
  }
}

record_range parse_record_range(const std::string& text) {
  const auto number = [&](std::string_view digits) {
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // from_chars stops at the first character it cannot use, so the end is compared too: "5x" is
    // refused, as are an empty part, 0 and a number too large for 64 bits.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || n == 0) {
      throw failure("--records: " + text +
                    " is not FIRST-LAST, FIRST- or one record number (records count from 1)");
    }
    return n;
  };
  record_range range;
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) {
    range.first = number(text);
    range.last = range.first;
    return range;
  }
  // The first dash splits the text: "5-10" gives 5 and 10, "5-" leaves last unset, "-5" fails on
  // its empty first part, and "5-10-12" fails on "10-12".
  range.first = number(std::string_view(text).substr(0, dash));
  if (dash + 1 < text.size()) {
    range.last = number(std::string_view(text).substr(dash + 1));
    if (*range.last < range.first) {
      throw failure("--records: " + text + " ends before it starts");
    }
  }
  return range;
}

char delimiter_option(const std::string& text, msbin::row_format format) {
  if (format != msbin::row_format::csv) throw failure("--delimiter goes with --format csv");
  // The size is in bytes, so a multibyte UTF-8 character fails here. The cast is needed where char
  // is signed and bytes from 0x80 up are negative.
  if (text.size() != 1 || text[0] == '"' || text[0] == '\n' || text[0] == '\r' ||
      static_cast<unsigned char>(text[0]) >= 0x80) {
    throw failure("--delimiter: " + text +
                  " is not one ASCII character other than a quote or a line end");
  }
  return text[0];
}

std::string number_column_for(const msbin::layout& layout) {
  const std::string name = "record";
  for (const msbin::field& f : layout.fields) {
    if (f.name == name) {
      throw failure(
          "--record-numbers: the layout has a field named record already, the "
          "column's name");
    }
  }
  return name;
}

}  // namespace mbf
