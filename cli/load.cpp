// mbf load: one record for each text row.
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "input.hpp"
#include "msbin/code_page.hpp"
#include "msbin/record_file.hpp"
#include "msbin/sessions.hpp"
#include "options.hpp"
#include "output.hpp"
#include "program_input.hpp"
#include "progress.hpp"
#include "record_input.hpp"

namespace mbf {

namespace {

// The bytes before the records: the first skip bytes of header_from.
std::string header_bytes(const load_options& options) {
  std::string header(static_cast<std::size_t>(options.skip), '\0');
  input_file original(options.header_from);
  if (original.read(header.data(), header.size()) < header.size()) {
    throw failure(original.name() + ": shorter than the " + std::to_string(options.skip) +
                  " header bytes of --skip");
  }
  return header;
}

}  // namespace

namespace {

// Loads the text at input_path with settings to sink, its header bytes given; returns nothing,
// the records' count is the sink's business.
void load_from(const msbin::load_settings& settings, const load_options& options,
               const std::string& input_path, output_file& output, msbin::byte_sink& sink,
               const std::string& header) {
  std::unique_ptr<msbin::load_session> session;
  as_failure("", [&] { session = std::make_unique<msbin::load_session>(settings); });
  std::optional<msbin::code_page> text_page;
  std::string text_encoding = options.text_encoding;
  for (char& c : text_encoding) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!options.text_encoding.empty() && text_encoding != "UTF-8" && text_encoding != "UTF8") {
    text_page.emplace(code_page_or_fail(options.text_encoding, false, "--text-encoding"));
  }
  input_file input(input_path);
  refuse_output_over_input(input, options.output);
  input_stream text(input, text_page ? &*text_page : nullptr);
  progress shown(input.size(), output.on_terminal());
  as_failure(input.name(), [&] {
    session->run(text.stream(), sink, header, [&] { shown.update(text.bytes_read()); });
  });
}

// Loads the data records from the input and each header view's records from its own text
// beside it (OUT-header.csv), in the order of their record numbers.
int load_with_program(msbin::load_settings settings, const load_options& options) {
  if (!options.layout.empty() || options.skip != 0 || !options.header_from.empty() ||
      !options.count_at.empty()) {
    throw failure(
        "--program: the program's views give the layouts and the header records; "
        "leave out --layout, --skip, --header-from and --count-at");
  }
  if (options.input == "-" || options.input.empty()) {
    throw failure(
        "--program: the header records are read from files beside the input; "
        "name it rather than standard input");
  }
  const msbin::view_plan plan =
      plan_or_fail(options.program, options.dialect, options.output, "--program", true);
  output_file output(options.output);
  msbin::string_sink header;
  for (const msbin::view_use& use : plan.uses) {
    if (use.role != msbin::view_role::own_records) continue;
    msbin::load_settings own = settings;
    own.layout = use.view.layout;
    load_from(own, options, msbin::kind_file(options.input, use.output_suffix), output, header, "");
  }
  settings.layout = plan.data().view.layout;
  settings.skip = header.bytes.size();
  file_sink sink(output);
  load_from(settings, options, options.input, output, sink, header.bytes);
  output.commit();
  return 0;
}

}  // namespace

