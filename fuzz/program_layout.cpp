// Record layouts read out of any bytes taken as a program's text: find_layouts returns views
// or notes, never crashes or hangs, and every layout it gives parses, fills the record length
// it states, and lists its lines in order. Bytes after a first NUL are the text of every file
// the program includes.
#include "msbin/basic/program_layout.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "msbin/basic/listing.hpp"
#include "views.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string program(input.substr(0, nul));
  const std::optional<std::string> included =
      nul == std::string_view::npos ? std::nullopt
                                    : std::optional<std::string>(input.substr(nul + 1));
  const std::span<const unsigned char> text(reinterpret_cast<const unsigned char*>(program.data()),
                                            program.size());
  msbin::fuzz::check_views(msbin::basic::find_layouts(msbin::basic::split_text(text),
                                                      [&](const std::string&) { return included; }),
                           program);
  return 0;
}
