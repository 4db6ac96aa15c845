#include "program.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>

namespace msbin::basic::detail {

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string base_name(const std::string& name) {
  return !name.empty() && suffix_char(name.back()) ? name.substr(0, name.size() - 1) : name;
}

// Whether a value is a whole number within [low, high].
bool whole_in(double value, double low, double high) {
  return value >= low && value <= high && std::floor(value) == value;
}

std::string number_text(double value) { return std::to_string(static_cast<long long>(value)); }

// The text of tokens [begin, end) of a statement, as written.
std::string source_text(const statement& s, std::size_t begin, std::size_t end) {
  if (begin >= end) return {};
  return s.source.substr(s.tokens[begin].begin, s.tokens[end - 1].end - s.tokens[begin].begin);
}

// The index after the parenthesis that closes the one at open; end when it is not closed.
std::size_t after_close(const std::vector<token>& t, std::size_t open, std::size_t end) {
  int depth = 0;
  for (std::size_t i = open; i < end; ++i) {
    if (is(t[i], "(")) ++depth;
    if (is(t[i], ")") && --depth == 0) return i + 1;
  }
  return end;
}

// The pieces of [begin, end) between commas outside parentheses.
std::vector<std::pair<std::size_t, std::size_t>> split_commas(const std::vector<token>& t,
                                                              std::size_t begin, std::size_t end) {
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  int depth = 0;
  std::size_t start = begin;
  for (std::size_t i = begin; i < end; ++i) {
    if (is(t[i], "(")) ++depth;
    if (is(t[i], ")")) --depth;
    if (depth == 0 && is(t[i], ",")) {
      parts.emplace_back(start, i);
      start = i + 1;
    }
  }
  parts.emplace_back(start, end);
  return parts;
}

// The first token in [begin, end) outside parentheses that is word, or end.
std::size_t find_word(const std::vector<token>& t, std::size_t begin, std::size_t end,
                      std::string_view word) {
  int depth = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (is(t[i], "(")) ++depth;
    if (is(t[i], ")")) --depth;
    if (depth == 0 && t[i].kind == token_kind::name && t[i].text == word) return i;
  }
  return end;
}

std::optional<std::size_t> plain_size(const std::string& type) {
  if (type == "INTEGER") return 2;
  if (type == "LONG" || type == "SINGLE") return 4;
  if (type == "DOUBLE") return 8;
  return std::nullopt;
}

const loop* containing_loop(const program& p, const std::string& key, std::size_t j,
                            std::size_t reach) {
  const auto found = p.loops.find(key);
  if (found == p.loops.end()) return nullptr;
  const loop* latest = nullptr;
  for (const loop& l : found->second) {
    const std::size_t start = l.from.statement;
    if (start < j && j - start <= reach && (!latest || start > latest->from.statement)) {
      latest = &l;
    }
  }
  if (!latest) return nullptr;
  // The FOR statements opened since, each closed by a NEXT of its own; a NEXT that names the
  // counter, or one more than they need, closes this loop. A NEXT after IF on its line goes
  // back to the FOR only when it runs, and the loop goes on after it.
  std::size_t open = 0;
  for (std::size_t k = latest->from.statement + 1; k < j; ++k) {
    const std::vector<token>& t = p.statements[k].tokens;
    if (is(t[0], "FOR")) ++open;
    if (!is(t[0], "NEXT") || p.flows[k].conditional) continue;
    for (const auto& [b, e] : split_commas(t, 1, t.size())) {
      const bool named = b < e && t[b].kind == token_kind::name;
      if ((named && p.key(t[b]) == key) || open == 0) return nullptr;
      --open;
    }
  }
  return latest;
}

