/*
 * Works out which records of a random file a FIELD statement's layout applies to, as short phrases
 * such as "next", "12", "from 2" or "by" and an expression. A walk along the program's flow from
 * the FIELD gathers the GET and PUT statements it reaches, and each one's record expression is
 * then turned into a phrase. Both halves only read the parsed program, and the walk is bounded, so
 * large programs may yield a partial list.
 */
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout_builder.hpp"

namespace msbin::basic::detail {

std::vector<std::string> builder::records_after(std::size_t index,
                                                const std::vector<std::size_t>& accesses) const {
  std::vector<std::string> out;
  const std::vector<token>& field = p_.statements[index].tokens;
  const auto parts = split_commas(field, 1, field.size());
  std::size_t nb = parts[0].first;
  if (nb < parts[0].second && is(field[nb], "#")) ++nb;
  // The file number is kept as spelled, after any #, so FIELD #1 and FIELD 1 agree.
  const std::string number = spelling(p_, field, nb, parts[0].second);
  std::vector<bool> seen(p_.statements.size(), false);
  // The walk starts at the successors, not at the FIELD itself, which a loop may still reach
  // later; the test on j != index lets it pass through then.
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
      // Phrases are compared, not statements: two GETs that both say "next" give one entry.
      const std::string r = record_of(j);
      if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    }
    const auto stop = [&](std::string_view word) {
      if (!is(t[0], word) || t.size() < 2) return false;
      const auto ps = split_commas(t, 1, t.size());
      std::size_t b = word == "OPEN" ? ps.size() > 1 ? ps[1].first : t.size() : ps[0].first;
      const std::size_t e = word == "OPEN" ? ps.size() > 1 ? ps[1].second : t.size() : ps[0].second;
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

std::string builder::record_of(std::size_t j) const {
  const statement& s = p_.statements[j];
  const auto parts = split_commas(s.tokens, 1, s.tokens.size());
  if (parts.size() < 2 || parts[1].first == parts[1].second) return "next";
  const span e{j, parts[1].first, parts[1].second};
  if (const std::optional<double> v = ev_.single(e)) return number_text(*v);
  // A FOR counter, plus or minus a constant: the records from the lowest value it takes on
  // (the first, or for a STEP below zero the last).
  const std::vector<token>& t = s.tokens;
  if (t[e.begin].kind == token_kind::name &&
      (e.end == e.begin + 1 ||
       (e.end == e.begin + 3 && (is(t[e.begin + 1], "+") || is(t[e.begin + 1], "-")) &&
        t[e.begin + 2].kind == token_kind::number))) {
    // The loop the GET or PUT is in, else the counter's only loop.
    const std::string key = p_.key(t[e.begin]);
    const loop* in = containing_loop(p_, key, j, max_walk);
    const auto loops = p_.loops.find(key);
    if (!in && loops != p_.loops.end() && loops->second.size() == 1) in = &loops->second[0];
    // A loop without STEP has an empty span and counts up by 1. No loop, or a STEP that has no
    // single value, leaves step empty.
    const std::optional<double> step = !in                             ? std::nullopt
                                       : in->step.begin < in->step.end ? ev_.single(in->step)
                                                                       : std::optional<double>(1);
    if (step && *step != 0) {
      if (const std::optional<double> from = ev_.single(*step > 0 ? in->from : in->to)) {
        double first = *from;
        if (e.end == e.begin + 3) {
          first += is(t[e.begin + 1], "+") ? t[e.begin + 2].value : -t[e.begin + 2].value;
        }
        // FOR I=1 TO 50 with GET #1,I+1 gives 1+1, so "from 2". A start outside these bounds falls
        // through to "by".
        if (whole_in(first, 1, 16777216)) return "from " + number_text(first);
      }
    }
  }
  return "by " + source_text(s, e.begin, e.end);
}

}  // namespace msbin::basic::detail
