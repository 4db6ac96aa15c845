#include "msbin/basic/program_layout.hpp"

#include <algorithm>
#include <vector>

#include "folding.hpp"
#include "layout_builder.hpp"
#include "layout_reader.hpp"
#include "msbin/basic/crunch.hpp"
#include "program.hpp"
#include "scanner.hpp"

namespace msbin::basic {

program_layouts find_layouts(const std::vector<program_line>& lines,
                             const include_reader& includes) {
  using namespace detail;
  // A GW-BASIC program in text is read as the interpreter reads it, through its tokens: the
  // words it takes for keywords, its numbers, ? for PRINT, all as a tokenised program lists.
  // A program with lines that have no number (QuickBASIC) is read as written, and so is one
  // whose text holds bytes that would not list back as typed (constant prefixes in a string).
  bool numbered_lines =
      !lines.empty() && std::all_of(lines.begin(), lines.end(),
                                    [](const program_line& l) { return l.number.has_value(); });
  std::vector<program_line> through_tokens;
  if (numbered_lines) {
    try {
      through_tokens = list_tokenised(crunch(lines));
    } catch (const program_error&) {
      numbered_lines = false;
    }
  }
  const program p = read_program(numbered(numbered_lines ? through_tokens : lines), includes);
  const evaluator ev(p);
  reader r(p, ev);
  r.run();
  builder b(p, ev, r);
  return b.run();
}

}  // namespace msbin::basic
