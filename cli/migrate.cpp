// mbf migrate: a folder of old programs and data files to listings, tables and a report.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "input.hpp"
#include "msbin/migration.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "record_input.hpp"
#include "table_options.hpp"

namespace mbf {

namespace {

namespace fs = std::filesystem;

// Whether inner is outer or lies inside it.
bool within(const fs::path& inner, const fs::path& outer) {
  const fs::path a = fs::weakly_canonical(inner);
  const fs::path b = fs::weakly_canonical(outer);
  auto i = a.begin();
  for (auto j = b.begin(); j != b.end(); ++j, ++i) {
    if (j->empty() && std::next(j) == b.end()) break;  // a trailing separator
    if (i == a.end() || *i != *j) return false;
  }
  return true;
}

// Why migrate does not read an entry of the folder: "folder" for a folder it walks into, ""
// for a file it reads (a regular file, or a link to one, anywhere), and for the others the
// words the report gives them, the same as the Python package's.
std::string unread_reason(const fs::directory_entry& entry) {
  std::error_code error;
  const bool link = entry.is_symlink(error);
  const fs::file_status status = entry.status(error);
  if (fs::is_regular_file(status)) return "";
  if (fs::is_directory(status)) return link ? "a link to a folder, not followed" : "folder";
  if (link && !fs::exists(status)) return "a link to nothing";
  if (fs::is_fifo(status)) return "a FIFO, not read";
  if (fs::is_socket(status)) return "a socket, not read";
  if (fs::is_block_file(status) || fs::is_character_file(status)) return "a device, not read";
  return "not a regular file, not read";
}

}  // namespace

int migrate(const migrate_options& options) {
  const fs::path folder(options.input);
  std::error_code error;
  if (!fs::is_directory(folder, error)) throw failure(options.input + ": not a folder");
  if (within(options.output, folder)) {
    throw failure("-o: " + options.output + " lies inside " + options.input +
                  ", which migrate leaves as it is; write the outputs elsewhere");
  }
  std::vector<msbin::folder_file> files;
  std::uint64_t total = 0;
  const std::size_t prefix = folder.generic_string().size();
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    // The path as the folder names it, links and all: a link is migrated under its own name.
    std::string relative = it->path().generic_string().substr(prefix);
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    const std::string why = unread_reason(*it);
    if (why == "folder") continue;
    if (!why.empty()) {
      files.push_back({relative, {}, why});
      continue;
    }
    input_file input(it->path().string());
    files.push_back({relative, input.read_all()});
    total += files.back().bytes.size();
  }
  if (error) throw failure(options.input + ": " + error.message());

  msbin::migrate_settings settings;
  apply_table_options(options.table, settings.dump);
  settings.jobs = options.jobs;
  msbin::migration done;
  {
    progress shown(total, false);
    done = as_failure(options.input, [&] {
      return msbin::migrate_folder(files, settings,
                                   [&](std::uint64_t bytes) { shown.update(bytes); });
    });
  }
  // A report left by an earlier run goes first: the new one is written last, once every other
  // output is in place, so a run that fails leaves none.
  const fs::path out(options.output);
  for (const char* report : {"REPORT.md", "report.json"}) fs::remove(out / report, error);
  for (const msbin::migrate_output& o : done.outputs) {
    const fs::path target = out / fs::path(o.path);
    fs::create_directories(target.parent_path(), error);
    if (error) throw failure(target.parent_path().string() + ": " + error.message());
    output_file file(target.string());
    file.write(o.bytes);
    file.commit();
  }
  for (const std::string& w : done.warnings) {
    std::fprintf(stderr, "mbf: %s: %s\n", options.input.c_str(), w.c_str());
  }
  std::fprintf(stderr, "mbf: %s: %s; report in %s\n", options.input.c_str(),
               msbin::summary_words(done.summary).c_str(),
               (out / "REPORT.md").generic_string().c_str());
  return 0;
}

command_runner add_migrate_command(CLI::App& app) {
  auto options = std::make_shared<migrate_options>();
  CLI::App* command = app.add_subcommand(
      "migrate",
      "Take a folder of old programs and data files to listings, tables and REPORT.md in -o OUT");
  add_table_options(command, options->table, migrate_table_words);
  command
      ->add_option("--jobs", options->jobs,
                   "Files migrated at once (the processors the process "
                   "may use)")
      ->check(CLI::PositiveNumber)
      ->default_str("");
  command->add_option("-o,--output", options->output, "Output folder")->required();
  command->add_option("FOLDER", options->input, "The folder of old files, left as it is")
      ->required();
  return [=] { return migrate(*options); };
}

}  // namespace mbf
