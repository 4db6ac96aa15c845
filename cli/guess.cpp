// mbf guess: a record layout proposed from the bytes of a data file alone.
#include "msbin/guess.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "input.hpp"
#include "msbin/basic/listing.hpp"
#include "msbin/basic/program_layout.hpp"
#include "msbin/layout.hpp"
#include "msbin/record_file.hpp"
#include "options.hpp"
#include "output.hpp"
#include "program_input.hpp"

namespace mbf {

namespace {

// Checks the layouts a program gives its files against the data: one line for each view,
// "fits" or why not, the views that fit first. Returns the exit status: 0 when one fits.
int check_program(const guess_options& options, const std::string& data_name,
                  const std::vector<unsigned char>& data) {
  input_file program(options.program);
  const std::vector<msbin::basic::program_line> lines =
      read_program_or_fail(program.name(), program.read_all(), options.dialect);
  const msbin::basic::program_layouts found = msbin::basic::find_layouts(lines);
  if (found.views.empty()) {
    throw failure(program.name() + ": no random-access file with a layout found");
  }
  // A view whose file the program names as a literal with the data file's name (case
  // ignored, as DOS ignores it, drive and folder left out) is the likeliest.
  const auto base_name = [](std::string name) {
    // The cut falls after the last slash, backslash or colon, so B:CUST.DAT and data/cust.dat both
    // come out as CUST.DAT.
    const std::size_t cut = name.find_last_of("/\\:");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  };
  // When the data comes from standard input, data_name is the words "standard input", not a path,
  // so the name comparison has no file name to work on.
  const std::string data_file = base_name(data_name);
  // The size test asks for at least one character between the quotes and keeps substr within the
  // string. A view whose file is not a quoted literal is never taken as named.
  const auto named = [&](const msbin::basic::record_view& view) {
    return view.file.size() > 2 && view.file.front() == '"' && view.file.back() == '"' &&
           base_name(view.file.substr(1, view.file.size() - 2)) == data_file;
  };
  // view points into found.views, which must stay alive and unchanged until the last line is
  // written.
  struct verdict {
    const msbin::basic::record_view* view;
    msbin::guess::layout_fit fit;
  };
  std::vector<verdict> verdicts;
  for (const msbin::basic::record_view& view : found.views) {
    verdicts.push_back({&view, msbin::guess::check_layout(data, msbin::parse_layout(view.layout),
                                                          static_cast<std::size_t>(options.skip))});
  }
  // Two stable passes give three ranks. The first brings the fitting and named views to the front,
  // the second the fitting ones, each keeping the order within its groups. With A not fitting, B
  // fitting, and C fitting and named, the order goes from A B C to C A B and then to C B A.
  std::stable_partition(verdicts.begin(), verdicts.end(),
                        [&](const verdict& v) { return v.fit.fits && named(*v.view); });
  std::stable_partition(verdicts.begin(), verdicts.end(),
                        [](const verdict& v) { return v.fit.fits; });
  output_file output("-");
  for (const verdict& v : verdicts) {
    std::string line = v.view->layout + "\n  " + (v.fit.fits ? "fits" : "does not fit") + ": " +
                       v.view->file + " of program line " + std::to_string(v.view->lines.front());
    if (named(*v.view)) line += ", the program's name for this file";
    // A summary of just "fits" would repeat what the line already says. A view that fits with some
    // other summary still has it shown.
    if (!v.fit.fits || v.fit.summary != "fits") line += "; " + v.fit.summary;
    output.write(line + "\n");
  }
  // The lines sit in the output's buffer until commit flushes them. The destructor does not flush,
  // so a return before this would lose them.
  output.commit();
  // After the partitions the first verdict fits if any does. There is a first one, because an
  // empty found.views has already thrown.
  if (verdicts.front().fit.fits) return 0;
  std::fprintf(stderr, "mbf: %s: none of the layouts of %s fits it\n", data_name.c_str(),
               program.name().c_str());
  return 1;
}

}  // namespace

// Reads the whole input into memory, then takes one of three ways: checking a program's layouts,
// checking one given layout, or guessing. Each writes its report to standard output and returns 0
// or 1; input that cannot be used at all is thrown as a failure instead.
int guess(const guess_options& options) {
  // Parsed before the input is opened, so a bad layout is reported without reading any data. The
  // empty layout is a placeholder that the other two ways never look at.
  const msbin::layout checked =
      options.check.empty() ? msbin::layout{} : parse_layout_or_fail(options.check);
  input_file input(options.input);
  const std::vector<unsigned char> data = input.read_all();
  // A skip equal to the size passes and leaves no bytes to examine. Past this test skip is at most
  // data.size(), so the casts to std::size_t here and in check_program lose nothing.
  if (options.skip > data.size()) {
    throw failure(input.name() + ": " + msbin::shorter_than_skip(options.skip));
  }
  if (!options.program.empty()) return check_program(options, input.name(), data);
  const bool json = options.format == guess_format::jsonl;
  const std::size_t skip = static_cast<std::size_t>(options.skip);

  if (!options.check.empty()) {
    const msbin::guess::layout_fit fit = msbin::guess::check_layout(data, checked, skip);
    output_file output("-");
    output.write(json ? msbin::guess::check_json(fit) : msbin::guess::check_lines(fit));
    output.commit();
    if (fit.fits) return 0;
    std::fprintf(stderr, "mbf: %s: the layout does not fit: %s\n", input.name().c_str(),
                 fit.summary.c_str());
    return 1;
  }

  msbin::guess::guess_options wanted;
  wanted.skip = skip;
  wanted.top = options.top;
  const msbin::guess::guess_result result = msbin::guess::guess_layout(data, wanted);
  // An empty message means a strong guess. With candidates and a message, the weak guesses are
  // still printed, the message goes to standard error and the status is 1. With no candidates the
  // message becomes the failure, before any output is opened.
  const std::string message = msbin::guess::guess_message(result);
  if (result.candidates.empty()) throw failure(input.name() + ": " + message);
  output_file output("-");
  output.write(json ? msbin::guess::guess_json(result, skip)
                    : msbin::guess::guess_lines(result, skip));
  output.commit();
  if (message.empty()) return 0;
  std::fprintf(stderr, "mbf: %s: %s\n", input.name().c_str(), message.c_str());
  return 1;
}

namespace {

const choices<guess_format> guess_formats{{"text", guess_format::text},
                                          {"jsonl", guess_format::jsonl}};

}  // namespace

// Declares the command's options and returns the function that runs it. CLI11 keeps references to
// the variables bound here and fills them in when it parses, after this function has returned, so
// they live in shared pointers that the returned lambda also holds.
command_runner add_guess_command(CLI::App& app) {
  auto options = std::make_shared<guess_options>();
  auto format = std::make_shared<std::string>("text");
  CLI::App* command =
      app.add_subcommand("guess", "Propose a record layout for FILE from its bytes alone");
  command->add_option("--skip", options->skip, "Bytes before the first record")->check(byte_count);
  add_choice(command, "--format", *format, guess_formats, "Output format (text)");
  command->add_option("--top", options->top, "Candidates to print, the best included (4)")
      ->check(CLI::Range(1, 100));
  command->add_option("--program", options->program,
                      "Check the layouts this BASIC program gives its files against FILE");
  auto dialect = std::make_shared<std::string>("gw");
  add_choice(command, "--dialect", *dialect, dialects, dialect_help);
  // Since the parser refuses --check together with --program, guess never has to choose between
  // them.
  command
      ->add_option("--check", options->check,
                   "Judge this layout (or @FILE of one) against FILE, field by field")
      ->excludes("--program");
  command->add_option("FILE", options->input, "Input file, - for standard input");
  command->footer(
      "The first line is the best layout, for --layout. Exit status: 0 for a strong guess, or a\n"
      "layout that fits with --check or --program; 1 when none is convincing (weak guesses are\n"
      "still printed), the layout does not fit, or the file cannot be read; 2 for a command\n"
      "line that does not parse.\n");
  // Copies the shared pointers, not the values, so it sees what parsing stored. The format and
  // dialect names can be turned into their enumerators only now, and layout_text must replace the
  // --check text before guess parses it as a layout.
  return [=] {
    options->format = guess_formats.at(*format);
    options->dialect = dialects.at(*dialect);
    options->check = layout_text(options->check);
    return guess(*options);
  };
}

}  // namespace mbf
