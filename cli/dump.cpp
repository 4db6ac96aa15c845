// mbf dump: one text row for each record of a binary file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "msbin/sessions.hpp"
#include "options.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "record_input.hpp"

namespace mbf {

namespace {

const choices<bool> number_styles{{"shortest", false}, {"basic", true}};

}  // namespace

int dump(const dump_options& options) {
  msbin::dump_settings settings;
  settings.layout = options.layout;
  settings.skip = options.skip;
  settings.format = options.format;
  settings.encoding = options.encoding;
  settings.header = options.header;
  settings.ignore_trailing = options.ignore_trailing;
  settings.pad_last = options.pad_last;
  settings.first_record = options.first_record;
  settings.last_record = options.last_record;
  settings.count = options.count;
  settings.record_numbers = options.record_numbers;
  settings.skip_empty = options.skip_empty;
  settings.glyphs = options.glyphs;
  settings.fixed = options.fixed;
  settings.basic_numbers = options.basic_numbers;
  settings.bom = options.bom;
  settings.delimiter = options.delimiter;
  settings.jobs = options.jobs;
  settings.chunk_bytes = options.chunk_bytes;
  std::unique_ptr<msbin::dump_session> session;
  as_failure("", [&] {
    for (const std::string& text : options.layout_by) {
      msbin::kind_layout kind = msbin::parse_kind_layout(text);
      kind.layout = layout_text(kind.layout);
      settings.kinds.push_back(std::move(kind));
    }
    session = std::make_unique<msbin::dump_session>(std::move(settings));
  });
  input_file input(options.input);
  refuse_output_over_input(input, options.output);
  file_source source(input);
  as_failure(input.name(), [&] { session->check(source); });
  if (session->output_per_kind() && (options.output == "-" || options.output.empty())) {
    throw failure(
        "--layout-by: CSV and TSV rows of several kinds go to a file for each kind; "
        "name the first with -o, or dump JSON Lines");
  }
  output_file output(options.output);
  file_sink sink(output);
  std::vector<std::unique_ptr<output_file>> kind_outputs;
  std::vector<std::unique_ptr<file_sink>> kind_sinks;
  std::vector<msbin::byte_sink*> kinds;
  if (session->output_per_kind()) {
    for (const std::string& text : options.layout_by) {
      const msbin::kind_layout kind = msbin::parse_kind_layout(text);
      kind_outputs.push_back(
          std::make_unique<output_file>(msbin::kind_file(options.output, kind.value)));
      kind_sinks.push_back(std::make_unique<file_sink>(*kind_outputs.back()));
      kinds.push_back(kind_sinks.back().get());
    }
  }
  progress shown(input.size(), output.on_terminal());
  const msbin::notices notices = as_failure(input.name(), [&] {
    return session->run(source, sink, kinds, [&](std::uint64_t done) { shown.update(done); });
  });
  for (const auto& kind : kind_outputs) kind->commit();
  output.commit();
  say(input.name(), notices);
  return 0;
}

command_runner add_dump_command(CLI::App& app) {
  auto options = std::make_shared<dump_options>();
  auto format = std::make_shared<std::string>("csv");
  auto no_header = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand("dump", "Write the records of FILE as text rows");
  command->add_option("--layout", options->layout, layout_help)->required();
  command->add_option("--skip", options->skip, "Bytes before the first record")->check(byte_count);
  add_choice(command, "--format", *format, row_formats, "Text format (csv)");
  command->add_option("--encoding", options->encoding, "Code page of the strings (CP437)");
  command->add_flag("--no-header", *no_header, "Write no header row of names");
  CLI::Option* ignore_trailing = command->add_flag("--ignore-trailing", options->ignore_trailing,
                                                   "Ignore bytes after the last whole record");
  command
      ->add_flag("--pad-last", options->pad_last,
                 "Keep bytes after the last whole record as a last record padded with zeros")
      ->excludes(ignore_trailing);
  auto records = std::make_shared<std::string>();
  auto delimiter = std::make_shared<std::string>();
  command->add_option("--records", *records,
                      "Only records FIRST-LAST, FIRST- or N, numbered as BASIC's GET numbers "
                      "them (header records of --skip included)");
  command->add_option("--count", options->count, "At most this many records")->check(record_count);
  command->add_flag("--record-numbers", options->record_numbers,
                    "Add a first column, record, with each record's number as GET has it");
  command->add_flag("--skip-empty", options->skip_empty,
                    "Leave out unwritten records (all bytes 0), counted on standard error");
  command->add_flag("--glyphs", options->glyphs,
                    "Control bytes 01-1F, 7F in strings as the pictures a PC screen showed");
  CLI::Option* fixed =
      command->add_flag("--fixed", options->fixed, "Numbers without exponents: 6000000, not 6e+06");
  auto numbers = std::make_shared<std::string>("shortest");
  add_choice(command, "--numbers", *numbers, number_styles,
             "MBF numbers as: shortest (reads back exactly), basic (as BASIC's PRINT: 3.3)")
      ->excludes(fixed);
  command->add_option("--delimiter", *delimiter, "CSV cell separator (,)");
  command->add_flag("--bom", options->bom,
                    "Start the text with a UTF-8 byte order mark (Excel needs it to read UTF-8)");
  command
      ->add_option("--layout-by", options->layout_by,
                   "FIELD=VALUE:LAYOUT: records whose FIELD dumps as VALUE have this layout, "
                   "once per kind; CSV, TSV: -o OUT.csv gives OUT-VALUE.csv for each")
      ->allow_extra_args(false);
  command
      ->add_option("--jobs", options->jobs,
                   "Threads that format rows (the processors the process may use)")
      ->check(CLI::PositiveNumber)
      ->default_str("");
  command->add_option("-o,--output", options->output, "Output file (standard output)");
  command->add_option("FILE", options->input, "Input file, - for standard input");
  return [=] {
    options->format = row_formats.at(*format);
    options->header = !*no_header;
    options->basic_numbers = number_styles.at(*numbers);
    options->layout = layout_text(options->layout);
    if (!records->empty()) {
      const record_range range = parse_record_range(*records);
      options->first_record = range.first;
      options->last_record = range.last;
    }
    if (!delimiter->empty()) options->delimiter = delimiter_option(*delimiter, options->format);
    return dump(*options);
  };
}

}  // namespace mbf
