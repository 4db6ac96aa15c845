/*
 * Works out how a program uses its FIELD variables: as packed numbers, single bytes or text.
 * find_uses picks the known field variables out of a statement and passes their token positions to
 * classify, which matches the surrounding tokens against fixed shapes. When the shape holds a MID$
 * position, positional turns that into byte offsets or a loop over the field. Findings gather in
 * the reader's uses map under the variable's key, so field_variables_ and the program's loops must
 * be filled before find_uses runs.
 */
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "layout_reader.hpp"

namespace msbin::basic::detail {
namespace {

// A row pairs the function that reads a number from a string with the one that writes it, so
// either name leads to the same entry and byte size. The lookups below return pointers into this
// table.
constexpr conversion conversions[] = {
    {"CVI", "MKI$", "i2", 2, false},         {"CVL", "MKL$", "i4", 4, false},
    {"CVS", "MKS$", "mbf4", 4, true},        {"CVD", "MKD$", "mbf8", 8, true},
    {"CVSMBF", "MKSMBF$", "mbf4", 4, false}, {"CVDMBF", "MKDMBF$", "mbf8", 8, false},
};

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

}  // namespace

// The first token is read unconditionally, so the statement must have at least one.
void reader::find_uses(std::size_t index) {
  const statement& s = p_.statements[index];
  const std::vector<token>& t = s.tokens;
  const bool field = is(t[0], "FIELD");
  // Dimensions say nothing of what an array's elements hold.
  const bool dimensions = is(t[0], "DIM") || is(t[0], "ERASE");
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != token_kind::name) continue;
    const bool element = i + 1 < t.size() && is(t[i + 1], "(");
    if (element && dimensions) continue;
    // The added parenthesis keeps the array A$( apart from the plain variable A$, which BASIC
    // treats as two variables.
    const std::string k = p_.key(t[i]) + (element ? "(" : "");
    if (!field_variables_.count(k)) continue;
    // A name after AS is being defined, not used; a name in the width before AS is still
    // classified.
    if (field && i > 0 && is(t[i - 1], "AS")) continue;
    variable_uses& u = uses[k];
    u.used = true;
    const std::size_t before = u.typed.size();
    const bool was_byte = u.byte;
    classify(index, i, element ? after_close(t, i + 1, t.size()) : i + 1, u);
    // A line is noted only when classify added a typed use or set byte for the first time, so text
    // uses and a repeated ASC add none.
    if (u.typed.size() != before || u.byte != was_byte) u.lines.push_back(s.line);
  }
}

