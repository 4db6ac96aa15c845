#include "msbin/basic/program_layout.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "file_names.hpp"
#include "folding.hpp"
#include "msbin/basic/crunch.hpp"
#include "program.hpp"
#include "scanner.hpp"

namespace msbin::basic {

namespace {

using namespace detail;

struct conversion {
  const char* read;   // CVx: bytes to number
  const char* write;  // MKx$: number to bytes
  const char* type;   // the layout's type
  std::size_t size;
  bool dialect;  // CVS and CVD read MBF in GW-BASIC and QuickBASIC 3, IEEE from QuickBASIC 4 on
};

// Uses point straight into this table and type_field compares those pointers, so a row is an
// identity: CVS and CVSMBF count as different conversions although both give mbf4. Since the array
// has static storage, the pointers stay valid for the whole run.
constexpr conversion conversions[] = {
    {"CVI", "MKI$", "i2", 2, false},         {"CVL", "MKL$", "i4", 4, false},
    {"CVS", "MKS$", "mbf4", 4, true},        {"CVD", "MKD$", "mbf8", 8, true},
    {"CVSMBF", "MKSMBF$", "mbf4", 4, false}, {"CVDMBF", "MKDMBF$", "mbf8", 8, false},
};

// Only a name token can match, so a string literal that happens to spell CVI gives null. The
// comparison is exact, suffix and case included.
const conversion* conversion_reading(const token& t) {
  if (t.kind != token_kind::name) return nullptr;
  for (const conversion& c : conversions) {
    if (t.text == c.read) return &c;
  }
  return nullptr;
}

const conversion* conversion_writing(const token& t) {
  if (t.kind != token_kind::name) return nullptr;
  for (const conversion& c : conversions) {
    if (t.text == c.write) return &c;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Files, FIELD statements and the uses of field variables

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
  // The span ends on the AS token itself. builder::run relies on that and takes size.end + 1 as
  // the start of the variable when it quotes the item in a note.
  span size;
  std::string variable;  // its key; empty for an array element
  std::string name;      // the variable's name in lower case, no suffix
  // Set by builder::finish when the same variable appears again later in the same FIELD. The item
  // then only moves the offset forward.
  bool dummy = false;
};

struct typed_use {
  const conversion* conv;
  // Where in the field the number sits: whole starts at its first byte, right ends at its last
  // byte (RSET), positions uses the offsets list, and loop runs from loop_start to loop_last in
  // steps of the conversion's size.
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
std::string spelling(const program& p, const std::vector<token>& t, std::size_t b, std::size_t e) {
  std::string out;
  for (std::size_t i = b; i < e; ++i) {
    if (!out.empty()) out += ' ';
    if (t[i].kind == token_kind::string) {
      out += '"' + t[i].text + '"';
    } else if (t[i].kind == token_kind::name && (i + 1 == e || !is(t[i + 1], "("))) {
      // Using the key lets two spellings of one variable compare equal, such as F$ and an F that a
      // declaration makes a string. A name before a parenthesis, an array or a function, keeps its
      // written text instead.
      out += p.key(t[i]);
    } else {
      out += t[i].text;
    }
  }
  return out;
}

class reader {
 public:
  reader(const program& p, const evaluator& ev) : p_(p), ev_(ev) {}

  std::vector<session> sessions;
  std::map<std::string, variable_uses> uses;
  std::vector<std::string> notes;

  void run() {
    std::map<std::string, std::vector<std::size_t>> by_number;  // session indexes, in order
    std::vector<std::pair<std::size_t, std::string>> pending;   // FIELD/GET/PUT, number key
    for (std::size_t index = 0; index < p_.statements.size(); ++index) {
      const std::vector<token>& t = p_.statements[index].tokens;
      if (is(t[0], "OPEN")) {
        if (std::optional<session> s = open(index)) {
          by_number[s->number_key].push_back(sessions.size());
          sessions.push_back(std::move(*s));
        }
      } else if ((is(t[0], "FIELD") || is(t[0], "GET") || is(t[0], "PUT")) && t.size() > 1) {
        const auto parts = split_commas(t, 1, t.size());
        std::size_t b = parts[0].first;
        if (b < parts[0].second && is(t[b], "#")) ++b;
        pending.emplace_back(index, number_key(index, b, parts[0].second));
      }
    }
    const std::map<std::size_t, std::vector<std::size_t>> reaching = follow(pending);
    for (const auto& [index, number] : pending) {
      const auto found = by_number.find(number);
      if (found == by_number.end()) {
        const statement& f = p_.statements[index];
        if (is(f.tokens[0], "FIELD")) {
          notes.push_back("line " + std::to_string(f.line) + ": FIELD on file " +
                          (number[0] == '#' ? number : "#" + number) +
                          ", which no OPEN opens; left out");
        }
        continue;
      }
      // The OPENs of that number control reaches it from; when it is reached from none as
      // far as the jumps can be followed, the last OPEN of that number before the statement,
      // else the first after it.
      std::vector<std::size_t> chosen;
      if (const auto r = reaching.find(index); r != reaching.end()) chosen = r->second;
      if (chosen.empty()) {
        chosen.push_back(found->second.front());
        for (std::size_t s : found->second) {
          if (sessions[s].statement < index) chosen.back() = s;
        }
      }
      const std::vector<token>& t = p_.statements[index].tokens;
      for (std::size_t c : chosen) {
        if (!is(t[0], "FIELD")) sessions[c].accesses.push_back(index);
        if (is(t[0], "FIELD")) {
          sessions[c].fields.push_back(index);
          for (const field_item& f : field_items(index)) {
            if (!f.variable.empty()) field_variables_.insert(f.variable);
          }
        } else {
          const auto parts = split_commas(t, 1, t.size());
          if (parts.size() >= 3 && parts[2].first < parts[2].second) {
            sessions[c].records.emplace_back(index, span{index, parts[2].first, parts[2].second});
          }
        }
      }
    }
    for (std::size_t index = 0; index < p_.statements.size(); ++index) find_uses(index);
  }

  // The items of a FIELD statement: size expression and variable.
  std::vector<field_item> field_items(std::size_t index) const {
    const std::vector<token>& t = p_.statements[index].tokens;
    std::vector<field_item> items;
    const auto parts = split_commas(t, 1, t.size());
    // Part 0 is the file number, so the items start at 1.
    for (std::size_t n = 1; n < parts.size(); ++n) {
      const auto [b, e] = parts[n];
      // Without an AS this is e: the size then covers the whole part, and both variable and name
      // stay empty, which makes builder::run leave the FIELD out.
      const std::size_t as = find_word(t, b, e, "AS");
      field_item f{{index, b, as}, {}, {}};
      if (as + 1 < e && t[as + 1].kind == token_kind::name) {
        f.name = lower(base_name(t[as + 1].text));
        // The key is set only when the name is the last token of the part. For A$(I) more tokens
        // follow, so the item keeps its name but has no variable.
        if (as + 2 == e) f.variable = p_.key(t[as + 1]);
      }
      items.push_back(std::move(f));
    }
    return items;
  }

 private:
  // For each FIELD, GET and PUT of pending, the sessions whose OPEN control reaches it on the
  // same file number before that number is opened again or closed, following the program's
  // jumps. The walks together visit at most max_visits statements; sessions past that are
  // left to the rule by position.
  std::map<std::size_t, std::vector<std::size_t>> follow(
      const std::vector<std::pair<std::size_t, std::string>>& pending) {
    std::map<std::size_t, std::vector<std::size_t>> out;
    std::map<std::size_t, const std::string*> wanted;
    for (const auto& [index, number] : pending) wanted.emplace(index, &number);
    std::map<std::size_t, const std::string*> opens;
    for (const session& s : sessions) opens.emplace(s.statement, &s.number_key);
    std::size_t visits = 0;
    for (std::size_t k = 0; k < sessions.size(); ++k) {
      const std::string& number = sessions[k].number_key;
      std::vector<bool> seen(p_.statements.size(), false);
      std::vector<std::size_t> stack(p_.next[sessions[k].statement].begin(),
                                     p_.next[sessions[k].statement].end());
      while (!stack.empty() && visits < max_visits) {
        const std::size_t j = stack.back();
        stack.pop_back();
        if (seen[j]) continue;
        seen[j] = true;
        ++visits;
        if (const auto w = wanted.find(j); w != wanted.end() && *w->second == number) {
          out[j].push_back(k);
        }
        const auto o = opens.find(j);
        if ((o != opens.end() && *o->second == number) || closes(j, number)) continue;
        for (std::size_t n : p_.next[j]) {
          if (!seen[n]) stack.push_back(n);
        }
      }
    }
    return out;
  }

  // Whether statement j closes the file with that number key: CLOSE alone closes them all.
  bool closes(std::size_t j, const std::string& number) const {
    const std::vector<token>& t = p_.statements[j].tokens;
    if (!is(t[0], "CLOSE") && !is(t[0], "RESET")) return false;
    if (t.size() == 1) return true;
    for (auto [b, e] : split_commas(t, 1, t.size())) {
      if (b < e && is(t[b], "#")) ++b;
      if (b < e && number_key(j, b, e) == number) return true;
    }
    return false;
  }

  std::string number_key(std::size_t index, std::size_t b, std::size_t e) const {
    // Evaluating first lets FIELD #1 and FIELD N% meet when N% can only be 1: both give "#1". A
    // value outside 1 to 255 is treated like an unknown one, and the expression's own spelling
    // becomes the key.
    if (const std::optional<double> n = ev_.single({index, b, e});
        n && whole_in(*n, 1, max_file_number)) {
      return "#" + number_text(*n);
    }
    return spelling(p_, p_.statements[index].tokens, b, e);
  }

  std::optional<session> open(std::size_t index) {
    const statement& s = p_.statements[index];
    const std::vector<token>& t = s.tokens;
    session out{index, false, {}, {}, {0, 0, 0}, {}, std::nullopt, {}, {}, {}};
    std::size_t mark = t.size();
    for (std::size_t i = 1; i < t.size(); ++i) {
      if (is(t[i], "FOR") || is(t[i], "AS") || is(t[i], "ACCESS") || is(t[i], "SHARED") ||
          is(t[i], "LOCK")) {
        mark = find_word(t, 1, t.size(), t[i].text);
        if (mark == i) break;
        mark = t.size();
      }
    }
    std::size_t name_b = 1, name_e = 1, number_b = 0, number_e = 0;
    if (mark < t.size()) {
      // OPEN name [FOR mode] [ACCESS ...] [lock] AS [#]n [LEN = length]
      name_b = 1;
      name_e = mark;
      const std::size_t mode = find_word(t, mark, t.size(), "FOR");
      out.random = mode == t.size() || (mode + 1 < t.size() && is(t[mode + 1], "RANDOM"));
      const std::size_t as = find_word(t, mark, t.size(), "AS");
      if (as == t.size()) return std::nullopt;
      number_b = as + 1;
      if (number_b < t.size() && is(t[number_b], "#")) ++number_b;
      const std::size_t len = find_word(t, number_b, t.size(), "LEN");
      number_e = len;
      if (len + 2 < t.size() + 1 && len + 1 < t.size() && is(t[len + 1], "=")) {
        out.length = span{index, len + 2, t.size()};
      }
    } else {
      // OPEN mode, [#]n, name [, length]
      const auto parts = split_commas(t, 1, t.size());
      if (parts.size() < 3) return std::nullopt;
      const auto [mb, me] = parts[0];
      if (me == mb + 1 && t[mb].kind == token_kind::string) {
        out.random = !t[mb].text.empty() && (t[mb].text[0] == 'R' || t[mb].text[0] == 'r');
      } else {
        out.random = parts.size() >= 4;
      }
      number_b = parts[1].first;
      number_e = parts[1].second;
      if (number_b < number_e && is(t[number_b], "#")) ++number_b;
      name_b = parts[2].first;
      name_e = parts[2].second;
      if (parts.size() >= 4) out.length = span{index, parts[3].first, parts[3].second};
    }
    if (name_b >= name_e || number_b >= number_e) return std::nullopt;
    out.file = source_text(s, name_b, name_e);
    out.name_expression = span{index, name_b, name_e};
    out.file_key = spelling(p_, t, name_b, name_e);
    out.number_key = number_key(index, number_b, number_e);
    return out;
  }

  // What one occurrence of a field variable says about its bytes.
  void find_uses(std::size_t index) {
    const statement& s = p_.statements[index];
    const std::vector<token>& t = s.tokens;
    const bool field = is(t[0], "FIELD");
    for (std::size_t i = 0; i < t.size(); ++i) {
      // Names before a parenthesis are function calls or array elements; neither is a plain field
      // variable.
      if (t[i].kind != token_kind::name || (i + 1 < t.size() && is(t[i + 1], "("))) continue;
      const std::string k = p_.key(t[i]);
      if (!field_variables_.count(k)) continue;
      // The name after AS is where the field is defined, not a use. A field variable inside a
      // FIELD's size expression does count as one.
      if (field && i > 0 && is(t[i - 1], "AS")) continue;
      variable_uses& u = uses[k];
      u.used = true;
      const std::size_t before = u.typed.size();
      const bool was_byte = u.byte;
      classify(index, i, u);
      // The line is kept only if this occurrence typed the field or first marked it as a byte.
      // Text uses add no line, so a layout's line list is not filled with each PRINT of a field.
      if (u.typed.size() != before || u.byte != was_byte) u.lines.push_back(s.line);
    }
  }

  void classify(std::size_t index, std::size_t i, variable_uses& u) {
    const statement& s = p_.statements[index];
    const std::vector<token>& t = s.tokens;
    const std::size_t n = t.size();
    auto closes_at = [&](std::size_t open, std::size_t close) {
      return open < n && is(t[open], "(") && after_close(t, open, n) == close + 1;
    };
    // CVx(F)
    if (i >= 2 && is(t[i - 1], "(") && i + 1 < n && is(t[i + 1], ")")) {
      if (const conversion* c = conversion_reading(t[i - 2])) {
        u.typed.push_back({c, typed_use::whole, {}, 0, {}, false, s.line, true});
        return;
      }
      if (is(t[i - 2], "ASC")) {
        u.byte = true;
        return;
      }
    }
    // CVx(MID$(F, position[, length]))
    if (i >= 4 && is(t[i - 1], "(") && is(t[i - 2], "MID$") && is(t[i - 3], "(") && i + 1 < n &&
        is(t[i + 1], ",")) {
      if (const conversion* c = conversion_reading(t[i - 4])) {
        const std::size_t close = after_close(t, i - 1, n);
        const std::size_t position_end = find_comma_or(t, i + 2, close - 1);
        positional(index, c, span{index, i + 2, position_end}, u, false);
        return;
      }
    }
    const bool assigns = n > 3 && (is(t[0], "LSET") || is(t[0], "RSET")) && is(t[2], "=");
    // LSET F = MKx$(...), RSET F = MKx$(...), LSET F = CHR$(...)
    if (assigns && i == 1) {
      if (const conversion* c = conversion_writing(t[3]); c && closes_at(4, n - 1)) {
        typed_use use{c,     is(t[0], "LSET") ? typed_use::whole : typed_use::right,
                      {},    0,
                      {},    crlf(t, 5, n - 1),
                      s.line};
        u.typed.push_back(use);
        return;
      }
      if (is(t[3], "CHR$") && closes_at(4, n - 1)) {
        u.byte = true;
        return;
      }
      u.text = true;
      (is(t[0], "RSET") ? u.rset : u.lset) = true;
      return;
    }
    // MID$(F, position[, length]) = MKx$(...)
    if (i == 2 && is(t[0], "MID$") && is(t[1], "(") && i + 1 < n && is(t[i + 1], ",")) {
      const std::size_t close = after_close(t, 1, n);
      if (close + 1 < n && is(t[close], "=")) {
        if (const conversion* c = conversion_writing(t[close + 1]);
            c && closes_at(close + 2, n - 1)) {
          const std::size_t position_end = find_comma_or(t, i + 2, close - 1);
          positional(index, c, span{index, i + 2, position_end}, u, crlf(t, close + 3, n - 1));
          return;
        }
      }
      u.text = true;
      return;
    }
    // F moved whole into another string: LSET X = F, MID$(X, n) = F. Neither says what F is.
    if (i + 1 == n && i >= 1 && is(t[i - 1], "=") &&
        (is(t[0], "LSET") || is(t[0], "RSET") || is(t[0], "MID$"))) {
      return;
    }
    // F = ... gives the name a string of its own, away from the record.
    if ((i == 0 || (i == 1 && is(t[0], "LET"))) && i + 1 < n && is(t[i + 1], "=")) return;
    u.text = true;
  }

  static std::size_t find_comma_or(const std::vector<token>& t, std::size_t b, std::size_t e) {
    const auto parts = split_commas(t, b, e);
    // Only commas outside parentheses split, so a position like P(I, J) stays in one piece.
    // Without a comma the result is e.
    return parts[0].second;
  }

  // Whether tokens [b, e) are the number 2573 (&HA0D): CR LF as MKI$ writes it.
  static bool crlf(const std::vector<token>& t, std::size_t b, std::size_t e) {
    // 2573 is 10 * 256 + 13, and MKI$ stores the low byte first, giving 13 then 10. Only a literal
    // counts; a variable holding the same value is an ordinary integer.
    return e == b + 1 && t[b].kind == token_kind::number && t[b].value == 2573;
  }

  // Adds a use at the given MID$ position, or a note when the position cannot be turned into
  // offsets. A loop variable is handled by its loop alone and is never evaluated as an ordinary
  // expression. The read flag is left false, as type_field asks for it only on whole uses.
  void positional(std::size_t index, const conversion* c, const span& position, variable_uses& u,
                  bool is_crlf) {
    const statement& s = p_.statements[index];
    const std::vector<token>& t = s.tokens;
    typed_use use{c, typed_use::positions, {}, 0, {}, is_crlf, s.line};
    // A FOR variable as the position: the loop walks the field in steps of the number's size.
    if (position.end == position.begin + 1 && t[position.begin].kind == token_kind::name) {
      const auto loops = p_.loops.find(p_.key(t[position.begin]));
      if (loops != p_.loops.end()) {
        for (const loop& l : loops->second) {
          const std::optional<double> from = ev_.single(l.from);
          const std::optional<double> step =
              l.step.begin < l.step.end ? ev_.single(l.step) : std::optional<double>(1);
          // The step must equal the number's size, or consecutive passes would overlap or leave
          // holes. FOR I = 1 TO 61 STEP 4 around CVS(MID$(F$, I, 4)) fits and gives loop_start 0
          // and loop_last 60.
          if (!from || !step || !whole_in(*from, 1, max_record_length) ||
              *step != static_cast<double>(c->size)) {
            continue;
          }
          use.where = typed_use::loop;
          use.loop_start = static_cast<std::size_t>(*from) - 1;
          std::optional<double> last;
          // When the limit can take several values, the largest one is used. If no usable value is
          // found, loop_last stays empty and type_field lets the loop run to the end of the field.
          for (const auto& values : ev_.evaluate({l.to}).results) {
            if (values[0] && (!last || *values[0] > *last)) last = values[0];
          }
          if (last && *last >= 1) {
            // Limited before the cast, so a huge limit cannot overflow the conversion to an
            // integer.
            use.loop_last = static_cast<std::size_t>(std::min(*last, max_record_length)) - 1;
          }
          u.typed.push_back(use);
          return;
        }
        u.notes.push_back("line " + std::to_string(s.line) + ": " + c->read + "/" + c->write +
                          " at " + source_text(s, position.begin, position.end) +
                          ", a loop whose steps do not match " + std::to_string(c->size) +
                          "-byte numbers: not taken as fields");
        // The variable has loops but none of them fits. Returning here keeps the position from
        // being evaluated, and the note tells why the number is missing.
        return;
      }
    }
    for (const auto& values : ev_.evaluate({position}).results) {
      if (!values[0] || !whole_in(*values[0], 1, max_record_length)) {
        u.notes.push_back("line " + std::to_string(s.line) + ": the position " +
                          source_text(s, position.begin, position.end) +
                          " could not be worked out; what it holds is not taken as a field");
        // One unusable value discards the whole use, offsets already collected included, since
        // nothing has been pushed to u.typed yet.
        return;
      }
      // BASIC counts string positions from 1. A position that can be 1 or 5 gives offsets 0 and 4,
      // and both are tried as places for the number.
      use.offsets.push_back(static_cast<std::size_t>(*values[0]) - 1);
    }
    if (!use.offsets.empty()) u.typed.push_back(use);
  }

  const program& p_;
  const evaluator& ev_;
  // Keys of the variables in those FIELD statements that found a session.
  std::set<std::string> field_variables_;
};

// ---------------------------------------------------------------------------------------------
// Views

struct item {
  // Counted from the start of the record, except in type_field's sub, where it is relative to the
  // field until the last step adds the field's own offset.
  std::size_t offset;
  std::size_t size;
  std::string type;  // "mbf4", "s20", ...
  std::string name;
  bool dialect = false;  // from CVS, CVD, MKS$ or MKD$
  std::vector<int> lines;
  bool operator<(const item& o) const { return offset < o.offset; }
  // Names are left out on purpose of the comparison: two FIELDs that cut the record alike under
  // different names count as the same layout.
  bool same(const item& o) const { return offset == o.offset && size == o.size && type == o.type; }
  // Both ranges are half-open, so items that merely touch, such as [0, 2) and [2, 6), do not
  // overlap.
  bool overlaps(std::size_t b, std::size_t e) const { return offset < e && b < offset + size; }
};

struct view {
  std::vector<item> items;
  std::vector<std::pair<std::size_t, std::size_t>> claimed;  // byte ranges this view describes
  bool buffer = false;
  std::vector<int> lines;
  std::vector<std::string> records;  // the records it is read or written at
};

struct group {
  std::string file;
  std::vector<file_name> names;
  std::optional<std::size_t> length;
  std::vector<std::vector<std::pair<field_item, std::size_t>>> statements;  // item, its size
  std::vector<int> statement_lines;
  std::vector<std::size_t> statement_indexes;
  std::vector<view> record_views;     // from GET and PUT variables
  std::vector<std::size_t> accesses;  // the GET and PUT statements on the file
  std::vector<int> lines;
  std::vector<std::string> notes;
};

class builder {
 public:
  builder(const program& p, const evaluator& ev, const reader& r) : p_(p), ev_(ev), r_(r) {}

  program_layouts run() {
    std::vector<group> groups;
    std::map<std::pair<std::string, long long>, std::size_t> index;
    auto group_for = [&](const session& s, std::optional<std::size_t> length) -> group& {
      const auto key = std::make_pair(s.file_key, length ? static_cast<long long>(*length) : -1LL);
      const auto found = index.find(key);
      if (found != index.end()) return groups[found->second];
      index.emplace(key, groups.size());
      groups.push_back({s.file, {}, length, {}, {}, {}, {}, {}, {}, {}});
      return groups.back();
    };
    for (const session& s : r_.sessions) {
      if (!s.random) continue;
      const statement& open = p_.statements[s.statement];
      // Every length and size of this file, evaluated together.
      std::vector<span> expressions;
      if (s.length) expressions.push_back(*s.length);
      std::vector<std::vector<field_item>> fields;
      std::vector<std::size_t> field_statements;
      std::vector<std::pair<std::size_t, std::vector<std::pair<field_item, std::size_t>>>> passes;
      std::vector<std::string> pass_notes;
      for (std::size_t f : s.fields) {
        if (auto unrolled = unroll(f, pass_notes)) {
          passes.emplace_back(f, std::move(*unrolled));
          continue;
        }
        field_statements.push_back(f);
        fields.push_back(r_.field_items(f));
        for (const field_item& i : fields.back()) expressions.push_back(i.size);
      }
      const evaluator::outcome values = ev_.evaluate(expressions);
      std::string open_note;
      if (values.too_many) {
        open_note = "line " + std::to_string(open.line) +
                    ": the variables of this OPEN and its FIELDs have too many values to follow";
      }
      for (const auto& result : values.results) {
        std::size_t at = 0;
        std::optional<std::size_t> length = 128;
        std::string length_note;
        if (s.length) {
          const std::optional<double> v = result[at++];
          if (v && !whole_in(*v, 1, max_record_length)) continue;  // no such OPEN can run
          length = v ? std::optional<std::size_t>(static_cast<std::size_t>(*v)) : std::nullopt;
          const std::string text = source_text(open, s.length->begin, s.length->end);
          if (!v) {
            length_note = "line " + std::to_string(open.line) + ": the record length " + text +
                          " could not be worked out";
          } else if (text != number_text(*v) && values.results.size() > 1) {
            length_note = "line " + std::to_string(open.line) + ": " + text + " is " +
                          number_text(*v) + " here, one of the values it takes";
          }
        }
        group& g = group_for(s, length);
        for (file_name& n : file_names(p_, s.name_expression)) {
          if (std::find(g.names.begin(), g.names.end(), n) == g.names.end()) g.names.push_back(n);
        }
        g.lines.push_back(open.line);
        if (!length_note.empty()) g.notes.push_back(length_note);
        if (!open_note.empty()) g.notes.push_back(open_note);
        g.notes.insert(g.notes.end(), pass_notes.begin(), pass_notes.end());
        for (const auto& [f, sized] : passes) {
          g.statements.push_back(sized);
          g.statement_lines.push_back(p_.statements[f].line);
          g.statement_indexes.push_back(f);
        }
        for (std::size_t n = 0; n < fields.size(); ++n) {
          const statement& f = p_.statements[field_statements[n]];
          std::vector<std::pair<field_item, std::size_t>> sized;
          bool resolved = true;
          for (const field_item& i : fields[n]) {
            if (i.variable.empty() && resolved) {
              const std::size_t as_end =
                  split_commas(f.tokens, i.size.end, f.tokens.size())[0].second;
              g.notes.push_back("line " + std::to_string(f.line) + ": FIELD " +
                                source_text(f, i.size.begin, i.size.end) + " AS " +
                                source_text(f, i.size.end + 1, as_end) +
                                ": the variable is an array element, as a loop builds the "
                                "FIELD; could not be resolved");
              resolved = false;
            }
          }
          for (const field_item& i : fields[n]) {
            const std::optional<double> v = result[at++];
            if (!resolved) continue;
            if (!v || !whole_in(*v, 0, max_record_length)) {
              g.notes.push_back("line " + std::to_string(f.line) + ": FIELD size " +
                                source_text(f, i.size.begin, i.size.end) +
                                " could not be worked out; this FIELD is left out");
              resolved = false;
            } else {
              sized.emplace_back(i, static_cast<std::size_t>(*v));
            }
          }
          if (!resolved) continue;
          std::size_t total = 0;
          for (const auto& [i, size] : sized) total += size;
          if (length && total > *length) {
            g.notes.push_back("line " + std::to_string(f.line) + ": FIELD of " +
                              std::to_string(total) + " bytes is longer than the " +
                              std::to_string(*length) + "-byte record; left out");
            continue;
          }
          g.statements.push_back(std::move(sized));
          g.statement_lines.push_back(f.line);
          g.statement_indexes.push_back(field_statements[n]);
        }
        for (const auto& [get, variable] : s.records) add_record_view(g, get, variable);
        g.accesses.insert(g.accesses.end(), s.accesses.begin(), s.accesses.end());
      }
    }

    program_layouts out;
    out.notes = p_.notes;
    out.notes.insert(out.notes.end(), r_.notes.begin(), r_.notes.end());
    for (group& g : groups) finish(g, out);
    return out;
  }

 private:
  // A FIELD inside a FOR loop with constant bounds whose counter it uses, followed through
  // the passes: FOR I=0 TO 15:FIELD 1,I*8 AS D$,8 AS E$(I) places each element after a dummy
  // prefix (the plain variables whose widths change from pass to pass), giving e_0 to e_15;
  // FIELD 1,40 AS A$(X) inside FOR X puts every element at the same place, one per pass, and
  // gives the first pass's fields with a note. Nothing when the FIELD is in no such loop, or a
  // width does not fold in a pass.
  std::optional<std::vector<std::pair<field_item, std::size_t>>> unroll(
      std::size_t f, std::vector<std::string>& notes) const {
    const statement& s = p_.statements[f];
    const std::vector<field_item> items = r_.field_items(f);
    for (const auto& entry : p_.loops) {
      // Named, not bound: clang 14 lets no lambda capture a structured binding.
      const std::string& key = entry.first;
      const std::vector<loop>& loops = entry.second;
      if (loops.size() != 1) continue;
      const loop& l = loops[0];
      const std::size_t start = l.from.statement;
      if (start >= f || f - start > max_loop_reach) continue;
      const bool uses = std::any_of(s.tokens.begin(), s.tokens.end(), [&](const token& t) {
        return t.kind == token_kind::name && p_.key(t) == key;
      });
      if (!uses) continue;
      const std::optional<double> from = ev_.single(l.from);
      const std::optional<double> to = ev_.single(l.to);
      const std::optional<double> step =
          l.step.begin < l.step.end ? ev_.single(l.step) : std::optional<double>(1);
      if (!from || !to || !step || *step == 0) return std::nullopt;
      const double count = std::floor((*to - *from) / *step) + 1;
      if (!(count >= 1 && count <= static_cast<double>(max_passes))) return std::nullopt;
      // Each pass: the absolute place of every item.
      struct placed {
        std::size_t offset, size;
        field_item item;
        bool varies;  // its width changes from pass to pass
      };
      std::vector<std::vector<placed>> all;
      for (double n = 0; n < count; ++n) {
        const double v = *from + n * *step;
        std::vector<placed> pass;
        std::size_t at = 0;
        for (const field_item& i : items) {
          const std::optional<double> w = ev_.single_with(i.size, key, v);
          if (!w || !whole_in(*w, 0, max_record_length)) return std::nullopt;
          // An element is a variable of its own, in each pass.
          field_item named = i;
          if (i.variable.empty()) {
            named.variable = i.name + "(" + number_text(v) + ")";
            named.name += "_" + number_text(v);
          }
          pass.push_back({at, static_cast<std::size_t>(*w), named, false});
          at += static_cast<std::size_t>(*w);
        }
        all.push_back(std::move(pass));
      }
      for (std::size_t k = 0; k < items.size(); ++k) {
        for (const auto& pass : all) all[0][k].varies |= pass[k].size != all[0][k].size;
      }
      // The items that stay, every pass's, by place; dummies (plain, varying) left out.
      std::vector<placed> kept;
      for (const auto& pass : all) {
        for (std::size_t k = 0; k < pass.size(); ++k) {
          if (all[0][k].varies && !items[k].variable.empty()) continue;
          if (pass[k].size > 0) kept.push_back(pass[k]);
        }
      }
      if (kept.empty()) return std::nullopt;
      std::sort(kept.begin(), kept.end(),
                [](const placed& a, const placed& b) { return a.offset < b.offset; });
      bool overlap = false;
      for (std::size_t k = 1; k < kept.size(); ++k) {
        overlap |= kept[k].offset < kept[k - 1].offset + kept[k - 1].size;
      }
      std::vector<std::pair<field_item, std::size_t>> out;
      if (overlap) {
        notes.push_back("line " + std::to_string(s.line) +
                        ": the FIELD puts one element of each array at the same place in each "
                        "pass of its loop; the view has the first pass's");
        for (std::size_t k = 0; k < all[0].size(); ++k) {
          field_item i = all[0][k].item;
          i.name = items[k].name;  // the array's name: the element changes with the pass
          out.emplace_back(i, all[0][k].size);
        }
        return out;
      }
      std::size_t at = 0;
      for (const placed& p : kept) {
        if (p.offset > at) {
          field_item gap = p.item;
          gap.dummy = true;
          out.emplace_back(gap, p.offset - at);
        }
        out.emplace_back(p.item, p.size);
        at = p.offset + p.size;
      }
      return out;
    }
    return std::nullopt;
  }

  // The view a GET or PUT variable gives: its TYPE's members, or the one number it holds.
  void add_record_view(group& g, std::size_t get, const span& variable) {
    const statement& s = p_.statements[get];
    const token& t = s.tokens[variable.begin];
    // An array element such as R(I) is accepted when its parenthesis closes at the end of the
    // argument. Only the type matters here, so the index need not be known.
    const bool element = variable.end > variable.begin + 1 &&
                         is(s.tokens[variable.begin + 1], "(") &&
                         after_close(s.tokens, variable.begin + 1, variable.end) == variable.end;
    // Anything else, R(I).N for example, is reported and gives no view. The first token can be
    // read above because reader::run only records arguments that are not empty.
    if (t.kind != token_kind::name || (variable.end != variable.begin + 1 && !element)) {
      g.notes.push_back("line " + std::to_string(s.line) + ": the record variable " +
                        source_text(s, variable.begin, variable.end) + " is not understood");
      return;
    }
    const std::string k = p_.key(t);
    const std::string name = lower(base_name(t.text));
    view v;
    v.lines.push_back(s.line);
    const auto declared = p_.declared.find(t.text);
    if (k.back() == '@' && declared != p_.declared.end()) {
      const auto type = p_.types.find(declared->second.name);
      if (type == p_.types.end()) {
        g.notes.push_back("line " + std::to_string(s.line) + ": TYPE " +
                          lower(declared->second.name) + " is not in the program");
        return;
      }
      std::size_t offset = 0;
      for (const member& m : type->second) {
        v.items.push_back({offset, m.size, m.type, m.name, false, {s.line}});
        // Members follow one another without padding: sizes 2, 8 and 10 give offsets 0, 2 and 10.
        offset += m.size;
      }
    } else if (k.back() == '$') {
      if (declared != p_.declared.end() && declared->second.name == "STRING*") {
        v.items.push_back({0,
                           declared->second.size,
                           "s" + std::to_string(declared->second.size),
                           name,
                           false,
                           {s.line}});
      } else {
        g.notes.push_back("line " + std::to_string(s.line) + ": the record variable " + name +
                          " is a string of no fixed length");
        return;
      }
    } else {
      // A number read directly into a variable gets an IEEE type with dialect false, so render
      // offers no second layout on its account. A suffix other than %, & or # means single
      // precision.
      const char* type = k.back() == '%'   ? "i2"
                         : k.back() == '&' ? "i4"
                         : k.back() == '#' ? "f8"
                                           : "f4";
      const std::size_t size = k.back() == '%' ? 2 : k.back() == '#' ? 8 : 4;
      v.items.push_back({0, size, type, name, false, {s.line}});
    }
    // One range per member, so the bytes after the last member stay open to the other views.
    for (const item& i : v.items) v.claimed.emplace_back(i.offset, i.offset + i.size);
    g.record_views.push_back(std::move(v));
  }

  // The items a field of the record holds, from the uses of its variable. A buffer (a field
  // over the whole record, laid over other fields) gives only what its conversions type.
  std::vector<item> type_field(const std::string& variable, const std::string& name,
                               std::size_t offset, std::size_t size, bool buffer, int line,
                               std::vector<std::string>& notes) const {
    static const variable_uses none;
    const auto found = r_.uses.find(variable);
    const variable_uses& u = found == r_.uses.end() ? none : found->second;
    for (const std::string& n : u.notes) notes.push_back(n);
    std::vector<int> lines = u.lines;
    lines.push_back(line);
    auto whole_field = [&](const std::string& type, bool dialect) {
      return std::vector<item>{{offset, size, type, name, dialect, lines}};
    };
    // Text only ever right-aligned with RSET is marked, so that its padding is known to lead.
    const std::string text_type = u.rset && !u.lset ? "r" : "";
    if (size == 1) {
      return whole_field(u.byte && !u.text ? "u1" : "s1" + text_type, false);
    }
    std::vector<item> sub;  // offsets within the field
    auto add = [&](std::size_t at, const typed_use& use, bool trailer_only,
                   const std::string& what) {
      const conversion& c = *use.conv;
      if (at + c.size > size) return;
      if (trailer_only && at + c.size != size) {
        notes.push_back("line " + std::to_string(use.line) + ": " + what + " puts " +
                        (c.size == 8 ? "an " : "a ") + std::to_string(c.size) +
                        "-byte number at byte " + std::to_string(at + 1) + " of " + name +
                        ", which is also used as text: taken as text");
        return;
      }
      for (const item& i : sub) {
        if (i.overlaps(at, at + c.size)) return;
      }
      sub.push_back({at,
                     c.size,
                     c.type,
                     use.crlf ? "crlf" : name + "_" + std::to_string(at + 1),
                     c.dialect,
                     {use.line, line}});
    };
    const typed_use* whole = nullptr;
    for (const typed_use& use : u.typed) {
      if (use.where == typed_use::whole && !whole) whole = &use;
    }
    if (whole) {
      const conversion& c = *whole->conv;
      for (const typed_use& use : u.typed) {
        if (use.where == typed_use::whole && use.conv->size == size && use.conv != whole->conv) {
          notes.push_back(name + " is read or written both with " + c.read + "/" + c.write +
                          " and with " + use.conv->read + "/" + use.conv->write + "; taken as " +
                          c.type);
          break;
        }
      }
      // A field that is used as text and only ever written with MKx$ (LSET Q$=MKI$(0) to
      // clear it) is text; one that is read with CVx is the number.
      const bool read = std::any_of(u.typed.begin(), u.typed.end(), [&](const typed_use& t) {
        return t.where == typed_use::whole && t.read;
      });
      if (c.size == size && u.text && !read && !buffer) {
        notes.push_back("line " + std::to_string(whole->line) + ": " + name + " is written with " +
                        c.write + " but never read with " + c.read +
                        ", and is used as text: taken as text");
        return whole_field("s" + std::to_string(size), false);
      }
      if (c.size == size) return whole_field(c.type, c.dialect);
      if (c.size > size) {
        notes.push_back("line " + std::to_string(whole->line) + ": " + c.read + "/" + c.write +
                        " handle " + std::to_string(c.size) + " bytes, but " + name + " has " +
                        std::to_string(size) + ": taken as text");
      } else if (u.text && !buffer) {
        notes.push_back("line " + std::to_string(whole->line) + ": " + c.read + "/" + c.write +
                        " use the first " + std::to_string(c.size) + " of the " +
                        std::to_string(size) + " bytes of " + name +
                        ", which is also used as text: taken as text");
      } else {
        add(0, *whole, false, {});
      }
    }
    const bool text = u.text && !buffer;
    for (const typed_use& use : u.typed) {
      const std::string what = std::string(use.where == typed_use::right ? "RSET with " : "") +
                               (use.where == typed_use::positions ? "MID$ with " : "") +
                               use.conv->write;
      if (use.where == typed_use::right) {
        if (use.conv->size <= size) add(size - use.conv->size, use, false, what);
      } else if (use.where == typed_use::positions) {
        for (std::size_t at : use.offsets) add(at, use, text, what);
      } else if (use.where == typed_use::loop) {
        const std::size_t last = use.loop_last ? std::min(*use.loop_last, size - 1) : size - 1;
        // A loop that walks the whole field makes it a row of numbers; part of a text field
        // is only noted.
        const bool covers = use.loop_start == 0 && last + use.conv->size >= size;
        for (std::size_t at = use.loop_start; at <= last; at += use.conv->size) {
          add(at, use, text && !covers, what);
          if (text && !covers) break;
        }
      }
    }
    std::sort(sub.begin(), sub.end());
    if (sub.size() == 1 && sub[0].offset == 0 && sub[0].name != "crlf" && !text) {
      sub[0].name = name;
    }
    if (sub.empty() && !buffer) return whole_field("s" + std::to_string(size) + text_type, false);
    // What the numbers leave of the field: text, or bytes no use explains.
    std::vector<item> out;
    std::size_t at = 0;
    bool named = false;
    auto gap = [&](std::size_t to) {
      if (to > at && text) {
        out.push_back({offset + at, to - at, "s" + std::to_string(to - at),
                       named ? name + "_" + std::to_string(at + 1) : name, false, lines});
        named = true;
      }
      at = to;
    };
    for (item& i : sub) {
      gap(i.offset);
      i.offset += offset;
      at += i.size;
      out.push_back(std::move(i));
    }
    gap(size);
    return out;
  }

  void finish(group& g, program_layouts& out) const {
    std::vector<view> views;
    const std::size_t length = g.length.value_or(0);
    // Which statements are a single field over the whole record, and whether any is not.
    auto whole_record = [&](const std::vector<std::pair<field_item, std::size_t>>& s) {
      return g.length && s.size() == 1 && s[0].second == length;
    };
    const bool mixed = std::any_of(g.statements.begin(), g.statements.end(),
                                   [&](const auto& s) { return !whole_record(s); });
    for (std::size_t n = 0; n < g.statements.size(); ++n) {
      auto items = g.statements[n];
      // A name given twice in one FIELD leaves only its last place to the variable: the earlier
      // one skips bytes.
      for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
          if (items[j].first.variable == items[i].first.variable) items[i].first.dummy = true;
        }
      }
      view v;
      v.buffer = mixed && whole_record(items);
      v.lines.push_back(g.statement_lines[n]);
      v.records = records_after(g.statement_indexes[n], g.accesses);
      std::size_t offset = 0;
      for (const auto& [f, size] : items) {
        if (!f.dummy && size > 0) {
          for (item& i : type_field(f.variable, f.name, offset, size, v.buffer,
                                    g.statement_lines[n], g.notes)) {
            v.items.push_back(std::move(i));
          }
          v.claimed.emplace_back(offset, offset + size);
        }
        offset += size;
      }
      if (v.buffer) v.claimed = {{0, length}};
      views.push_back(std::move(v));
    }
    for (view& v : g.record_views) views.push_back(v);

    // Each view, completed by what the others say of the bytes it leaves open; buffers last.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (!views[i].buffer) order.push_back(i);
    }
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (views[i].buffer) order.push_back(i);
    }
    std::vector<view> combined;
    for (std::size_t i = 0; i < views.size(); ++i) {
      view c = views[i];
      for (std::size_t j : order) {
        if (j == i) continue;
        for (const item& candidate : views[j].items) {
          const bool in_claimed = std::any_of(c.claimed.begin(), c.claimed.end(), [&](auto r) {
            return candidate.overlaps(r.first, r.second);
          });
          const bool clash = std::any_of(c.items.begin(), c.items.end(), [&](const item& e) {
            return e.overlaps(candidate.offset, candidate.offset + candidate.size);
          });
          if (in_claimed || clash) continue;
          c.items.push_back(candidate);
          for (int l : views[j].lines) c.lines.push_back(l);
        }
      }
      std::sort(c.items.begin(), c.items.end());
      combined.push_back(std::move(c));
    }
    // Views the same as, or contained in, another are not printed.
    auto contains = [](const view& big, const view& small) {
      return std::all_of(small.items.begin(), small.items.end(), [&](const item& s) {
        return std::any_of(big.items.begin(), big.items.end(),
                           [&](const item& b) { return b.same(s); });
      });
    };
    std::vector<bool> dropped(combined.size(), false);
    for (std::size_t i = 0; i < combined.size(); ++i) {
      if (combined[i].items.empty()) dropped[i] = true;
      for (std::size_t j = 0; j < combined.size() && !dropped[i]; ++j) {
        if (j == i || dropped[j] || !contains(combined[j], combined[i])) continue;
        // Of two equal views, the first stays.
        if (!contains(combined[i], combined[j]) || j < i) dropped[i] = true;
      }
    }
    bool any = false;
    for (std::size_t i = 0; i < combined.size(); ++i) {
      if (dropped[i]) continue;
      const std::size_t end = combined[i].items.back().offset + combined[i].items.back().size;
      if (g.length && end > *g.length) {
        g.notes.push_back("line " + std::to_string(combined[i].lines.front()) + ": the record " +
                          "variable has " + std::to_string(end) + " bytes, more than the " +
                          std::to_string(*g.length) + "-byte record; left out");
        continue;
      }
      any = true;
      out.views.push_back(render(g, combined[i]));
    }
    // A file that gave no view still keeps what could not be resolved about it, or says why.
    if (!any) out.notes.insert(out.notes.end(), g.notes.begin(), g.notes.end());
    if (!any && g.notes.empty() && g.statements.empty() && g.record_views.empty()) {
      out.notes.push_back("line " + std::to_string(g.lines.front()) + ": " + g.file +
                          " is opened for random access, but no FIELD, nor GET or PUT of a "
                          "variable, says what its records hold: no view");
    }
  }

