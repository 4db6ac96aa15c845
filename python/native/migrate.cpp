// The migration of a folder and the program views of one data file, as the package offers
// them: migrate_folder and plan_views of migrate/, bound thinly. The package reads the folder
// and writes the outputs; the decisions are the floor's.
#include "msbin/migrate.hpp"

#include <pybind11/stl.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common.hpp"
#include "msbin/basic/listing.hpp"
#include "msbin/basic/program_layout.hpp"
#include "msbin/migration.hpp"
#include "msbin/sessions.hpp"

namespace msbin::python {

namespace {

row_format format_or_fail(const std::string& name) {
  if (name == "csv") return row_format::csv;
  if (name == "tsv") return row_format::tsv;
  if (name == "jsonl") return row_format::jsonl;
  fail("format: csv, tsv or jsonl, not \"" + name + "\"");
}

bool numbers_or_fail(const std::string& name) {
  if (name == "shortest") return false;
  if (name == "basic") return true;
  fail("numbers: shortest or basic, not \"" + name + "\"");
}

// A path's bytes as Python names files: UTF-8, a byte that is not part of it kept as a lone
// surrogate (os.fsdecode), so that the name opens the file it came from.
py::str file_name(const std::string& path) {
  PyObject* name =
      PyUnicode_DecodeUTF8(path.data(), static_cast<Py_ssize_t>(path.size()), "surrogateescape");
  if (name == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(name);
}

// (outputs, summary): each output (path, bytes), the summary (programs, unreadable_programs,
// data_files, matched, guessed, weak, left_alone, text_files, skipped). files is a list of
// (path, bytes), skipped one of (path, why) for the entries not read, the paths relative to
// the folder with / between their parts, as bytes (os.fsencode); flags the table flags by the
// sessions' names of them (table_flags: header, record_numbers, ...).
py::tuple migrate(const std::vector<std::pair<std::string, py::bytes>>& files,
                  const std::string& format, const std::string& encoding,
                  const std::string& numbers, const std::map<std::string, bool>& flags,
                  std::size_t jobs,
                  const std::vector<std::pair<std::string, std::string>>& skipped) {
  migrate_settings settings;
  settings.dump.format = format_or_fail(format);
  settings.dump.basic_numbers = numbers_or_fail(numbers);
  settings.dump.encoding = encoding;
  for (const auto& [name, value] : flags) {
    const auto flag = std::find_if(std::begin(table_flags), std::end(table_flags),
                                   [&](const table_flag& f) { return f.name == name; });
    if (flag == std::end(table_flags)) fail("migrate: no table flag " + name);
    settings.dump.*flag->member = value;
  }
  settings.jobs = jobs;
  std::vector<folder_file> held;
  held.reserve(files.size() + skipped.size());
  for (const auto& [path, bytes] : files) {
    const byte_view view(bytes, false);
    held.push_back({path, std::vector<unsigned char>(view.data(), view.data() + view.size())});
  }
  for (const auto& [path, why] : skipped) held.push_back({path, {}, why});
  migration done;
  try {
    py::gil_scoped_release unlocked;
    done = migrate_folder(held, settings);
  } catch (const settings_error& e) {
    fail(e.what());
  }
  py::list outputs;
  for (const migrate_output& o : done.outputs) {
    outputs.append(py::make_tuple(file_name(o.path), py::bytes(o.bytes)));
  }
  const migrate_summary& s = done.summary;
  py::list warnings;
  for (const std::string& w : done.warnings) warnings.append(py::bytes(w));
  return py::make_tuple(
      outputs,
      py::make_tuple(s.programs, s.unreadable_programs, s.data_files, s.matched, s.guessed, s.weak,
                     s.left_alone, s.text_files, s.skipped),
      warnings);
}

// The data view of file_name in the program, as mbf dump --program uses it: (layout,
// record_length, first_record); a ValueError, worded as the command's, when no view with a
// layout names the file. include(name) gives an $INCLUDE file's bytes, or None; records, when
// not None, are the data file's bytes, which choose among the views as migrate chooses.
py::tuple data_view(py::object data, const std::string& file_name, py::object include,
                    py::object records) {
  const byte_view program(data, false);
  std::vector<basic::program_line> lines;
  try {
    lines = basic::read_program(std::span<const unsigned char>(program.data(), program.size()));
  } catch (const basic::program_error& e) {
    fail(e.what());
  }
  const std::span<const unsigned char> all(program.data(), program.size());
  if (basic::form_of(all) != basic::program_form::text) {
    if (const std::optional<std::string> fault = basic::saved_program_fault(all)) fail(*fault);
  }
  basic::include_reader reader;
  if (!include.is_none()) {
    reader = [include](const std::string& name) -> std::optional<std::string> {
      py::object found = include(py::bytes(name));
      if (found.is_none()) return std::nullopt;
      return found.cast<std::string>();
    };
  }
  const basic::program_layouts layouts = basic::find_layouts(lines, reader);
  view_plan plan;
  if (records.is_none()) {
    plan = plan_views(layouts, file_name);
  } else {
    const byte_view bytes(records, false);
    plan =
        plan_views(layouts, file_name, std::span<const unsigned char>(bytes.data(), bytes.size()));
  }
  if (plan.uses.empty()) {
    std::string named;
    for (const basic::record_view& v : layouts.views) {
      for (const auto& n : v.names) {
        if (named.find(n.file) == std::string::npos) named += (named.empty() ? "" : ", ") + n.file;
      }
    }
    fail("no view with a layout names " + file_name +
         (named.empty() ? std::string("; the program opens no random-access file")
                        : "; its views name " + named));
  }
  const view_use& use = plan.data();
  return py::make_tuple(use.view.layout, use.view.record_length.value_or(0), use.first_record);
}

}  // namespace

void bind_migrate(py::module_& m) {
  m.def("migrate", &migrate);
  m.def("data_view", &data_view, py::arg("data"), py::arg("file_name"), py::arg("include"),
        py::arg("records") = py::none());
}

}  // namespace msbin::python