namespace {

// reading holds the names of the files being read, outermost first: a file that includes one of
// them would include itself without end.
std::vector<statement> scan_with_includes(const std::vector<source_line>& lines,
                                          const include_reader& includes,
                                          std::vector<std::string>& reading,
                                          std::vector<std::string>& notes, int& budget) {
  const auto depth = static_cast<int>(reading.size());
  std::vector<statement> out;
  for (statement& s : detail::scan(lines)) {
    const std::string comment = s.comment;
    const int line = s.line;
    out.push_back(std::move(s));
    const std::size_t meta = comment.find("$INCLUDE");
    if (meta == std::string::npos && lower(comment).find("$include") == std::string::npos) {
      continue;
    }
    const std::size_t start = lower(comment).find("$include");
    const std::size_t open = comment.find('\'', start);
    const std::size_t close = open == std::string::npos ? open : comment.find('\'', open + 1);
    if (close == std::string::npos) continue;
    std::string name = comment.substr(open + 1, close - open - 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    const std::string where = "line " + std::to_string(line) + ": $INCLUDE '" + name + "'";
    if (std::find(reading.begin(), reading.end(), lower(name)) != reading.end()) {
      notes.push_back(where + " includes a file that is being read, which would never end; " +
                      "not read again");
      continue;
    }
    if (depth >= max_include_depth || budget <= 0) {
      notes.push_back(where + (budget <= 0 ? " is one include too many" : " nests too deep") +
                      "; not read");
      continue;
    }
    --budget;
    const std::optional<std::string> text = includes ? includes(name) : std::nullopt;
    if (!text) {
      notes.push_back(where + " was not found; its TYPEs and statements are missing");
      continue;
    }
    std::vector<source_line> included = numbered(
        split_text(std::span(reinterpret_cast<const unsigned char*>(text->data()), text->size())));
    // Statements of the included file are quoted by the line of the $INCLUDE.
    for (source_line& l : included) l.number = line;
    reading.push_back(lower(name));
    for (statement& t : scan_with_includes(included, includes, reading, notes, budget)) {
      out.push_back(std::move(t));
    }
    reading.pop_back();
  }
  return out;
}

const char* plain_layout_type(const std::string& type) {
  if (type == "INTEGER") return "i2";
  if (type == "LONG") return "i4";
  if (type == "SINGLE") return "f4";  // TYPE and AS SINGLE exist only where SINGLE is IEEE
  if (type == "DOUBLE") return "f8";
  return nullptr;
}

// Reads "AS INTEGER", "AS STRING * 10" or "AS name" at t[i], the token after AS.
std::optional<declared_type> read_type(const std::vector<token>& t, std::size_t i) {
  if (i >= t.size() || t[i].kind != token_kind::name) return std::nullopt;
  declared_type d{t[i].text};
  if (d.name == "STRING" && i + 2 < t.size() && is(t[i + 1], "*") &&
      t[i + 2].kind == token_kind::number && whole_in(t[i + 2].value, 1, max_record_length)) {
    d.name = "STRING*";
    d.size = static_cast<std::size_t>(t[i + 2].value);
  }
  return d;
}

// The statements control may go to after each one: the next, the lines a jump names, and the
// next line after a statement under IF, which runs only when the condition holds.
void successors(program& p) {
  std::map<int, std::size_t> first_of_line;
  for (std::size_t j = 0; j < p.statements.size(); ++j)
    first_of_line.emplace(p.statements[j].line, j);
  p.next.assign(p.statements.size(), {});
  for (std::size_t j = 0; j < p.statements.size(); ++j) {
    const std::vector<token>& t = p.statements[j].tokens;
    std::vector<std::size_t>& out = p.next[j];
    auto to_line = [&](const token& n) {
      if (n.kind != token_kind::number || !whole_in(n.value, 0, max_line_number)) return;
      const auto found = first_of_line.find(static_cast<int>(n.value));
      if (found != first_of_line.end()) out.push_back(found->second);
    };
    auto next_line = [&] {
      std::size_t k = j + 1;
      while (k < p.statements.size() && p.statements[k].line == p.statements[j].line) ++k;
      if (k < p.statements.size()) out.push_back(k);
    };
    const bool goto_like = is(t[0], "GOTO") || t[0].kind == token_kind::number;
    const bool ends = is(t[0], "RETURN") || is(t[0], "STOP") || is(t[0], "SYSTEM") ||
                      is(t[0], "RESUME") || (is(t[0], "END") && t.size() == 1);
    if (goto_like) to_line(t[is(t[0], "GOTO") && t.size() > 1 ? 1 : 0]);
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      if (is(t[i], "GOSUB") || (i > 0 && is(t[i], "GOTO"))) {
        for (std::size_t k = i + 1;
             k < t.size() && (t[k].kind == token_kind::number || is(t[k], ",")); ++k) {
          to_line(t[k]);
        }
      }
    }
    if (!goto_like && !ends && j + 1 < p.statements.size()) out.push_back(j + 1);
    if (p.flows[j].conditional || is(t[0], "IF")) next_line();
  }
}

// The suffix a DEFINT, DEFLNG, DEFSNG, DEFDBL or DEFSTR statement gives; 0 for other words.
char def_suffix(const std::string& word) {
  if (word == "DEFINT") return '%';
  if (word == "DEFLNG") return '&';
  if (word == "DEFSNG") return '!';
  if (word == "DEFDBL") return '#';
  if (word == "DEFSTR") return '$';
  return 0;
}

// Gives every name the suffix its first letter has where it stands. The interpreter types a
// name by the last DEFxxx statement run before it; in program order that is the last one above
// it, which is how programs use them (a DEFSTR at the top, or before the lines it is for).
void imply_suffixes(program& p) {
  char current[26];
  std::fill(std::begin(current), std::end(current), '!');
  for (statement& s : p.statements) {
    std::vector<token>& t = s.tokens;
    if (const char suffix = t[0].kind == token_kind::name ? def_suffix(t[0].text) : 0) {
      for (const auto& part : split_commas(t, 1, t.size())) {
        const std::size_t b = part.first, e = part.second;
        auto letter_at = [&](std::size_t i) -> int {
          if (i >= e || t[i].kind != token_kind::name || t[i].text.size() != 1) return -1;
          const char c = t[i].text[0];
          return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
        };
        const int low = letter_at(b);
        int high = low;
        if (b + 2 < e && is(t[b + 1], "-")) high = letter_at(b + 2);
        if (low < 0 || high < low) continue;
        for (int c = low; c <= high; ++c) current[c] = suffix;
      }
      continue;
    }
    for (token& n : t) {
      if (n.kind != token_kind::name || n.text.empty()) continue;
      const char first = n.text[0];
      n.implied = first >= 'A' && first <= 'Z' ? current[first - 'A'] : '!';
    }
  }
}

void gather(program& p) {
  imply_suffixes(p);
  std::string in_type;
  auto mark_qb4 = [&](const statement& s, const std::string& word) {
    if (p.qb4_line == 0) {
      p.qb4_line = s.line;
      p.qb4_word = word;
    }
  };
  for (std::size_t index = 0; index < p.statements.size(); ++index) {
    const statement& s = p.statements[index];
    const std::vector<token>& t = s.tokens;
    const std::string& first = t[0].text;
    if (t[0].kind != token_kind::name) continue;
    if (!in_type.empty()) {
      if (first == "END" && t.size() > 1 && is(t[1], "TYPE")) {
        in_type.clear();
      } else if (t.size() >= 3 && is(t[1], "AS")) {
        const std::optional<declared_type> d = read_type(t, 2);
        if (!d) continue;
        std::vector<member>& members = p.types[in_type];
        const std::string name = lower(base_name(first));
        std::size_t bytes = 0;
        for (const member& m : members) bytes += m.size;
        // Nested TYPEs double at each level: past what a record can hold, stop.
        if (bytes > static_cast<std::size_t>(max_record_length) || members.size() >= max_members) {
          continue;
        }
        if (const char* plain = plain_layout_type(d->name)) {
          members.push_back({name, plain, *plain_size(d->name)});
        } else if (d->name == "STRING*") {
          members.push_back({name, "s" + std::to_string(d->size), d->size});
        } else if (const auto inner = p.types.find(d->name);
                   inner != p.types.end() && d->name != in_type) {
          const std::vector<member> nested = inner->second;
          for (const member& m : nested) {
            if (members.size() >= max_members) break;
            members.push_back({name + "." + m.name, m.type, m.size});
          }
        } else {
          p.notes.push_back("line " + std::to_string(s.line) + ": TYPE " + lower(in_type) +
                            ": member " + name + " AS " + d->name + " has no size known here");
        }
      }
      continue;
    }
    if (first == "TYPE" && t.size() == 2 && t[1].kind == token_kind::name) {
      in_type = t[1].text;
      p.types[in_type].clear();  // a TYPE given again replaces the first
      mark_qb4(s, "TYPE");
      continue;
    }
    if (first == "SUB" || first == "FUNCTION" || first == "DECLARE" || first == "CONST") {
      mark_qb4(s, first);
    }
    if (def_suffix(first)) continue;
    if (first == "DIM" || first == "REDIM" || first == "COMMON" || first == "STATIC" ||
        first == "SHARED" || first == "SUB" || first == "FUNCTION" || first == "DECLARE") {
      for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        if (!is(t[i], "AS")) continue;
        std::size_t n = i - 1;
        if (is(t[n], ")")) {
          int depth = 0;
          for (std::size_t j = n + 1; j-- > 0;) {
            if (is(t[j], ")")) ++depth;
            if (is(t[j], "(") && --depth == 0) {
              n = j == 0 ? 0 : j - 1;
              break;
            }
          }
        }
        if (t[n].kind != token_kind::name || n == 0) continue;
        if (const std::optional<declared_type> d = read_type(t, i + 1)) p.declared[t[n].text] = *d;
      }
    }
  }
  // Assignments, once the DEFxxx and AS declarations are known, so that keys are final.
  for (std::size_t index = 0; index < p.statements.size(); ++index) {
    const std::vector<token>& t = p.statements[index].tokens;
    if (t[0].kind != token_kind::name) continue;
    std::size_t start = is(t[0], "LET") ? 1 : 0;
    if (is(t[0], "CONST")) {
      for (auto [b, e] : split_commas(t, 1, t.size())) {
        if (e - b >= 3 && t[b].kind == token_kind::name && is(t[b + 1], "=")) {
          p.definitions[p.key(t[b])].push_back({{index, b + 2, e}, true});
        }
      }
      continue;
    }
    if (is(t[0], "FOR") && t.size() > 3 && t[1].kind == token_kind::name && is(t[2], "=")) {
      const std::size_t to = find_word(t, 3, t.size(), "TO");
      const std::size_t step = find_word(t, to, t.size(), "STEP");
      const std::string k = p.key(t[1]);
      p.definitions[k].push_back({{index, 3, to}, false});
      if (to < t.size()) {
        p.loops[k].push_back({{index, 3, to},
                              {index, to + 1, step},
                              {index, std::min(step + 1, t.size()), t.size()}});
      }
      continue;
    }
    if (is(t[0], "INPUT") || is(t[0], "READ") || is(t[0], "LINE") || is(t[0], "SWAP")) {
      for (std::size_t i = 1; i < t.size(); ++i) {
        if (t[i].kind == token_kind::name && (i + 1 == t.size() || !is(t[i + 1], "("))) {
          p.definitions[p.key(t[i])].push_back({{index, i, i + 1}, false});
        }
      }
      continue;
    }
    if (t.size() > start + 2 && t[start].kind == token_kind::name && is(t[start + 1], "=")) {
      p.definitions[p.key(t[start])].push_back({{index, start + 2, t.size()}, true});
    }
  }
  p.assigns.assign(p.statements.size(), {});
  std::size_t id = 0;
  for (auto& [k, list] : p.definitions) {
    for (definition& d : list) {
      d.id = id++;
      p.assigns[d.value.statement].push_back(k);
    }
  }
  // Lines that GOTO, GOSUB, THEN and the like name are reached by jumps.
  std::set<int> targets;
  for (const statement& s : p.statements) {
    const std::vector<token>& t = s.tokens;
    auto target = [&](const token& n) {
      if (whole_in(n.value, 0, max_line_number)) targets.insert(static_cast<int>(n.value));
    };
    if (t[0].kind == token_kind::number) target(t[0]);
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      if (!(is(t[i], "GOTO") || is(t[i], "GOSUB") || is(t[i], "RESTORE") || is(t[i], "RESUME") ||
            is(t[i], "RUN"))) {
        continue;
      }
      for (std::size_t j = i + 1;
           j < t.size() && (t[j].kind == token_kind::number || is(t[j], ",")); ++j) {
        if (t[j].kind == token_kind::number) target(t[j]);
      }
    }
  }
  p.flows.assign(p.statements.size(), {});
  bool conditional = false;
  for (std::size_t j = 0; j < p.statements.size(); ++j) {
    const std::vector<token>& t = p.statements[j].tokens;
    const bool first = j == 0 || p.statements[j - 1].line != p.statements[j].line;
    if (first) conditional = false;
    flow& f = p.flows[j];
    f.conditional = conditional;
    f.join = (first && targets.count(p.statements[j].line)) || is(t[0], "SUB") ||
             is(t[0], "FUNCTION") ||
             (j > 0 && (is(p.statements[j - 1].tokens[0], "FOR") ||
                        is(p.statements[j - 1].tokens[0], "WHILE") ||
                        is(p.statements[j - 1].tokens[0], "DO")));
    f.ends = !conditional &&
             (is(t[0], "GOTO") || is(t[0], "RETURN") || is(t[0], "STOP") || is(t[0], "SYSTEM") ||
              is(t[0], "RESUME") || (is(t[0], "END") && t.size() == 1));
    if (is(t[0], "IF")) conditional = true;
  }
  successors(p);
}

}  // namespace