  // The records the GET and PUT statements among accesses that control reaches from the FIELD
  // at statement index, before another FIELD, OPEN or CLOSE of its number, move: "1", "from
  // 2" (a loop counter plus one), "next" (no number), or "by" the expression that chooses it.
  std::vector<std::string> records_after(std::size_t index,
                                         const std::vector<std::size_t>& accesses) const {
    std::vector<std::string> out;
    const std::vector<token>& field = p_.statements[index].tokens;
    const auto parts = split_commas(field, 1, field.size());
    std::size_t nb = parts[0].first;
    if (nb < parts[0].second && is(field[nb], "#")) ++nb;
    const std::string number = spelling(p_, field, nb, parts[0].second);
    std::vector<bool> seen(p_.statements.size(), false);
    std::vector<std::size_t> stack(p_.next[index].begin(), p_.next[index].end());
    std::size_t visits = 0;
    while (!stack.empty() && visits < max_walk * 100) {
      const std::size_t j = stack.back();
      stack.pop_back();
      if (seen[j]) continue;
      seen[j] = true;
      ++visits;
      const std::vector<token>& t = p_.statements[j].tokens;
      if (std::find(accesses.begin(), accesses.end(), j) != accesses.end()) {
        const std::string r = record_of(j);
        if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
      }
      const auto stop = [&](std::string_view word) {
        if (!is(t[0], word) || t.size() < 2) return false;
        const auto ps = split_commas(t, 1, t.size());
        std::size_t b = word == "OPEN" ? ps.size() > 1 ? ps[1].first : t.size() : ps[0].first;
        const std::size_t e =
            word == "OPEN" ? ps.size() > 1 ? ps[1].second : t.size() : ps[0].second;
        if (b < e && is(t[b], "#")) ++b;
        return spelling(p_, t, b, e) == number;
      };
      if ((j != index && stop("FIELD")) || is(t[0], "CLOSE") || is(t[0], "OPEN")) continue;
      for (std::size_t n : p_.next[j]) {
        if (!seen[n]) stack.push_back(n);
      }
    }
    return out;
  }