int load(const load_options& options) {
  msbin::load_settings settings;
  settings.layout = options.layout;
  settings.format = options.format;
  settings.encoding = options.encoding;
  settings.header = options.header;
  settings.truncate = options.truncate;
  settings.trim = options.trim;
  settings.delimiter = options.delimiter;
  settings.by_name = options.by_name;
  settings.record_numbers = options.record_numbers;
  settings.glyphs = options.glyphs;
  settings.skip = options.skip;
  settings.count_at = options.count_at;
  settings.jobs = options.jobs;
  settings.chunk_bytes = options.chunk_bytes;
  // A code page given for the text is not second-guessed.
  if (!options.text_encoding.empty()) settings.cp437_option.clear();
  if (!options.program.empty()) return load_with_program(settings, options);
  // The session checks its settings first: the layout, the code page, the header's count.
  std::unique_ptr<msbin::load_session> session;
  as_failure("", [&] { session = std::make_unique<msbin::load_session>(settings); });
  // The text's own code page is the command's: its input is decoded to UTF-8 on the way.
  std::optional<msbin::code_page> text_page;
  std::string text_encoding = options.text_encoding;
  for (char& c : text_encoding) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // UTF-8 text is what the readers take as it is.
  if (!options.text_encoding.empty() && text_encoding != "UTF-8" && text_encoding != "UTF8") {
    text_page.emplace(code_page_or_fail(options.text_encoding, false, "--text-encoding"));
    if (!text_page->single_byte()) {
      throw failure("--text-encoding: " + options.text_encoding +
                    " is not a single-byte code page; iconv converts such text to UTF-8");
    }
  }
  if (!options.header_from.empty() && options.skip == 0) {
    throw failure("--header-from: --skip says how many of its bytes make the header");
  }
  input_file input(options.input);
  refuse_output_over_input(input, options.output);
  std::string header;
  if (!options.header_from.empty()) {
    refuse_output_over_input(input_file(options.header_from), options.output);
    header = header_bytes(options);
  }
  input_stream text(input, text_page ? &*text_page : nullptr);
  output_file output(options.output);
  if (session->rewrites_header() && !output.can_rewrite()) {
    throw failure("--count-at: " + output.name() +
                  " cannot be written to twice; write the records to a file with -o");
  }
  file_sink sink(output);
  progress shown(input.size(), output.on_terminal());
  as_failure(input.name(), [&] {
    session->run(text.stream(), sink, header, [&] { shown.update(text.bytes_read()); });
  });
  output.commit();
  return 0;
}

command_runner add_load_command(CLI::App& app) {
  auto options = std::make_shared<load_options>();
  auto format = std::make_shared<std::string>("csv");
  auto no_header = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand("load", "Write text rows as records to the -o file");
  command->add_option("--layout", options->layout, layout_help);
  command->add_option("--program", options->program,
                      "A BASIC program whose views of the -o file, matched by name, give the "
                      "layouts; header records come from IN-header.csv beside the input");
  auto dialect = std::make_shared<std::string>("gw");
  add_choice(command, "--dialect", *dialect, dialects, dialect_help);
  command->parse_complete_callback([=] {
    if (options->layout.empty() && options->program.empty()) throw CLI::RequiredError("--layout");
  });
  add_choice(command, "--format", *format, row_formats, "Text format (csv)");
  command->add_option("--encoding", options->encoding, "Code page of the strings (CP437)");
  command->add_flag("--no-header", *no_header, "The input has no header row");
  command->add_flag("--truncate", options->truncate, "Cut strings too long for their field");
  command->add_flag("--trim", options->trim,
                    "Pad right-aligned text fields (sNr) on the left, as RSET does (dump --trim)");
  auto delimiter = std::make_shared<std::string>();
  command->add_option("--text-encoding", options->text_encoding,
                      "Single-byte code page of the text input if not UTF-8 (CP437, ...)");
  command->add_option("--delimiter", *delimiter, "CSV cell separator (,)");
  command->add_flag("--by-name", options->by_name,
                    "Match the columns to the fields by the header's names, in any order");
  command->add_flag("--record-numbers", options->record_numbers,
                    "A first column of record numbers places each record (dump --record-numbers)");
  command->add_flag("--glyphs", options->glyphs,
                    "Read the pictures dump --glyphs writes back as control bytes");
  command->add_option("--skip", options->skip, "Header bytes to write: zeros, or --header-from's")
      ->check(byte_count);
  command->add_option("--header-from", options->header_from,
                      "Take the --skip header bytes from the start of this file (the original)");
  command->add_option("--count-at", options->count_at,
                      "OFFSET:TYPE: write the record count into the header there; 0:i2 for MKI$");
  command
      ->add_option("--jobs", options->jobs,
                   "Threads that read rows, where the text splits safely (the processors the "
                   "process may use)")
      ->check(CLI::PositiveNumber)
      ->default_str("");
  command->add_option("-o,--output", options->output, "Output file, - for standard output")
      ->required();
  command->add_option("FILE", options->input, "Input file, - for standard input");
  return [=] {
    options->format = row_formats.at(*format);
    options->header = !*no_header;
    if (!delimiter->empty()) options->delimiter = delimiter_option(*delimiter, options->format);
    if (!options->layout.empty()) options->layout = layout_text(options->layout);
    options->dialect = dialects.at(*dialect);
    return load(*options);
  };
}

}  // namespace mbf
