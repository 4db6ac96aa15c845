// What a BASIC program says before any of its files is looked at: its statements, $INCLUDE
// files read in; the TYPEs, declarations and DEFxxx letters that give variables their types;
// the assignments of each variable; and how control flows from statement to statement.
#ifndef MSBIN_BASIC_PROGRAM_HPP
#define MSBIN_BASIC_PROGRAM_HPP

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "msbin/basic/program_layout.hpp"
#include "scanner.hpp"

namespace msbin::basic::detail {

// BASIC's own limits: a random file's record holds 1 to 32767 bytes, its number is 1 to 255.
constexpr double max_record_length = 32767;
constexpr double max_file_number = 255;
constexpr double max_line_number = 65529;
// How many combinations of a variable's assignments are tried before giving up on it.
constexpr std::size_t max_combinations = 512;
// How deep assignments are followed, variable to variable.
constexpr int max_depth = 24;
// How deep $INCLUDE files may include others.
constexpr int max_include_depth = 8;
// The most members a TYPE may have once nested TYPEs are flattened: far more than a record
// needs, few enough that TYPEs of TYPEs cannot fill memory.
constexpr std::size_t max_members = 4096;
// How many $INCLUDE files one program may read in all, a file included twice counted twice.
constexpr int max_includes = 64;

// ASCII letters of text in lower case.
std::string lower(std::string text);

// Whether c is one of BASIC's type suffixes.
inline bool suffix_char(char c) { return c == '$' || c == '%' || c == '!' || c == '#' || c == '&'; }

// A variable's name without its type suffix.
std::string base_name(const std::string& name);

// Whether a value is a whole number within [low, high].
bool whole_in(double value, double low, double high);

// A whole number in decimal; requires one within the range of long long.
std::string number_text(double value);

// A stretch of tokens of one statement: an expression, an argument.
struct span {
  std::size_t statement;
  std::size_t begin;
  std::size_t end;
};

// A member of a TYPE, flattened: nested TYPEs give "outer.inner" names.
struct member {
  std::string name;
  std::string type;  // layout spelling: "i2", "f8", "s10"
  std::size_t size;
};

// The types DIM, COMMON, SUB parameters and the like declare: "INTEGER", "STRING*10", or the
// name of a TYPE.
struct declared_type {
  std::string name;
  std::size_t size = 0;  // for STRING * n
};

struct definition {
  span value;
  bool known;  // false for INPUT, READ, FOR and the like, whose values the text does not give
  std::size_t id = 0;
};

// How control reaches a statement, as far as following assignments back needs it.
struct flow {
  bool join = false;         // reached by a jump as well as from the statement before
  bool conditional = false;  // after IF ... THEN on its line
  bool ends = false;         // never falls through to the next: GOTO, RETURN, END
};

// How many passes of a loop over a FIELD are followed, and how far the FIELD may come after its
// FOR, in statements.
constexpr std::size_t max_passes = 512;
constexpr std::size_t max_loop_reach = 64;

// How many statements the walks from all OPENs to their FIELDs visit in all.
constexpr std::size_t max_visits = 1000000;

// How far back from a use assignments are looked for before taking all of them.
constexpr std::size_t max_walk = 400;

struct loop {
  span from, to, step;  // step.begin == step.end when there is no STEP
};

// What the program says, gathered in one pass before any file is looked at.
struct program {
  std::vector<statement> statements;
  std::map<std::string, std::vector<member>> types;
  std::map<std::string, declared_type> declared;  // by base name
  std::map<std::string, std::vector<definition>> definitions;
  std::map<std::string, std::vector<loop>> loops;
  std::vector<flow> flows;                        // one per statement
  std::vector<std::vector<std::size_t>> next;     // the statements control may go to from each
  std::vector<std::vector<std::string>> assigns;  // the variables each statement assigns
  int qb4_line = 0;  // the first line only QuickBASIC 4 or later understands, 0 if none
  std::string qb4_word;
  // No line numbers (every line numbered as its physical line): QuickBASIC, of some version.
  bool unnumbered = false;
  std::vector<std::string> notes;

  const statement& at(const span& s) const { return statements[s.statement]; }

  // The variable a name token stands for: its name with the type suffix that applies, from
  // the name itself, an AS clause or the DEFxxx statements before the token ('@' for a TYPE
  // record).
  std::string key(const token& t) const {
    if (!t.text.empty() && suffix_char(t.text.back())) return t.text;
    const auto d = declared.find(t.text);
    if (d != declared.end()) {
      const std::string& n = d->second.name;
      if (n == "INTEGER") return t.text + '%';
      if (n == "LONG") return t.text + '&';
      if (n == "SINGLE") return t.text + '!';
      if (n == "DOUBLE") return t.text + '#';
      if (n == "STRING") return t.text + '$';
      return t.text + '@';
    }
    return t.text + t.implied;
  }
};

// The text of tokens [begin, end) of a statement, as written.
std::string source_text(const statement& s, std::size_t begin, std::size_t end);

// The index after the parenthesis that closes the one at open; end when it is not closed.
std::size_t after_close(const std::vector<token>& t, std::size_t open, std::size_t end);

// The pieces of [begin, end) between commas outside parentheses.
std::vector<std::pair<std::size_t, std::size_t>> split_commas(const std::vector<token>& t,
                                                              std::size_t begin, std::size_t end);

// The first token in [begin, end) outside parentheses that is word, or end.
std::size_t find_word(const std::vector<token>& t, std::size_t begin, std::size_t end,
                      std::string_view word);

// The size of INTEGER, LONG, SINGLE and DOUBLE; nothing for other type names.
std::optional<std::size_t> plain_size(const std::string& type);

// The FOR loop over key that statement j is inside: the last FOR of key at most reach
// statements before j whose NEXT does not come between them (in the program's order, as the
// interpreter pairs them). Nothing when j is in no loop over key.
const loop* containing_loop(const program& p, const std::string& key, std::size_t j,
                            std::size_t reach);

// Reads the program, its $INCLUDE files (found by includes) with it.
program read_program(const std::vector<source_line>& lines, const include_reader& includes);

}  // namespace msbin::basic::detail

#endif  // MSBIN_BASIC_PROGRAM_HPP