  // The record a GET or PUT statement moves, as far as it folds.
  std::string record_of(std::size_t j) const {
    const statement& s = p_.statements[j];
    const auto parts = split_commas(s.tokens, 1, s.tokens.size());
    if (parts.size() < 2 || parts[1].first == parts[1].second) return "next";
    const span e{j, parts[1].first, parts[1].second};
    if (const std::optional<double> v = ev_.single(e)) return number_text(*v);
    // A FOR counter, plus or minus a constant: the records from its first value on.
    const std::vector<token>& t = s.tokens;
    if (t[e.begin].kind == token_kind::name &&
        (e.end == e.begin + 1 ||
         (e.end == e.begin + 3 && (is(t[e.begin + 1], "+") || is(t[e.begin + 1], "-")) &&
          t[e.begin + 2].kind == token_kind::number))) {
      const auto loops = p_.loops.find(p_.key(t[e.begin]));
      if (loops != p_.loops.end() && loops->second.size() == 1) {
        if (const std::optional<double> from = ev_.single(loops->second[0].from)) {
          double first = *from;
          if (e.end == e.begin + 3) {
            first += is(t[e.begin + 1], "+") ? t[e.begin + 2].value : -t[e.begin + 2].value;
          }
          if (whole_in(first, 1, 16777216)) return "from " + number_text(first);
        }
      }
    }
    return "by " + source_text(s, e.begin, e.end);
  }

