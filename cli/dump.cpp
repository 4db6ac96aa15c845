// mbf dump: one text row for each record of a binary file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "msbin/sessions.hpp"
#include "options.hpp"
#include "output.hpp"
#include "program_input.hpp"
#include "progress.hpp"
#include "record_input.hpp"

namespace mbf {

namespace {

// Copies everything but layout_by, which dump_to parses into kinds, and the program options. With
// --program the layout is still empty here and the caller fills it in for each view.
msbin::dump_settings settings_of(const dump_options& options) {
  msbin::dump_settings settings;
  settings.layout = options.layout;
  settings.skip = options.skip;
  apply_table_options(options.table, settings);
  settings.ignore_trailing = options.ignore_trailing;
  settings.pad_last = options.pad_last;
  settings.first_record = options.first_record;
  settings.last_record = options.last_record;
  settings.count = options.count;
  settings.delimiter = options.delimiter;
  settings.jobs = options.jobs;
  settings.chunk_bytes = options.chunk_bytes;
  return settings;
}

// Dumps the input with settings to output_path, the kinds of layout_by beside it; the outputs
// are left for the caller to commit, so that several dumps of one file all land or none does.
void dump_to(msbin::dump_settings settings, const std::vector<std::string>& layout_by,
             const std::string& input_path, const std::string& output_path,
             std::vector<std::unique_ptr<output_file>>& outputs) {
  // Declared outside the lambda so that it outlives as_failure. The name passed there is empty
  // because faults in the layouts concern the command line, and no input is open yet.
  std::unique_ptr<msbin::dump_session> session;
  as_failure("", [&] {
    for (const std::string& text : layout_by) {
      msbin::kind_layout kind = msbin::parse_kind_layout(text);
      kind.layout = layout_text(kind.layout);
      settings.kinds.push_back(std::move(kind));
    }
    // settings is moved from here, its kinds included, so nothing below may read it; the kinds'
    // values are parsed from layout_by again further down.
    session = std::make_unique<msbin::dump_session>(std::move(settings));
  });
  input_file input(input_path);
  // This and the check of the source come before the output_file is made, so an input refused by
  // either starts no output for this dump.
  refuse_output_over_input(input, output_path);
  file_source source(input);
  as_failure(input.name(), [&] { session->check(source); });
  if (session->output_per_kind() && (output_path == "-" || output_path.empty())) {
    throw failure(
        "--layout-by: CSV and TSV rows of several kinds go to a file for each kind; "
        "name the first with -o, or dump JSON Lines");
  }
  outputs.push_back(std::make_unique<output_file>(output_path));
  // The reference is to the object the unique_ptr owns, not to the vector's slot, so it stays
  // valid when the outputs of the kinds are pushed below and the vector reallocates.
  output_file& output = *outputs.back();
  file_sink sink(output);
  // kind_sinks owns the sinks and kinds only points at them, so both must last until run returns.
  // Walking layout_by in the same order as above gives kinds the order of settings.kinds, one sink
  // for each.
  std::vector<std::unique_ptr<file_sink>> kind_sinks;
  std::vector<msbin::byte_sink*> kinds;
  if (session->output_per_kind()) {
    for (const std::string& text : layout_by) {
      const msbin::kind_layout kind = msbin::parse_kind_layout(text);
      outputs.push_back(std::make_unique<output_file>(msbin::kind_file(output_path, kind.value)));
      kind_sinks.push_back(std::make_unique<file_sink>(*outputs.back()));
      kinds.push_back(kind_sinks.back().get());
    }
  }
  progress shown(input.size(), output.on_terminal());
  const msbin::notices notices = as_failure(input.name(), [&] {
    return msbin::dump_notices(
        session->run(source, sink, kinds, [&](std::uint64_t done) { shown.update(done); }));
  });
  // Notices are printed once the rows are written but before the caller commits the outputs.
  say(input.name(), notices);
}

// Dumps each record with the view of the program that reads it: the data records to the
// output, each header view's records beside it.
int dump_with_program(const dump_options& options) {
  // These would compete with what the views supply. --records and --count stay allowed, and apply
  // to the data view only.
  if (!options.layout.empty() || !options.layout_by.empty() || options.skip != 0) {
    throw failure(
        "--program: the program's views give the layouts and the records; "
        "leave out --layout, --layout-by and --skip");
  }
  const msbin::view_plan plan =
      plan_or_fail(options.program, options.dialect, options.input, "--program", true);
  // A data view that does not fit the bytes is reported but still used, so the run goes on.
  if (!plan.data_fits) {
    std::string lines;
    for (const int line : plan.data().view.lines) {
      lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    }
    std::fprintf(stderr,
                 "mbf: %s: %s: the layout %s (lines %s) does not fit these bytes: %s; used as "
                 "the program reads them\n",
                 options.input.c_str(), options.program.c_str(), plan.data().view.layout.c_str(),
                 lines.c_str(), plan.misfit.c_str());
  }
  std::size_t used = 0;
  // Each comparison adds 0 or 1: a data view alone gives 1 and may go to standard output, while a
  // data view and a header view give 2 and need a named file.
  for (const msbin::view_use& use : plan.uses) used += use.role != msbin::view_role::unused;
  if (used > 1 && (options.output == "-" || options.output.empty())) {
    throw failure(
        "--program: the file's header records go to files of their own beside the "
        "output; name it with -o");
  }
  std::vector<std::unique_ptr<output_file>> outputs;
  std::vector<std::string> said;
  // Every view in use is a dump of its own that opens the input again from its path; unused ones
  // are only described.
  for (const msbin::view_use& use : plan.uses) {
    std::string output_path;
    if (use.role != msbin::view_role::unused) {
      msbin::dump_settings settings = settings_of(options);
      settings.layout = use.view.layout;
      if (use.role == msbin::view_role::data) {
        // The later start wins, so --records cannot pull header records into the data: with data
        // from record 2, --records 1-10 gives 2 to 10, and --records 5- starts at 5.
        settings.first_record = std::max(options.first_record, use.first_record);
        output_path = options.output;
      } else {
        // A header view keeps its own range whole: the user's --records is overwritten and --count
        // dropped, or --count 1 would cut the header short as well.
        settings.first_record = use.first_record;
        settings.last_record = use.last_record;
        settings.count.reset();
        output_path = msbin::kind_file(options.output, use.output_suffix);
      }
      dump_to(std::move(settings), {}, options.input, output_path, outputs);
    }
    // output_path is still empty for an unused view, and standard output is passed as empty too,
    // so that no file called "-" is described.
    said.push_back(msbin::describe_use(use, output_path == "-" ? "" : output_path));
  }
  // Nothing is committed until every view has been dumped, since a failure above throws past this
  // loop. The descriptions wait until after the commits, so they are not printed for a run that
  // failed.
  for (const auto& output : outputs) output->commit();
  for (const std::string& line : said) {
    std::fprintf(stderr, "mbf: %s: %s: %s\n", options.input.c_str(), options.program.c_str(),
                 line.c_str());
  }
  return 0;
}

}  // namespace

// --program takes over before the layout is looked at. The test for an empty layout repeats the
// parser's own, for callers that fill in dump_options without a command line.
int dump(const dump_options& options) {
  if (!options.program.empty()) return dump_with_program(options);
  if (options.layout.empty()) throw failure("dump: --layout or --program gives the layout");
  std::vector<std::unique_ptr<output_file>> outputs;
  dump_to(settings_of(options), options.layout_by, options.input, options.output, outputs);
  for (const auto& output : outputs) output->commit();
  return 0;
}

// CLI11 keeps references to the variables bound here and writes them while parsing, after this
// function has returned, hence the shared pointers. The returned runner holds copies of them all,
// and for dialect, records and delimiter it is the only holder, so it must be kept until parsing
// is over.
command_runner add_dump_command(CLI::App& app) {
  auto options = std::make_shared<dump_options>();
  CLI::App* command = app.add_subcommand("dump", "Write the records of FILE as text rows");
  command->add_option("--layout", options->layout, layout_help);
  command->add_option("--program", options->program,
                      "A BASIC program (text, tokenised or protected) whose views of FILE, "
                      "matched by name, give the layouts: data records to -o, header records "
                      "to OUT-header.csv beside it");
  auto dialect = std::make_shared<std::string>("gw");
  add_choice(command, "--dialect", *dialect, dialects, dialect_help);
  // --layout cannot simply be marked required, because --program may stand in for it. The test
  // waits until the subcommand's options have been read, and throws CLI11's own error so that it
  // is reported like any other missing option.
  command->parse_complete_callback([=] {
    if (options->layout.empty() && options->program.empty()) throw CLI::RequiredError("--layout");
  });
  command->add_option("--skip", options->skip, "Bytes before the first record")->check(byte_count);
  CLI::Option* ignore_trailing = command->add_flag("--ignore-trailing", options->ignore_trailing,
                                                   "Ignore bytes after the last whole record");
  command
      ->add_flag("--pad-last", options->pad_last,
                 "Keep bytes after the last whole record as a last record padded with zeros")
      ->excludes(ignore_trailing);
  // Both are kept as text, with empty meaning not given, and are interpreted only by the runner.
  auto records = std::make_shared<std::string>();
  auto delimiter = std::make_shared<std::string>();
  command->add_option("--records", *records,
                      "Only records FIRST-LAST, FIRST- or N, numbered as BASIC's GET numbers "
                      "them (header records of --skip included)");
  command->add_option("--count", options->count, "At most this many records")->check(record_count);
  add_table_options(command, options->table, dump_table_words);
  command->add_option("--delimiter", *delimiter, "CSV cell separator (,)");
  command
      ->add_option("--layout-by", options->layout_by,
                   "FIELD=VALUE:LAYOUT: records whose FIELD dumps as VALUE have this layout, "
                   "once per kind; CSV, TSV: -o OUT.csv gives OUT-VALUE.csv for each")
      ->allow_extra_args(false);
  // Left out, jobs stays 0, which means every processor; a typed 0 is refused by the check.
  command
      ->add_option("--jobs", options->jobs,
                   "Threads that format rows (the processors the process may use)")
      ->check(CLI::PositiveNumber)
      ->default_str("");
  command->add_option("-o,--output", options->output, "Output file (standard output)");
  command->add_option("FILE", options->input, "Input file, - for standard input");
  return [=] {
    // An @FILE layout is read here rather than during parsing, so a command line that is refused
    // opens no layout file.
    if (!options->layout.empty()) options->layout = layout_text(options->layout);
    // The option's check has already limited the text to the names in dialects, so at finds its
    // entry.
    options->dialect = dialects.at(*dialect);
    if (!records->empty()) {
      const record_range range = parse_record_range(*records);
      options->first_record = range.first;
      options->last_record = range.last;
    }
    // The separator is checked against the table's format, which is settled only once all options
    // are parsed, so their order on the command line does not matter.
    if (!delimiter->empty())
      options->delimiter = delimiter_option(*delimiter, options->table.format);
    return dump(*options);
  };
}

}  // namespace mbf
