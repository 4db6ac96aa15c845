// The migration of a folder as the package offers it: migrate_folder of migrate/, bound
// thinly. The package reads the folder and writes the outputs; the decisions are the floor's.
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "common.hpp"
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

// (outputs, summary): each output (path, bytes), the summary (programs, unreadable_programs,
// data_files, matched, guessed, weak, left_alone, text_files). files is a list of (path,
// bytes), the paths relative to the folder with / between their parts.
py::tuple migrate(const std::vector<std::pair<std::string, py::bytes>>& files,
                  const std::string& format, const std::string& encoding, bool header, bool trim,
                  bool bom, const std::string& numbers, std::size_t jobs) {
  migrate_settings settings;
  settings.dump.format = format_or_fail(format);
  settings.dump.basic_numbers = numbers_or_fail(numbers);
  settings.dump.encoding = encoding;
  settings.dump.header = header;
  settings.dump.trim = trim;
  settings.dump.bom = bom;
  settings.jobs = jobs;
  std::vector<folder_file> held;
  held.reserve(files.size());
  for (const auto& [path, bytes] : files) {
    const byte_view view(bytes, false);
    held.push_back({path, std::vector<unsigned char>(view.data(), view.data() + view.size())});
  }
  migration done;
  try {
    py::gil_scoped_release unlocked;
    done = migrate_folder(held, settings);
  } catch (const settings_error& e) {
    fail(e.what());
  }
  py::list outputs;
  for (const migrate_output& o : done.outputs) {
    outputs.append(py::make_tuple(o.path, py::bytes(o.bytes)));
  }
  const migrate_summary& s = done.summary;
  return py::make_tuple(
      outputs, py::make_tuple(s.programs, s.unreadable_programs, s.data_files, s.matched, s.guessed,
                              s.weak, s.left_alone, s.text_files));
}

}  // namespace

void bind_migrate(py::module_& m) { m.def("migrate", &migrate); }

}  // namespace msbin::python
