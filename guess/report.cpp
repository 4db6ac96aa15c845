// The guess and the check as people read them and as JSON: one wording for every front end.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "internal.hpp"
#include "msbin/guess.hpp"

namespace msbin::guess {

namespace {

// The leading "#" makes the line a comment of a layout file. A field whose evidence is thin gets
// "? " where an evident one gets two spaces, so the names stay in one column.
std::string field_line(const field_evidence& f) {
  return std::string("#   ") + (f.evident ? "  " : "? ") + f.name + ' ' + f.type + ", " +
         detail::byte_span(f.offset, f.size) + ": " + f.evidence + "\n";
}

nlohmann::ordered_json field_json(const field_evidence& f) {
  return {{"name", f.name}, {"type", f.type},       {"offset", f.offset},
          {"size", f.size}, {"evident", f.evident}, {"evidence", f.evidence}};
}

// Indent -1 puts the whole object on one line, so guess_json gives one JSON object a line. Bytes
// that are not UTF-8 are replaced, where the library's default handler would throw.
std::string dumped(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string guess_lines(const guess_result& result, std::size_t skip) {
  std::string out;
  for (std::size_t i = 0; i < result.candidates.size(); ++i) {
    const candidate& c = result.candidates[i];
    // Only the best layout is a line of its own; all else is a comment, so that the output is
    // a layout file as it stands.
    if (i == 1) out += "# alternatives:\n";
    out += (i == 0 ? "" : "# ") + c.layout + "\n#   " + confidence_name(c.level) + ", " + c.reason;
    // The sum counts from the start of the file: with 128 bytes already skipped and a header of 7,
    // the line says --skip 135.
    if (skip + c.header > 0) out += " (dump with --skip " + std::to_string(skip + c.header) + ")";
    out += "\n";
    for (const field_evidence& f : c.fields) out += field_line(f);
  }
  return out;
}

std::string guess_json(const guess_result& result, std::size_t skip) {
  std::string out;
  for (std::size_t i = 0; i < result.candidates.size(); ++i) {
    const candidate& c = result.candidates[i];
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (const field_evidence& f : c.fields) fields.push_back(field_json(f));
    // The score is rounded to three decimals, 0.87654 to 0.877. Rank counts from 1, and "skip"
    // already includes "header".
    out += dumped({{"rank", i + 1},
                   {"layout", c.layout},
                   {"record_length", c.record_size},
                   {"skip", skip + c.header},
                   {"header", c.header},
                   {"header_holds", c.header_holds},
                   {"records", c.records},
                   {"trailing", c.trailing},
                   {"confidence", confidence_name(c.level)},
                   {"score", std::round(c.score * 1000) / 1000},
                   {"reason", c.reason},
                   {"fields", fields}});
  }
  return out;
}

// The order of the tests matters: a recognised kind of file speaks through its note even though it
// may have no candidates. An empty message means a strong guess.
std::string guess_message(const guess_result& result) {
  if (!result.kind.empty()) return result.note;
  if (result.candidates.empty()) return "no layout is convincing: " + result.note;
  if (result.level != confidence::strong) {
    return "no layout is convincing; the best is only a weak guess";
  }
  return "";
}

std::string check_lines(const layout_fit& fit) {
  std::string out = fit.fits ? "fits" : "does not fit";
  out += ": " + std::to_string(fit.records) + (fit.records == 1 ? " record" : " records");
  if (!fit.size_reason.empty()) out += "; " + fit.size_reason;
  // A summary that would only repeat the verdict or the size reason is left out, so nothing is
  // said twice on the line.
  if (fit.fits && fit.summary != "fits") out += "; " + fit.summary;
  if (!fit.fits && fit.summary != fit.size_reason) out += "; " + fit.summary;
  out += "\n";
  for (const field_fit& f : fit.fields) {
    field_evidence e = f.evidence;
    // The mark is changed on a copy: a field that does not fit is shown with "? " however evident
    // its type was, while check_json still gives the evidence as found.
    if (!f.fits) e.evident = false;
    out += field_line(e);
  }
  return out;
}

std::string check_json(const layout_fit& fit) {
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  for (const field_fit& f : fit.fields) {
    nlohmann::ordered_json j = field_json(f.evidence);
    j["fits"] = f.fits;
    j["reason"] = f.reason;
    fields.push_back(std::move(j));
  }
  return dumped({{"fits", fit.fits},
                 {"records", fit.records},
                 {"trailing", fit.trailing},
                 {"size_reason", fit.size_reason},
                 {"summary", fit.summary},
                 {"fields", fields}});
}

}  // namespace msbin::guess
