/*
 * Pairs each OPEN with the FIELD, GET and PUT statements that work on its file. A first pass over
 * the statements collects the OPENs and sets the others aside with the key of their file number; a
 * walk along the jumps from each OPEN then finds which of them it reaches. The field variables are
 * gathered as the statements are handed out, and only then are the uses of those variables read,
 * since a use can stand before its FIELD in the program.
 */
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layout_reader.hpp"

namespace msbin::basic::detail {

// Used as a key for file names and for file numbers that do not fold, so two expressions match
// when their tokens do, whatever their spacing. A name before a parenthesis keeps its text instead
// of its key.
std::string spelling(const program& p, const std::vector<token>& t, std::size_t b, std::size_t e) {
  std::string out;
  for (std::size_t i = b; i < e; ++i) {
    if (!out.empty()) out += ' ';
    if (t[i].kind == token_kind::string) {
      out += '"' + t[i].text + '"';
    } else if (t[i].kind == token_kind::name && (i + 1 == e || !is(t[i + 1], "("))) {
      out += p.key(t[i]);
    } else {
      out += t[i].text;
    }
  }
  return out;
}

void reader::run() {
  std::map<std::string, std::vector<std::size_t>> by_number;  // session indexes, in order
  std::vector<std::pair<std::size_t, std::string>> pending;   // FIELD/GET/PUT, number key
  for (std::size_t index = 0; index < p_.statements.size(); ++index) {
    const std::vector<token>& t = p_.statements[index].tokens;
    if (is(t[0], "OPEN")) {
      if (std::optional<session> s = open(index)) {
        // Pushed before the session itself, so the size is the index it is about to get.
        by_number[s->number_key].push_back(sessions.size());
        sessions.push_back(std::move(*s));
      }
    } else if ((is(t[0], "FIELD") || is(t[0], "GET") || is(t[0], "PUT")) && t.size() > 1) {
      const auto parts = split_commas(t, 1, t.size());
      std::size_t b = parts[0].first;
      // The # is optional, so GET #1 and GET 1 must come to the same key.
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
        // Only a FIELD is noted here; a GET or PUT without an OPEN is passed over. A folded number
        // brings its own # in the key.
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
      // The list is in program order, so the last one to pass the test is the nearest before. With
      // OPENs at statements 3, 10 and 20, a statement at 15 gets the one at 10, and a statement at
      // 2 keeps the one at 3.
      for (std::size_t s : found->second) {
        if (sessions[s].statement < index) chosen.back() = s;
      }
    }
    const std::vector<token>& t = p_.statements[index].tokens;
    // A statement reached from several OPENs, as in a shared subroutine, belongs to each of their
    // sessions.
    for (std::size_t c : chosen) {
      if (!is(t[0], "FIELD")) sessions[c].accesses.push_back(index);
      if (is(t[0], "FIELD")) {
        sessions[c].fields.push_back(index);
        for (const field_item& f : field_items(index)) {
          if (!f.variable.empty()) field_variables_.insert(f.variable);
          if (!f.array.empty()) field_variables_.insert(f.array);
        }
      } else {
        const auto parts = split_commas(t, 1, t.size());
        // The third argument is the variable, as in GET #1,5,R. Without it the statement still
        // counts as an access, but gives no record view.
        if (parts.size() >= 3 && parts[2].first < parts[2].second) {
          sessions[c].records.emplace_back(index, span{index, parts[2].first, parts[2].second});
        }
      }
    }
  }
  for (std::size_t index = 0; index < p_.statements.size(); ++index) find_uses(index);
}

std::vector<field_item> reader::field_items(std::size_t index) const {
  const std::vector<token>& t = p_.statements[index].tokens;
  std::vector<field_item> items;
  const auto parts = split_commas(t, 1, t.size());
  // Part 0 is the file number, so the fields start at 1.
  for (std::size_t n = 1; n < parts.size(); ++n) {
    const auto [b, e] = parts[n];
    const std::size_t as = find_word(t, b, e, "AS");
    field_item f{{index, b, as}, {}, {}, {}};
    if (as + 1 < e && t[as + 1].kind == token_kind::name) {
      f.name = lower(base_name(t[as + 1].text));
      // In 8 AS E$(I) the variable stays empty and the array gets its key with "(" added, which
      // keeps the array E$ apart from a plain E$.
      if (as + 2 == e) {
        f.variable = p_.key(t[as + 1]);
      } else if (is(t[as + 2], "(") && after_close(t, as + 2, e) == e) {
        f.array = p_.key(t[as + 1]) + "(";
      }
    }
    // An item that is not understood is pushed too, with an empty variable, so that builder::run
    // gives up the FIELD rather than shift the fields after it.
    items.push_back(std::move(f));
  }
  return items;
}

// Walks depth first from each OPEN in turn. The session indexes listed for a statement rise and do
// not repeat, as each walk visits a statement once.
std::map<std::size_t, std::vector<std::size_t>> reader::follow(
    const std::vector<std::pair<std::size_t, std::string>>& pending) {
  std::map<std::size_t, std::vector<std::size_t>> out;
  // The maps point at strings held by pending and sessions, so neither may change during the
  // walks.
  std::map<std::size_t, const std::string*> wanted;
  for (const auto& [index, number] : pending) wanted.emplace(index, &number);
  std::map<std::size_t, const std::string*> opens;
  for (const session& s : sessions) opens.emplace(s.statement, &s.number_key);
  std::size_t visits = 0;
  for (std::size_t k = 0; k < sessions.size(); ++k) {
    const std::string& number = sessions[k].number_key;
    std::vector<bool> seen(p_.statements.size(), false);
    // The walk starts at what follows the OPEN. If it comes back to the OPEN itself in a loop, it
    // ends there like at any other OPEN of that number.
    std::vector<std::size_t> stack(p_.next[sessions[k].statement].begin(),
                                   p_.next[sessions[k].statement].end());
    while (!stack.empty() && visits < max_visits) {
      const std::size_t j = stack.back();
      stack.pop_back();
      // A statement can be on the stack twice, pushed from two places before its first visit.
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

bool reader::closes(std::size_t j, const std::string& number) const {
  const std::vector<token>& t = p_.statements[j].tokens;
  if (!is(t[0], "CLOSE") && !is(t[0], "RESET")) return false;
  if (t.size() == 1) return true;
  // CLOSE #1,#2 closes each file it lists, and one match is enough.
  for (auto [b, e] : split_commas(t, 1, t.size())) {
    if (b < e && is(t[b], "#")) ++b;
    if (b < e && number_key(j, b, e) == number) return true;
  }
  return false;
}

// A number that folds to 1 gives "#1" whether it is written as 1 or as a variable, so both forms
// meet. An expression that does not fold is compared by its spelling.
std::string reader::number_key(std::size_t index, std::size_t b, std::size_t e) const {
  if (const std::optional<double> n = ev_.single({index, b, e});
      n && whole_in(*n, 1, max_file_number)) {
    // Built by appending: GCC 12 warns falsely on "literal" + std::string at -O3 (-Wrestrict,
    // GCC bug 105651).
    std::string out = "#";
    out += number_text(*n);
    return out;
  }
  return spelling(p_, p_.statements[index].tokens, b, e);
}

std::optional<session> reader::open(std::size_t index) {
  const statement& s = p_.statements[index];
  const std::vector<token>& t = s.tokens;
  session out{index, false, {}, {}, {0, 0, 0}, {}, std::nullopt, {}, {}, {}};
  std::size_t mark = t.size();
  // The first of these words that find_word also stops at ends the file name and shows the form
  // with AS. If there is none, mark stays at the end and the form with commas is read.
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
    // Without FOR, this form opens for random access.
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
    // A mode written as a string tells by its first letter. For one that is an expression, a
    // fourth argument, the record length, is taken as the sign of a random file.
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

}  // namespace msbin::basic::detail