namespace {

// FIELD 3,5ASO1$: AS is no keyword, and the interpreter reads it from the letters after the
// width whatever follows them, so a name that starts with AS right after a width is AS and a
// name.
void split_glued_as(statement& s) {
  std::vector<token>& t = s.tokens;
  if (!is(t[0], "FIELD")) return;
  for (std::size_t i = 2; i < t.size(); ++i) {
    const token& before = t[i - 1];
    const bool after_width = before.kind == token_kind::number || is(before, ")") ||
                             (before.kind == token_kind::name && !is(before, "AS"));
    if (t[i].kind != token_kind::name || t[i].text.size() <= 2 ||
        t[i].text.compare(0, 2, "AS") != 0 || !after_width ||
        (i + 1 < t.size() && !is(t[i + 1], ",") && !is(t[i + 1], "("))) {
      continue;
    }
    token name = t[i];
    name.text.erase(0, 2);
    name.begin += 2;
    t[i].text = "AS";
    t[i].end = t[i].begin + 2;
    t.insert(t.begin() + static_cast<std::ptrdiff_t>(i) + 1, name);
  }
}

}  // namespace

program read_program(const std::vector<source_line>& lines, const include_reader& includes) {
  program p;
  int budget = max_includes;
  std::vector<std::string> reading;
  p.statements = scan_with_includes(lines, includes, reading, p.notes, budget);
  for (statement& s : p.statements) split_glued_as(s);
  gather(p);
  p.unnumbered = !lines.empty();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].number != static_cast<int>(i + 1)) p.unnumbered = false;
  }
  return p;
}

}  // namespace msbin::basic::detail
