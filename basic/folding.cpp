#include "folding.hpp"

#include <algorithm>
#include <cmath>

namespace msbin::basic::detail {

struct evaluator::parser {
  const evaluator& ev;
  const std::vector<token>& t;
  std::size_t site;
  std::size_t i;
  std::size_t end;
  const std::map<std::string, std::size_t>& env;
  std::set<std::string>& active;
  int depth;
  bool ok = true;

  bool next_is(std::string_view s) const { return i < end && is(t[i], s); }
  std::optional<double> fail() {
    ok = false;
    return std::nullopt;
  }

  std::optional<double> sum() {
    std::optional<double> v = modulo();
    while (ok && (next_is("+") || next_is("-"))) {
      const bool plus = t[i++].text == "+";
      const std::optional<double> r = modulo();
      if (!v || !r) return fail();
      v = plus ? *v + *r : *v - *r;
    }
    return v;
  }
  std::optional<double> modulo() {
    std::optional<double> v = whole_quotient();
    while (ok && next_is("MOD")) {
      ++i;
      const std::optional<double> r = whole_quotient();
      if (!v || !r || std::round(*r) == 0) return fail();
      v = std::fmod(std::round(*v), std::round(*r));
    }
    return v;
  }
  std::optional<double> whole_quotient() {
    std::optional<double> v = product();
    while (ok && next_is("\\")) {
      ++i;
      const std::optional<double> r = product();
      if (!v || !r || std::round(*r) == 0) return fail();
      v = std::trunc(std::round(*v) / std::round(*r));
    }
    return v;
  }
  std::optional<double> product() {
    std::optional<double> v = negation();
    while (ok && (next_is("*") || next_is("/"))) {
      const bool times = t[i++].text == "*";
      const std::optional<double> r = negation();
      if (!v || !r || (!times && *r == 0)) return fail();
      v = times ? *v * *r : *v / *r;
    }
    return v;
  }
  std::optional<double> negation() {
    if (next_is("-")) {
      ++i;
      const std::optional<double> v = negation();
      return v ? std::optional<double>(-*v) : fail();
    }
    if (next_is("+")) {
      ++i;
      return negation();
    }
    return power();
  }
  std::optional<double> power() {
    std::optional<double> v = primary();
    while (ok && next_is("^")) {
      ++i;
      const std::optional<double> r = primary();
      if (!v || !r) return fail();
      v = std::pow(*v, *r);
    }
    return v;
  }
  // The argument of a one-argument function: "(" expression ")".
  std::optional<double> argument() {
    if (!next_is("(")) return fail();
    ++i;
    const std::optional<double> v = sum();
    if (!ok || !next_is(")")) return fail();
    ++i;
    return v;
  }
  std::optional<double> primary() {
    if (i >= end) return fail();
    const token& k = t[i];
    if (k.kind == token_kind::number) {
      ++i;
      return k.value;
    }
    if (is(k, "(")) return argument();
    if (k.kind != token_kind::name) return fail();
    ++i;
    if (k.text == "LEN") {
      if (!next_is("(") || i + 1 >= end) return fail();
      const std::size_t close = after_close(t, i, end);
      const token& a = t[i + 1];
      i = close;
      if (a.kind == token_kind::string && close == i && is(t[close - 1], ")")) {
        return static_cast<double>(a.text.size());
      }
      if (a.kind != token_kind::name) return fail();
      const std::optional<double> s = ev.size_of(a);
      return s ? s : fail();
    }
    if (k.text == "INT" || k.text == "FIX" || k.text == "CINT" || k.text == "CLNG" ||
        k.text == "ABS") {
      const std::optional<double> v = argument();
      if (!v) return fail();
      if (k.text == "INT") return std::floor(*v);
      if (k.text == "FIX") return std::trunc(*v);
      if (k.text == "ABS") return std::fabs(*v);
      return std::nearbyint(*v);
    }
    if (next_is("(")) return fail();  // an array element or a function we do not know
    if (ev.bound_ && ev.p_.key(k) == ev.bound_->first) return ev.bound_->second;
    const std::optional<double> v = ev.variable(ev.p_.key(k), site, env, active, depth);
    return v ? v : fail();
  }
};

evaluator::outcome evaluator::evaluate(const std::vector<span>& expressions) const {
  std::vector<std::string> variables;
  std::set<std::string> seen;
  for (const span& e : expressions) reach(e, variables, seen, 0);
  std::vector<std::size_t> counts;
  std::size_t combinations = 1;
  for (const std::string& v : variables) {
    counts.push_back(std::max<std::size_t>(1, counts_[v]));
    combinations *= counts.back();
    if (combinations > max_combinations) break;
  }
  outcome out;
  if (combinations > max_combinations) {
    out.too_many = true;
    combinations = 1;
    counts.assign(variables.size(), 1);
  }
  std::set<std::vector<std::optional<double>>> distinct;
  std::vector<std::size_t> odometer(variables.size(), 0);
  for (std::size_t n = 0; n < combinations; ++n) {
    std::map<std::string, std::size_t> env;
    for (std::size_t i = 0; i < variables.size(); ++i) env[variables[i]] = odometer[i];
    memo_.clear();
    std::vector<std::optional<double>> values;
    for (const span& e : expressions) {
      std::set<std::string> active;
      values.push_back(out.too_many ? std::nullopt : value(e, env, active, 0));
    }
    if (distinct.insert(values).second) out.results.push_back(values);
    for (std::size_t i = 0; i < odometer.size(); ++i) {
      if (++odometer[i] < counts[i]) break;
      odometer[i] = 0;
    }
  }
  return out;
}

// The single value of an expression, when it has exactly one.

std::optional<double> evaluator::single(const span& e) const {
  const outcome o = evaluate({e});
  if (o.results.size() != 1) return std::nullopt;
  return o.results[0][0];
}

std::optional<double> evaluator::single_with(const span& e, const std::string& key,
                                             double value) const {
  bound_ = {key, value};
  const std::optional<double> v = single(e);
  bound_.reset();
  return v;
}

// The assignments of a variable that may give it its value at statement site: the last
// before it, and those under IF before that, as long as nothing jumps in between; else all
// of them, those with the same text counted once.

const std::vector<const definition*>& evaluator::choices(const std::string& variable,
                                                         std::size_t site) const {
  const auto cached = choices_.find({variable, site});
  if (cached != choices_.end()) return cached->second;
  std::vector<const definition*>& out = choices_[{variable, site}];
  const auto found = p_.definitions.find(variable);
  if (found == p_.definitions.end()) return out;
  std::set<std::string> texts;
  auto take = [&](const definition& d) {
    std::string text(1, d.known ? '=' : '?');
    text += source_text(p_.at(d.value), d.value.begin, d.value.end);
    if (texts.insert(text).second) out.push_back(&d);
  };
  for (std::size_t j = site; j-- > 0 && site - j <= max_walk;) {
    if (p_.flows[j + 1].join || p_.flows[j].ends) break;
    const std::vector<std::string>& a = p_.assigns[j];
    if (std::find(a.begin(), a.end(), variable) == a.end()) continue;
    for (const definition& d : found->second) {
      if (d.value.statement == j) take(d);
    }
    if (!p_.flows[j].conditional) return out;
  }
  for (const definition& d : found->second) take(d);
  return out;
}

// The name a variable's choice goes by: one per distinct set of assignments, so that uses
// that see the same assignments take the same one.

std::string evaluator::choice_key(const std::string& variable,
                                  const std::vector<const definition*>& c) {
  std::string key = variable;
  for (const definition* d : c) {
    key += '|';
    key += std::to_string(d->id);
  }
  return key;
}

void evaluator::reach(const span& e, std::vector<std::string>& variables,
                      std::set<std::string>& seen, int depth) const {
  if (depth > max_depth) return;
  const std::vector<token>& t = p_.at(e).tokens;
  for (std::size_t i = e.begin; i < e.end; ++i) {
    if (t[i].kind != token_kind::name || (i + 1 < e.end && is(t[i + 1], "("))) continue;
    const std::string k = p_.key(t[i]);
    const std::vector<const definition*> c = choices(k, e.statement);
    if (c.empty() || !seen.insert(choice_key(k, c)).second) continue;
    variables.push_back(choice_key(k, c));
    counts_[variables.back()] = c.size();
    for (const definition* d : c) {
      if (d->known) reach(d->value, variables, seen, depth + 1);
    }
  }
}

std::optional<double> evaluator::value(const span& e, const std::map<std::string, std::size_t>& env,
                                       std::set<std::string>& active, int depth) const {
  if (depth > max_depth || e.begin >= e.end) return std::nullopt;
  parser q{*this, p_.at(e).tokens, e.statement, e.begin, e.end, env, active, depth};
  const std::optional<double> v = q.sum();
  if (!q.ok || q.i != q.end || !v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<double> evaluator::variable(const std::string& k, std::size_t site,
                                          const std::map<std::string, std::size_t>& env,
                                          std::set<std::string>& active, int depth) const {
  const std::vector<const definition*>& c = choices(k, site);
  const std::string key = choice_key(k, c);
  const auto chosen = env.find(key);
  if (c.empty() || chosen == env.end() || chosen->second >= c.size()) return std::nullopt;
  // Within one combination a choice has one value: computed once, so that a chain of
  // variables each used several times stays linear.
  if (const auto known = memo_.find(key); known != memo_.end()) return known->second;
  const definition* d = c[chosen->second];
  if (!d->known || !active.insert(key).second) return std::nullopt;
  std::optional<double> v = value(d->value, env, active, depth + 1);
  active.erase(key);
  memo_[key] = v;
  return v;
}

// The size of what a variable holds, for LEN(variable).

std::optional<double> evaluator::size_of(const token& t) const {
  const std::string k = p_.key(t);
  const auto d = p_.declared.find(t.text);
  if (d != p_.declared.end()) {
    if (d->second.name == "STRING*") return static_cast<double>(d->second.size);
    if (const auto s = plain_size(d->second.name)) return static_cast<double>(*s);
    const auto type = p_.types.find(d->second.name);
    if (type == p_.types.end()) return std::nullopt;
    double total = 0;
    for (const member& m : type->second) total += static_cast<double>(m.size);
    return total;
  }
  switch (k.back()) {
    case '%':
      return 2;
    case '&':
    case '!':
      return 4;
    case '#':
      return 8;
    default:
      return std::nullopt;
  }
}

}  // namespace msbin::basic::detail