// Shapes are tried in order and the first that fits returns. Here i is the name's token and after
// is the token just past the whole reference, subscripts included.
void reader::classify(std::size_t index, std::size_t i, std::size_t after, variable_uses& u) {
  const statement& s = p_.statements[index];
  const std::vector<token>& t = s.tokens;
  const std::size_t n = t.size();
  // True when the parenthesis at open is matched by the one at close, so that one call fills the
  // rest of the statement. MKI$(A)+MKI$(B) fails, as its first parenthesis closes early.
  auto closes_at = [&](std::size_t open, std::size_t close) {
    return open < n && is(t[open], "(") && after_close(t, open, n) == close + 1;
  };
  // CVx(F)
  if (i >= 2 && is(t[i - 1], "(") && after < n && is(t[after], ")")) {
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
  if (i >= 4 && is(t[i - 1], "(") && is(t[i - 2], "MID$") && is(t[i - 3], "(") && after < n &&
      is(t[after], ",")) {
    if (const conversion* c = conversion_reading(t[i - 4])) {
      // close is one past MID$'s own closing parenthesis, so close - 1 bounds its arguments. For
      // CVI(MID$(F$,3,2)) the position span holds just the 3.
      const std::size_t close = after_close(t, i - 1, n);
      const std::size_t position_end = find_comma_or(t, after + 1, close - 1);
      positional(index, c, span{index, after + 1, position_end}, u, false);
      return;
    }
  }
  const bool assigns =
      i == 1 && after + 1 < n && (is(t[0], "LSET") || is(t[0], "RSET")) && is(t[after], "=");
  // LSET F = MKx$(...), RSET F = MKx$(...), LSET F = CHR$(...)
  if (assigns) {
    if (const conversion* c = conversion_writing(t[after + 1]); c && closes_at(after + 2, n - 1)) {
      typed_use use{c,     is(t[0], "LSET") ? typed_use::whole : typed_use::right,
                    {},    0,
                    {},    crlf(t, after + 3, n - 1),
                    s.line};
      u.typed.push_back(use);
      return;
    }
    if (is(t[after + 1], "CHR$") && closes_at(after + 2, n - 1)) {
      u.byte = true;
      return;
    }
    u.text = true;
    (is(t[0], "RSET") ? u.rset : u.lset) = true;
    return;
  }
  // MID$(F, position[, length]) = MKx$(...)
  if (i == 2 && is(t[0], "MID$") && is(t[1], "(") && after < n && is(t[after], ",")) {
    const std::size_t close = after_close(t, 1, n);
    if (close + 1 < n && is(t[close], "=")) {
      if (const conversion* c = conversion_writing(t[close + 1]);
          c && closes_at(close + 2, n - 1)) {
        const std::size_t position_end = find_comma_or(t, after + 1, close - 1);
        positional(index, c, span{index, after + 1, position_end}, u, crlf(t, close + 3, n - 1));
        return;
      }
    }
    u.text = true;
    return;
  }
  // F moved whole into another string: LSET X = F, MID$(X, n) = F. Neither says what F is.
  if (after == n && i >= 1 && is(t[i - 1], "=") &&
      (is(t[0], "LSET") || is(t[0], "RSET") || is(t[0], "MID$"))) {
    return;
  }
  // F = ... gives the name a string of its own, away from the record.
  if ((i == 0 || (i == 1 && is(t[0], "LET"))) && after < n && is(t[after], "=")) return;
  // Whatever fits no shape above counts as text, PRINT F$ for example.
  u.text = true;
}

std::size_t reader::find_comma_or(const std::vector<token>& t, std::size_t b, std::size_t e) {
  // The first part is taken unchecked, so split_commas has to return at least one; without a comma
  // that part ends at e.
  const auto parts = split_commas(t, b, e);
  return parts[0].second;
}

bool reader::crlf(const std::vector<token>& t, std::size_t b, std::size_t e) {
  // 2573 is 10 * 256 + 13, which MKI$ stores low byte first as 13, 10: a carriage return and a
  // line feed.
  return e == b + 1 && t[b].kind == token_kind::number && t[b].value == 2573;
}

// BASIC positions count from 1 and the recorded offsets from 0. A use given up here is not marked
// as text either, because classify returns straight after the call.
void reader::positional(std::size_t index, const conversion* c, const span& position,
                        variable_uses& u, bool is_crlf) {
  const statement& s = p_.statements[index];
  const std::vector<token>& t = s.tokens;
  typed_use use{c, typed_use::positions, {}, 0, {}, is_crlf, s.line};
  // A FOR variable as the position: the loop walks the field in steps of the number's size.
  if (position.end == position.begin + 1 && t[position.begin].kind == token_kind::name) {
    const std::string key = p_.key(t[position.begin]);
    const auto loops = p_.loops.find(key);
    if (loops != p_.loops.end()) {
      // The loop the use is in first, then any other over the counter.
      std::vector<const loop*> order;
      if (const loop* in = containing_loop(p_, key, index, max_walk)) order.push_back(in);
      for (const loop& l : loops->second) {
        // The address comparison keeps the containing loop from being tried twice.
        if (order.empty() || order[0] != &l) order.push_back(&l);
      }
      for (const loop* each : order) {
        const loop& l = *each;
        const std::optional<double> from = ev_.single(l.from);
        const std::optional<double> step =
            l.step.begin < l.step.end ? ev_.single(l.step) : std::optional<double>(1);
        // The step must equal the number's size exactly, or the numbers would overlap or leave
        // gaps. A loop without STEP counts by 1, and one that runs downwards never matches.
        if (!from || !step || !whole_in(*from, 1, max_record_length) ||
            *step != static_cast<double>(c->size)) {
          continue;
        }
        use.where = typed_use::loop;
        use.loop_start = static_cast<std::size_t>(*from) - 1;
        std::optional<double> last;
        for (const auto& values : ev_.evaluate({l.to}).results) {
          if (values[0] && (!last || *values[0] > *last)) last = values[0];
        }
        if (last && *last >= 1) {
          use.loop_last = static_cast<std::size_t>(std::min(*last, max_record_length)) - 1;
        }
        u.typed.push_back(use);
        return;
      }
      // Once the counter has loops but none fits, the position is not evaluated as an ordinary
      // expression below.
      u.notes.push_back("line " + std::to_string(s.line) + ": " + c->read + "/" + c->write +
                        " at " + source_text(s, position.begin, position.end) +
                        ", a loop whose steps do not match " + std::to_string(c->size) +
                        "-byte numbers: not taken as fields");
      return;
    }
  }
  for (const auto& values : ev_.evaluate({position}).results) {
    if (!values[0] || !whole_in(*values[0], 1, max_record_length)) {
      u.notes.push_back("line " + std::to_string(s.line) + ": the position " +
                        source_text(s, position.begin, position.end) +
                        " could not be worked out; what it holds is not taken as a field");
      // One unknown or out-of-range value discards the offsets already collected, since use is
      // added to the findings only after the whole list passes.
      return;
    }
    use.offsets.push_back(static_cast<std::size_t>(*values[0]) - 1);
  }
  if (!use.offsets.empty()) u.typed.push_back(use);
}

}  // namespace msbin::basic::detail
