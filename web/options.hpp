// How the page's entry points read the options JavaScript hands them, as JSON, the one way for
// all of them: a key the page leaves out keeps the command's default, and the table settings
// come from the sessions' own list of them (table_flags), spelt as JavaScript spells names.
// Also the report of a dump as JSON, which a worker hands back for the page to add up.
#ifndef MSBIN_WEB_OPTIONS_HPP
#define MSBIN_WEB_OPTIONS_HPP

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "msbin/row_format.hpp"
#include "msbin/sessions.hpp"

namespace msbin::web {

// A failure, with what() the line mbf prints without its "mbf: " prefix.
struct failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline row_format format_named(const std::string& name) {
  if (name == "csv") return row_format::csv;
  if (name == "tsv") return row_format::tsv;
  if (name == "jsonl") return row_format::jsonl;
  throw failure("format: must be csv, tsv or jsonl");
}

// The option key of o, or otherwise when o leaves it out or null.
template <typename T>
T option(const nlohmann::json& o, const char* key, T otherwise) {
  const auto at = o.find(key);
  return at == o.end() || at->is_null() ? otherwise : at->get<T>();
}

// "record_numbers" as the page spells it: "recordNumbers".
inline std::string page_name(std::string_view name) {
  std::string spelt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '_' && i + 1 < name.size()) {
      spelt += static_cast<char>(std::toupper(static_cast<unsigned char>(name[++i])));
    } else {
      spelt += name[i];
    }
  }
  return spelt;
}

// How records are written as text, as dump and migrate take it: format, encoding, numbers
// ("shortest" or "basic") and the table flags (header, recordNumbers, skipEmpty, glyphs, fixed,
// trim, bom).
inline void read_table_options(const nlohmann::json& o, dump_settings& settings) {
  settings.format = format_named(option<std::string>(o, "format", "csv"));
  settings.encoding = option<std::string>(o, "encoding", settings.encoding);
  const std::string numbers = option<std::string>(o, "numbers", "shortest");
  if (numbers != "shortest" && numbers != "basic") {
    throw failure("numbers: must be shortest or basic");
  }
  settings.basic_numbers = numbers == "basic";
  for (const table_flag& flag : table_flags) {
    settings.*flag.member = option<bool>(o, page_name(flag.name).c_str(), settings.*flag.member);
  }
}

// A dump's report as JSON, and back: {"stray": {field: [count, first, size]}, "inexact":
// [count, first, field], "padded": [record, held, record size], "empty": count}.
inline nlohmann::json report_json(const dump_report& report) {
  nlohmann::json stray = nlohmann::json::object();
  for (const auto& [name, z] : report.stray) stray[name] = {z.count, z.first, z.size};
  return {{"stray", stray},
          {"inexact", {report.inexact, report.first_inexact, report.inexact_field}},
          {"padded", {report.padded_record, report.padded_held, report.record_size}},
          {"empty", report.empty}};
}

inline dump_report report_of(const nlohmann::json& j) {
  dump_report report;
  for (const auto& [name, z] : j.at("stray").items()) {
    report.stray[name] = {z.at(0).get<std::uint64_t>(), z.at(1).get<std::uint64_t>(),
                          z.at(2).get<std::size_t>()};
  }
  const nlohmann::json& inexact = j.at("inexact");
  report.inexact = inexact.at(0).get<std::uint64_t>();
  report.first_inexact = inexact.at(1).get<std::uint64_t>();
  report.inexact_field = inexact.at(2).get<std::string>();
  const nlohmann::json& padded = j.at("padded");
  report.padded_record = padded.at(0).get<std::uint64_t>();
  report.padded_held = padded.at(1).get<std::size_t>();
  report.record_size = padded.at(2).get<std::size_t>();
  report.empty = j.at("empty").get<std::uint64_t>();
  return report;
}

}  // namespace msbin::web

#endif  // MSBIN_WEB_OPTIONS_HPP
