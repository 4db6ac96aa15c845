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
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    input_file input(it->path().string());
    files.push_back({fs::relative(it->path(), folder).generic_string(), input.read_all()});
    total += files.back().bytes.size();
  }
  if (error) throw failure(options.input + ": " + error.message());

  msbin::migrate_settings settings;
  settings.dump.format = options.format;
  settings.dump.encoding = options.encoding;
  settings.dump.header = options.header;
  settings.dump.record_numbers = options.record_numbers;
  settings.dump.skip_empty = options.skip_empty;
  settings.dump.glyphs = options.glyphs;
  settings.dump.fixed = options.fixed;
  settings.dump.basic_numbers = options.basic_numbers;
  settings.dump.bom = options.bom;
  settings.dump.trim = options.trim;
  settings.jobs = options.jobs;
  msbin::migration done;
  {
    progress shown(total, false);
    done = as_failure(options.input, [&] {
      return msbin::migrate_folder(files, settings,
                                   [&](std::uint64_t bytes) { shown.update(bytes); });
    });
  }
  const fs::path out(options.output);
  for (const msbin::migrate_output& o : done.outputs) {
    const fs::path target = out / fs::path(o.path);
    fs::create_directories(target.parent_path(), error);
    if (error) throw failure(target.parent_path().string() + ": " + error.message());
    output_file file(target.string());
    file.write(o.bytes);
    file.commit();
  }
  std::fprintf(stderr, "mbf: %s: %s; report in %s\n", options.input.c_str(),
               msbin::summary_words(done.summary).c_str(),
               (out / "REPORT.md").generic_string().c_str());
  return 0;
}

command_runner add_migrate_command(CLI::App& app) {
  auto options = std::make_shared<migrate_options>();
  auto format = std::make_shared<std::string>("csv");
  auto no_header = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand(
      "migrate",
      "Take a folder of old programs and data files to listings, tables and REPORT.md in -o OUT");
  add_choice(command, "--format", *format, row_formats, "Text format of the tables (csv)");
  command->add_option("--encoding", options->encoding, "Code page of the strings (CP437)");
  command->add_flag("--no-header", *no_header, "Write no header row of names");
  command->add_flag("--record-numbers", options->record_numbers,
                    "Add a first column, record, with each record's number as GET has it");
  command->add_flag("--skip-empty", options->skip_empty,
                    "Leave out unwritten records (all bytes 0)");
  command->add_flag("--glyphs", options->glyphs,
                    "Control bytes 01-1F, 7F in strings as the pictures a PC screen showed");
  CLI::Option* fixed =
      command->add_flag("--fixed", options->fixed, "Numbers without exponents: 6000000, not 6e+06");
  auto numbers = std::make_shared<std::string>("shortest");
  add_choice(command, "--numbers", *numbers, number_styles, number_styles_help)->excludes(fixed);
  command->add_flag("--bom", options->bom,
                    "Start each table with a UTF-8 byte order mark (Excel needs it to read UTF-8)");
  command->add_flag("--trim", options->trim,
                    "Drop RSET's leading spaces from right-aligned text fields (sNr)");
  command
      ->add_option("--jobs", options->jobs,
                   "Files migrated at once (the processors the process "
                   "may use)")
      ->check(CLI::PositiveNumber)
      ->default_str("");
  command->add_option("-o,--output", options->output, "Output folder")->required();
  command->add_option("FOLDER", options->input, "The folder of old files, left as it is")
      ->required();
  return [=] {
    options->format = row_formats.at(*format);
    options->header = !*no_header;
    options->basic_numbers = number_styles.at(*numbers);
    return migrate(*options);
  };
}

}  // namespace mbf
