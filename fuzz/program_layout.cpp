// Record layouts read out of any bytes taken as a program's text: find_layouts returns views
// or notes, never crashes or hangs, and every layout it gives parses, fills the record length
// it states, and lists its lines in order. Bytes after a first NUL are the text of every file
// the program includes.
#include "msbin/basic/program_layout.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz.hpp"
#include "msbin/layout.hpp"

namespace {

void check_layout(const std::string& text, const std::optional<std::size_t>& length,
                  const std::string& program) {
  msbin::layout layout;
  try {
    layout = msbin::parse_layout(text);
  } catch (const msbin::layout_error& e) {
    FUZZ_CHECK(false, text + ": " + e.what() + " in " + msbin::fuzz::hex(program));
  }
  if (length) FUZZ_CHECK(layout.record_size == *length, text + " in " + msbin::fuzz::hex(program));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string program(input.substr(0, nul));
  const std::optional<std::string> included =
      nul == std::string_view::npos ? std::nullopt
                                    : std::optional<std::string>(input.substr(nul + 1));
  const msbin::basic::program_layouts found = msbin::basic::find_layouts(
      msbin::basic::split_program_text(program), [&](const std::string&) { return included; });
  for (const msbin::basic::record_view& v : found.views) {
    FUZZ_CHECK(!v.file.empty(), msbin::fuzz::hex(program));
    FUZZ_CHECK(!v.record_length || (*v.record_length >= 1 && *v.record_length <= 32767),
               std::to_string(*v.record_length));
    FUZZ_CHECK(std::is_sorted(v.lines.begin(), v.lines.end()) && !v.lines.empty(),
               msbin::fuzz::hex(program));
    check_layout(v.layout, v.record_length, program);
    if (!v.ieee_layout.empty()) check_layout(v.ieee_layout, v.record_length, program);
  }
  return 0;
}
