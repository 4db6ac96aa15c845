/*
 * Turns a BASIC program's bytes into lines, or into the record layouts its views describe, and
 * puts the file's name in front of the faults it reports. For a data file, plan_or_fail calls
 * program_layouts_or_fail, which reads the lines through read_program_or_fail and has find_layouts
 * fetch $INCLUDE files through read_include; the layouts then come back to be matched with the
 * data file's name. Parsing comes first, then refuse_data, then note_pcjr_tokens, so a refused
 * file gets no note on its tokens. read_whole_lines instead hands damage back inside its result,
 * with the lines that could be read.
 */
#include "program_input.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "failure.hpp"
#include "input.hpp"

namespace mbf {

const choices<msbin::basic::dialect> dialects{{"gw", msbin::basic::dialect::gw_basic},
                                              {"pcjr", msbin::basic::dialect::pcjr}};

namespace {

// Where lines hold FE A4 or FE A6, says so on standard error.
void note_pcjr_tokens(const std::string& name, const std::vector<msbin::basic::program_line>& lines,
                      msbin::basic::dialect dialect) {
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
}

// Data may start with FF or FE too: bytes that list but are laid out as no saved program is are
// refused.
void refuse_data(const std::string& name, const std::vector<unsigned char>& bytes,
                 msbin::basic::dialect dialect) {
  // Plain text is exempt from the layout check: a fault counts only when the form is not text, and
  // the form is looked at only once there is a fault.
  if (const std::optional<std::string> fault = msbin::basic::saved_program_fault(bytes, dialect);
      fault && msbin::basic::form_of(bytes) != msbin::basic::program_form::text) {
    throw failure(name + ": " + *fault);
  }
}

}  // namespace

std::vector<msbin::basic::program_line> read_program_or_fail(
    const std::string& name, const std::vector<unsigned char>& bytes,
    msbin::basic::dialect dialect) {
  std::vector<msbin::basic::program_line> lines;
  try {
    lines = msbin::basic::read_program(bytes, dialect);
  } catch (const msbin::basic::program_error& e) {
    throw failure(name + ": " + e.what());
  }
  // Comes after parsing, so damage is reported with the parser's own message and this catches only
  // bytes that parsed without error.
  refuse_data(name, bytes, dialect);
  note_pcjr_tokens(name, lines, dialect);
  return lines;
}

msbin::basic::program_reading read_whole_lines(const std::string& name,
                                               const std::vector<unsigned char>& bytes,
                                               msbin::basic::dialect dialect) {
  // The qualified name calls the library's function; without the qualifier this would call itself.
  msbin::basic::program_reading reading = msbin::basic::read_whole_lines(bytes, dialect);
  // With an error already in the reading, the layout check is left out: it would throw and lose
  // the whole lines that the caller is to get along with the error.
  if (!reading.error) refuse_data(name, bytes, dialect);
  note_pcjr_tokens(name, reading.lines, dialect);
  return reading;
}

std::string damage_text(const std::string& name, const msbin::basic::program_reading& reading) {
  return name + ": " + msbin::basic::damage_text(reading);
}

namespace {

// Finds an $INCLUDE file in the program's directory, its name's case ignored as DOS ignores it.
std::optional<std::string> read_include(const std::filesystem::path& directory,
                                        const std::string& name) {
  namespace fs = std::filesystem;
  // Folds only the letters a to z, so "Defs.bas" matches "DEFS.BAS", while other characters must
  // be equal as they stand.
  const auto fold = [](std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
  };
  std::error_code error;
  std::optional<fs::path> found;
  // The name as spelled wins over one that differs in case, and finding it saves the walk through
  // the directory.
  if (fs::is_regular_file(directory / name, error)) found = directory / name;
  // The error_code overloads keep a missing or unreadable directory from throwing; the loop just
  // ends with nothing found. An empty path becomes "." because it cannot be opened as a directory.
  for (fs::directory_iterator it(directory.empty() ? "." : directory, error), end;
       !found && !error && it != end; it.increment(error)) {
    if (fold(it->path().filename().string()) == fold(name) && it->is_regular_file(error)) {
      found = it->path();
    }
  }
  if (!found) return std::nullopt;
  try {
    input_file file(found->string());
    const std::vector<unsigned char> bytes = file.read_all();
    return std::string(bytes.begin(), bytes.end());
  } catch (const failure&) {
    // A file that is there but cannot be read gives the same empty result as one that was not
    // found.
    return std::nullopt;
  }
}

}  // namespace

msbin::basic::program_layouts program_layouts_or_fail(const std::string& path,
                                                      msbin::basic::dialect dialect) {
  input_file input(path);
  const std::vector<unsigned char> program = input.read_all();
  // A tokenised or protected program is read as the lister reads it; plain text is split.
  const std::vector<msbin::basic::program_line> lines =
      read_program_or_fail(input.name(), program, dialect);
  // A bare name such as PROG.BAS has an empty parent path, which read_include takes as the current
  // directory; a program from standard input uses "." too.
  const std::filesystem::path directory =
      path == "-" ? std::filesystem::path(".") : std::filesystem::path(path).parent_path();
  return msbin::basic::find_layouts(
      lines, [&](const std::string& name) { return read_include(directory, name); });
}

msbin::view_plan plan_or_fail(const std::string& program_path, msbin::basic::dialect dialect,
                              const std::string& data_path, const std::string& option,
                              bool bytes_of_data) {
  // Tested before the program is read, since without a file name there is nothing to match the
  // views against.
  if (data_path == "-" || data_path.empty()) {
    throw failure(option +
                  ": the program's views are matched to the data file by its name; "
                  "name the file rather than standard input");
  }
  const msbin::basic::program_layouts layouts = program_layouts_or_fail(program_path, dialect);
  const std::string name = std::filesystem::path(data_path).filename().string();
  std::error_code error;
  // A data file that does not exist, or is not a regular file, is no failure here: the plan is
  // then made from the name alone.
  const bool there = bytes_of_data && std::filesystem::is_regular_file(data_path, error);
  std::vector<unsigned char> data;
  if (there) {
    input_file input(data_path);
    data = input.read_all();
  }
  msbin::view_plan plan =
      there ? msbin::plan_views(layouts, name, data) : msbin::plan_views(layouts, name);
  // No use means that no view matched the name. The message lists the file names the views do
  // hold, or says that the program opens no random-access file when there are none.
  if (plan.uses.empty()) {
    std::string named;
    for (const msbin::basic::record_view& v : layouts.views) {
      for (const auto& n : v.names) {
        if (named.find(n.file) == std::string::npos) named += (named.empty() ? "" : ", ") + n.file;
      }
    }
    throw failure(program_path + ": no view with a layout names " + name +
                  (named.empty() ? std::string("; the program opens no random-access file")
                                 : "; its views name " + named));
  }
  return plan;
}

}  // namespace mbf