  record_view render(const group& g, const view& v) const {
    record_view r;
    r.file = g.file;
    for (const file_name& n : g.names) r.names.push_back({n.place, n.name});
    r.records = v.records;
    r.record_length = g.length;
    r.lines = g.lines;
    r.lines.insert(r.lines.end(), v.lines.begin(), v.lines.end());
    for (const item& i : v.items) r.lines.insert(r.lines.end(), i.lines.begin(), i.lines.end());
    std::sort(r.lines.begin(), r.lines.end());
    r.lines.erase(std::unique(r.lines.begin(), r.lines.end()), r.lines.end());
    // The fields in order, gaps as xN up to the record length.
    struct slot {
      std::string name;  // empty for a gap
      std::string type;
      std::string ieee;
    };
    std::vector<slot> slots;
    std::size_t at = 0;
    bool dialect = false;
    for (const item& i : v.items) {
      if (i.offset > at) slots.push_back({{}, "x" + std::to_string(i.offset - at), {}});
      std::string ieee = i.type;
      if (i.dialect) {
        dialect = true;
        ieee = i.type == "mbf4" ? "f4" : "f8";
      }
      slots.push_back({i.name, i.type, ieee});
      at = i.offset + i.size;
    }
    if (g.length && *g.length > at) slots.push_back({{}, "x" + std::to_string(*g.length - at), {}});
    // Names unique, and clear of the fK names the layout gives unnamed fields.
    std::set<std::string> taken;
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (slots[k].name.empty()) taken.insert("f" + std::to_string(k + 1));
    }
    for (slot& s : slots) {
      if (s.name.empty()) continue;
      std::string name = s.name;
      for (int n = 2; taken.count(name); ++n) name = s.name + "_" + std::to_string(n);
      taken.insert(name);
      s.name = name;
    }
    for (const slot& s : slots) {
      if (!r.layout.empty()) r.layout += ',';
      r.layout += s.name.empty() ? s.type : s.name + ":" + s.type;
      if (dialect) {
        if (!r.ieee_layout.empty()) r.ieee_layout += ',';
        r.ieee_layout +=
            s.name.empty() ? s.type : s.name + ":" + (s.ieee.empty() ? s.type : s.ieee);
      }
    }
    std::set<std::string> seen;
    for (const std::string& n : g.notes) {
      if (seen.insert(n).second) r.notes.push_back(n);
    }
    if (dialect && p_.qb4_line != 0) {
      r.notes.push_back("line " + std::to_string(p_.qb4_line) + ": " + p_.qb4_word +
                        " is QuickBASIC 4 or later, where CVS and CVD read IEEE numbers unless "
                        "the program was built for MBF; then the layout is " +
                        r.ieee_layout);
    } else if (dialect && p_.unnumbered) {
      r.notes.push_back(
          "the program has no line numbers, so it is for QuickBASIC, where CVS "
          "and CVD read IEEE numbers from version 4 on unless the program was "
          "built for MBF; then the layout is " +
          r.ieee_layout);
    } else {
      r.ieee_layout.clear();
    }
    return r;
  }

  const program& p_;
  const evaluator& ev_;
  const reader& r_;
};

}  // namespace

program_layouts find_layouts(const std::vector<program_line>& lines,
                             const include_reader& includes) {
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
