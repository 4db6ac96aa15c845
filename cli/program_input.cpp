#include "program_input.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "failure.hpp"

namespace mbf {

const choices<msbin::basic::dialect> dialects{{"gw", msbin::basic::dialect::gw_basic},
                                              {"pcjr", msbin::basic::dialect::pcjr}};

std::vector<msbin::basic::program_line> read_program_or_fail(
    const std::string& name, const std::vector<unsigned char>& bytes,
    msbin::basic::dialect dialect) {
  std::vector<msbin::basic::program_line> lines;
  try {
    lines = msbin::basic::read_program(bytes, dialect);
  } catch (const msbin::basic::program_error& e) {
    throw failure(name + ": " + e.what());
  }
  std::string where;
  std::size_t count = 0;
  for (const msbin::basic::program_line& line : lines) {
    if (!line.pcjr_tokens) continue;
    if (++count <= 3) where += (where.empty() ? "" : ", ") + std::to_string(*line.number);
  }
  if (count > 3) where += " and " + std::to_string(count - 3) + " more";
  if (count > 0) {
    const bool pcjr = dialect == msbin::basic::dialect::pcjr;
    std::fprintf(stderr,
                 "mbf: %s: line%s %s hold%s FE A4 or FE A6, NOISE and TERM of PCjr and Tandy 1000 "
                 "BASIC; %s\n",
                 name.c_str(), count == 1 ? "" : "s", where.c_str(), count == 1 ? "s" : "",
                 pcjr ? "listed as those list them"
                      : "listed as GW-BASIC lists them (--dialect pcjr lists NOISE and TERM)");
  }
  return lines;
}

}  // namespace mbf
