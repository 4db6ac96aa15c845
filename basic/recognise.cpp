// Which files are BASIC programs: by their structure, their text, or their name.
#include "msbin/basic/recognise.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/basic/crunch.hpp"
#include "msbin/basic/listing.hpp"

namespace msbin::basic {
namespace {

constexpr std::size_t text_looked_at = std::size_t{1} << 16;

// One-byte statement tokens run from END (0x81) to LOCATE (0xCA); the prefix FE starts the
// two-byte ones (FIELD, GET, PUT ...); FF starts functions, of which only MID$ begins a
// statement (MID$(A$,2)="X").
constexpr unsigned char first_statement = 0x81;
constexpr unsigned char last_statement = 0xCA;
constexpr unsigned char statement_prefix = 0xFE;
constexpr unsigned char function_prefix = 0xFF;
constexpr unsigned char token_mid = 0x83;
constexpr unsigned char token_equals = 0xE7;

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether the text after a line number begins a statement: a keyword that starts one, ' or ?,
// or an assignment to a variable or an array element.
bool starts_statement(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  text.remove_prefix(first);
  if (text[0] == '\'' || text[0] == '?') return true;
  if (!letter(text[0])) return false;
  const std::string bytes = crunch_line(text);
  const auto at = [&](std::size_t i) -> unsigned char {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
  };
  const unsigned char b = at(0);
  if (b >= first_statement && b <= last_statement) return true;
  if (b == statement_prefix) return true;
  if (b == function_prefix) return at(1) == token_mid;
  // An assignment: a name, its suffix, a subscript, then =.
  std::size_t i = 0;
  while (i < bytes.size() &&
         (letter(bytes[i]) || (bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == '.')) {
    ++i;
  }
  if (i < bytes.size() && std::string_view("$%!#&").find(bytes[i]) != std::string_view::npos) ++i;
  while (i < bytes.size() && bytes[i] == ' ') ++i;
  if (i < bytes.size() && bytes[i] == '(') {
    int depth = 0;
    for (; i < bytes.size(); ++i) {
      if (bytes[i] == '(') ++depth;
      if (bytes[i] == ')' && --depth == 0) break;
    }
    ++i;
    while (i < bytes.size() && bytes[i] == ' ') ++i;
  }
  return at(i) == token_equals;
}

bool named_bas(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() <= 4) return false;
  std::string end(name.substr(name.size() - 4));
  for (char& c : end) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return end == ".BAS";
}

}  // namespace

bool text_program(std::span<const unsigned char> bytes) {
  if (form_of(bytes) != program_form::text) return false;
  std::span<const unsigned char> start = bytes.first(std::min(bytes.size(), text_looked_at));
  if (std::find(start.begin(), start.end(), 0) != start.end()) return false;
  if (start.size() < bytes.size()) {
    // Whole lines only.
    const auto end = std::find_if(start.rbegin(), start.rend(),
                                  [](unsigned char b) { return b == '\n' || b == '\r'; });
    start = start.first(static_cast<std::size_t>(start.rend() - end));
  }
  std::size_t written = 0;
  std::size_t statements = 0;
  std::size_t descents = 0;
  std::optional<std::uint32_t> before;
  for (const program_line& line : split_text(start)) {
    if (!line.number && line.text.find_first_not_of(" \t") == std::string::npos) continue;
    ++written;
    if (!line.number || !starts_statement(line.text)) continue;
    ++statements;
    if (before && *line.number <= *before) ++descents;
    before = line.number;
  }
  return statements >= 2 && statements * 10 >= written * 9 && descents * 20 <= statements;
}

bool is_program(std::span<const unsigned char> bytes, std::string_view file_name) {
  if (named_bas(file_name)) return true;
  if (form_of(bytes) != program_form::text) return !saved_program_fault(bytes);
  return text_program(bytes);
}

}  // namespace msbin::basic
