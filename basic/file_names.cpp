/*
 * Folds the string expression that names a file into the candidate names it can give. values
 * splits the expression at its + signs, follows variables through their assignments by calling
 * itself, and joins the pieces in every combination up to a cap, with a marker byte wherever a
 * part is not known. file_names then cuts the candidates into place and name and drops those whose
 * name still holds the marker.
 */
#include "file_names.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace msbin::basic::detail {
namespace {

// Stands for a part whose value is not known.
constexpr char unknown = '\x01';

// How many expressions one name's folding may look at, assignments followed included.
constexpr int max_work = 2000;

// One folder serves a whole file_names call, so the work count runs across all the recursion.
struct folder {
  const program& p;
  int work = 0;
  std::vector<std::string> active;  // the variables being followed, which stand for unknown
                                    // when they come round again (F$=F$+"X")
};

// The values an expression can have, unknown parts marked; empty when it is no string
// expression the reader understands.
std::vector<std::string> values(folder& f, const span& e) {
  const program& p = f.p;
  // Going over the budget gives an unknown part instead of an error, which bounds programs whose
  // variables fan out through many assignments.
  if (++f.work > max_work || e.begin >= e.end) return {std::string(1, unknown)};
  const std::vector<token>& t = p.at(e).tokens;
  std::vector<std::string> out{""};
  // "B:"+F$+".DAT" gives three ranges. A leading + gives an empty range, which ends up unknown.
  for (const auto& [b, end] : [&] {
         // The parts between + signs outside parentheses.
         std::vector<std::pair<std::size_t, std::size_t>> parts;
         int nesting = 0;
         std::size_t start = e.begin;
         for (std::size_t i = e.begin; i < e.end; ++i) {
           if (is(t[i], "(")) ++nesting;
           if (is(t[i], ")")) --nesting;
           if (nesting == 0 && is(t[i], "+")) {
             parts.emplace_back(start, i);
             start = i + 1;
           }
         }
         parts.emplace_back(start, e.end);
         return parts;
       }()) {
    std::vector<std::string> piece;
    if (end == b + 1 && t[b].kind == token_kind::string) {
      piece.push_back(t[b].text);
    } else if (end == b + 1 && t[b].kind == token_kind::name && p.key(t[b]).back() == '$') {
      const std::string key = p.key(t[b]);
      const auto d = p.definitions.find(key);
      const bool again = std::find(f.active.begin(), f.active.end(), key) != f.active.end();
      if (d != p.definitions.end() && !again) {
        // The key is active only while its own assignments are followed, so F$+F$ follows F$ both
        // times.
        f.active.push_back(key);
        for (const definition& def : d->second) {
          if (!def.known) {
            piece.push_back(std::string(1, unknown));
            continue;
          }
          for (std::string& v : values(f, def.value)) {
            if (piece.size() < max_names) piece.push_back(std::move(v));
          }
        }
        f.active.pop_back();
      }
      if (piece.empty()) piece.push_back(std::string(1, unknown));
    } else {
      piece.push_back(std::string(1, unknown));
    }
    std::vector<std::string> joined;
    for (const std::string& a : out) {
      // Parts combine independently: F$ assigned "A" and "B" makes F$+F$ give AA, AB, BA and BB.
      // Combinations past max_names are dropped.
      for (const std::string& c : piece) {
        if (joined.size() < max_names) joined.push_back(a + c);
      }
    }
    out = std::move(joined);
  }
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

std::vector<file_name> file_names(const program& p, const span& expression) {
  std::vector<file_name> out;
  folder state{p, 0, {}};
  for (const std::string& v : values(state, expression)) {
    // The separator stays with the place. If D$ is unknown, D$+"\SAVINGS.DAT" gives place "?" and
    // name SAVINGS.DAT.
    const std::size_t cut = v.find_last_of(":\\/");
    const std::string place = cut == std::string::npos ? "" : v.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? v : v.substr(cut + 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    if (name.empty() || name.find(unknown) != std::string::npos) continue;
    file_name f{place.find(unknown) != std::string::npos ? "?" : place, upper(name)};
    // Duplicates are judged after upper-casing the name but not the place, so b: and B: stay
    // separate entries.
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace msbin::basic::detail
