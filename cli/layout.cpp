// mbf layout: the record layouts a BASIC program gives its random-access files.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "input.hpp"
#include "msbin/basic/listing.hpp"
#include "msbin/basic/program_layout.hpp"
#include "msbin/code_page.hpp"
#include "options.hpp"
#include "output.hpp"
#include "program_input.hpp"

namespace mbf {

int layout(const layout_options& options) {
  const msbin::code_page text = code_page_or_fail(options.encoding);
  const std::string input_name = options.input == "-" ? "standard input" : options.input;
  const msbin::basic::program_layouts found =
      program_layouts_or_fail(options.input, options.dialect);

  const auto utf8 = [&](const std::string& bytes) {
    std::string out;
    try {
      text.decode(bytes, out);
    } catch (const msbin::encoding_error& e) {
      throw failure(input_name + ": " + e.what());
    }
    return out;
  };
  const auto note = [&](const std::string& what) {
    std::fprintf(stderr, "mbf: %s: %s\n", input_name.c_str(), utf8(what).c_str());
  };
  output_file output("-");
  // A note on the file rather than one view is said once, however many views it has.
  std::set<std::string> said;
  for (const std::string& n : found.notes) note(n);
  for (const msbin::basic::record_view& v : found.views) {
    if (options.format == layout_format::jsonl) {
      nlohmann::json row{{"file", utf8(v.file)},
                         {"record_length", nullptr},
                         {"layout", v.layout},
                         {"lines", v.lines},
                         {"notes", nlohmann::json::array()}};
      if (v.record_length) row["record_length"] = *v.record_length;
      row["records"] = nlohmann::json::array();
      for (const std::string& r : v.records) row["records"].push_back(utf8(r));
      row["names"] = nlohmann::json::array();
      for (const auto& n : v.names) {
        row["names"].push_back({{"place", utf8(n.place)}, {"name", utf8(n.file)}});
      }
      for (const std::string& n : v.notes) row["notes"].push_back(utf8(n));
      if (!v.ieee_layout.empty()) row["ieee_layout"] = v.ieee_layout;
      output.write(row.dump() + "\n");
    } else {
      std::string records;
      for (const std::string& r : v.records) records += (records.empty() ? "\trecords " : ", ") + r;
      // The names a data file is matched by, where the file could be more than one of them.
      std::vector<std::string> files;
      for (const auto& n : v.names) {
        if (!n.file.empty() && std::find(files.begin(), files.end(), n.file) == files.end()) {
          files.push_back(n.file);
        }
      }
      std::string names;
      if (files.size() > 1) {
        for (const std::string& f : files) names += (names.empty() ? "\tnames " : ", ") + f;
      }
      output.write(utf8(v.file) + "\t" + v.layout + utf8(records) + utf8(names) + "\n");
      for (const std::string& n : v.notes) {
        if (said.insert(v.file + "\t" + n).second) note(v.file + ": " + n);
      }
    }
  }
  output.commit();
  if (found.views.empty()) {
    // Not an error of the tool's, but nothing a script could go on with either.
    note("no random-access file with a layout found");
    return 1;
  }
  return 0;
}

namespace {

const choices<layout_format> layout_formats{{"text", layout_format::text},
                                            {"jsonl", layout_format::jsonl}};

}  // namespace

command_runner add_layout_command(CLI::App& app) {
  auto options = std::make_shared<layout_options>();
  auto format = std::make_shared<std::string>("text");
  auto dialect = std::make_shared<std::string>("gw");
  CLI::App* command = app.add_subcommand(
      "layout",
      "Print the record layouts a BASIC program gives its files (text, tokenised or "
      "protected)");
  add_choice(command, "--format", *format, layout_formats,
             "text: FILE<TAB>LAYOUT lines; jsonl: objects with lines and notes (text)");
  command->add_option("--encoding", options->encoding, "Code page of the program (CP437)");
  add_choice(command, "--dialect", *dialect, dialects, dialect_help);
  command->add_option("PROGRAM", options->input, "The program, - for standard input")->required();
  return [=] {
    options->format = layout_formats.at(*format);
    options->dialect = dialects.at(*dialect);
    return layout(*options);
  };
}

}  // namespace mbf
