// What the statements of a program say about its random-access files: each OPEN, the FIELD,
// GET and PUT statements that control reaches from it on its number, and every use of a field
// variable.
#ifndef MSBIN_BASIC_LAYOUT_READER_HPP
#define MSBIN_BASIC_LAYOUT_READER_HPP

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "folding.hpp"
#include "program.hpp"
#include "scanner.hpp"

namespace msbin::basic::detail {

struct conversion {
  const char* read;   // CVx: bytes to number
  const char* write;  // MKx$: number to bytes
  const char* type;   // the layout's type
  std::size_t size;
  bool dialect;  // CVS and CVD read MBF in GW-BASIC and QuickBASIC 3, IEEE from QuickBASIC 4 on
};

// One OPEN statement and what refers to its file number until the next OPEN of that number.
struct session {
  std::size_t statement;
  bool random;
  std::string file;      // as written
  std::string file_key;  // spelling-independent
  span name_expression;
  std::string number_key;
  std::optional<span> length;  // LEN, or the fourth argument of OPEN "R"
  std::vector<std::size_t> fields;
  std::vector<std::pair<std::size_t, span>> records;  // GET or PUT statement, the variable
  std::vector<std::size_t> accesses;                  // every GET and PUT statement
};

struct field_item {
  span size;
  std::string variable;  // its key; empty for an array element
  std::string name;      // the variable's name in lower case, no suffix
  // For an array element, the array's key followed by "(": the uses of any element of it
  // (CVI(E$(I))) type each element.
  std::string array;
  bool dummy = false;
};

struct typed_use {
  const conversion* conv;
  enum { whole, positions, loop, right } where;
  std::vector<std::size_t> offsets;  // for positions: 0-based
  std::size_t loop_start = 0;
  std::optional<std::size_t> loop_last;  // the last 0-based offset the loop reaches
  bool crlf = false;                     // MKI$(2573): the bytes CR LF
  int line;
  bool read = false;  // CVx rather than MKx$
};

struct variable_uses {
  std::vector<typed_use> typed;
  bool text = false;  // read or written as a string
  bool byte = false;  // ASC of it, or CHR$ into it
  bool used = false;  // anywhere besides FIELD
  bool lset = false;  // given text with LSET
  bool rset = false;  // given text with RSET
  std::vector<int> lines;
  std::vector<std::string> notes;
};

// The normalised spelling of tokens: names by their key, strings quoted, case kept in strings.
std::string spelling(const program& p, const std::vector<token>& t, std::size_t b, std::size_t e);

// Reads the files of a program from its statements: run() gives the sessions, the uses of the
// variables their FIELDs name, and notes on what it leaves out.
class reader {
 public:
  reader(const program& p, const evaluator& ev) : p_(p), ev_(ev) {}

  std::vector<session> sessions;
  std::map<std::string, variable_uses> uses;
  std::vector<std::string> notes;

  void run();

  // The items of a FIELD statement: size expression and variable.
  std::vector<field_item> field_items(std::size_t index) const;

 private:
  // For each FIELD, GET and PUT of pending, the sessions whose OPEN control reaches it on the
  // same file number before that number is opened again or closed, following the program's
  // jumps. The walks together visit at most max_visits statements; sessions past that are
  // left to the rule by position.
  std::map<std::size_t, std::vector<std::size_t>> follow(
      const std::vector<std::pair<std::size_t, std::string>>& pending);

  // Whether statement j closes the file with that number key: CLOSE alone closes them all.
  bool closes(std::size_t j, const std::string& number) const;

  std::string number_key(std::size_t index, std::size_t b, std::size_t e) const;

  std::optional<session> open(std::size_t index);

  // What one occurrence of a field variable says about its bytes.
  void find_uses(std::size_t index);

  // The variable is tokens [i, after): a name, or an array element with its subscripts.
  void classify(std::size_t index, std::size_t i, std::size_t after, variable_uses& u);

  static std::size_t find_comma_or(const std::vector<token>& t, std::size_t b, std::size_t e);

  // Whether tokens [b, e) are the number 2573 (&HA0D): CR LF as MKI$ writes it.
  static bool crlf(const std::vector<token>& t, std::size_t b, std::size_t e);

  void positional(std::size_t index, const conversion* c, const span& position, variable_uses& u,
                  bool is_crlf);

  const program& p_;
  const evaluator& ev_;
  std::set<std::string> field_variables_;
};

}  // namespace msbin::basic::detail

#endif  // MSBIN_BASIC_LAYOUT_READER_HPP
