// Constant folding: the values numeric expressions of a program can have.
#ifndef MSBIN_BASIC_FOLDING_HPP
#define MSBIN_BASIC_FOLDING_HPP

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "program.hpp"

namespace msbin::basic::detail {

// Values of numeric expressions. A variable stands for each of its assignments in turn; the
// expressions of one question are evaluated together under each combination, so that values
// that come from one assignment stay paired.
class evaluator {
 public:
  explicit evaluator(const program& p) : p_(p) {}

  struct outcome {
    std::vector<std::vector<std::optional<double>>> results;  // distinct, one per combination
    bool too_many = false;
  };

  outcome evaluate(const std::vector<span>& expressions) const;

  // The single value of an expression, when it has exactly one.
  std::optional<double> single(const span& e) const;

  // The single value of an expression with the variable key taken to hold value, as in one
  // pass of a FOR loop over it.
  std::optional<double> single_with(const span& e, const std::string& key, double value) const;

 private:
  // The assignments of a variable that may give it its value at statement site: the last
  // before it, and those under IF before that, as long as nothing jumps in between; else all
  // of them, those with the same text counted once.
  const std::vector<const definition*>& choices(const std::string& variable,
                                                std::size_t site) const;

  // The name a variable's choice goes by: one per distinct set of assignments, so that uses
  // that see the same assignments take the same one.
  static std::string choice_key(const std::string& variable,
                                const std::vector<const definition*>& c);

  void reach(const span& e, std::vector<std::string>& variables, std::set<std::string>& seen,
             int depth) const;

  std::optional<double> value(const span& e, const std::map<std::string, std::size_t>& env,
                              std::set<std::string>& active, int depth) const;

  std::optional<double> variable(const std::string& k, std::size_t site,
                                 const std::map<std::string, std::size_t>& env,
                                 std::set<std::string>& active, int depth) const;

  // The size of what a variable holds, for LEN(variable).
  std::optional<double> size_of(const token& t) const;

  struct parser;

  const program& p_;
  mutable std::map<std::string, std::size_t> counts_;  // choices of each choice key
  mutable std::map<std::pair<std::string, std::size_t>, std::vector<const definition*>> choices_;
  mutable std::map<std::string, std::optional<double>> memo_;    // in the current combination
  mutable std::optional<std::pair<std::string, double>> bound_;  // of single_with
};

}  // namespace msbin::basic::detail

#endif  // MSBIN_BASIC_FOLDING_HPP
