// mbf guess: a record layout proposed from the bytes of a data file alone.
#include "msbin/guess.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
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
#include "output.hpp"

namespace mbf {

namespace {

std::string skip_hint(const guess_options& options, const msbin::guess::candidate& c) {
  const std::uint64_t skip = options.skip + c.header;
  return skip == 0 ? std::string() : " (dump with --skip " + std::to_string(skip) + ")";
}

std::string text_lines(const guess_options& options, const msbin::guess::guess_result& result) {
  std::string out;
  for (std::size_t i = 0; i < result.candidates.size(); ++i) {
    const msbin::guess::candidate& c = result.candidates[i];
    // Only the best layout is a line of its own; all else is a comment, so that the output is
    // a layout file as it stands.
    if (i == 1) out += "# alternatives:\n";
    out += (i == 0 ? "" : "# ") + c.layout + "\n#   " + msbin::guess::confidence_name(c.level) +
           ", " + c.reason + skip_hint(options, c) + "\n";
  }
  return out;
}

std::string json_lines(const guess_options& options, const msbin::guess::guess_result& result) {
  std::string out;
  for (std::size_t i = 0; i < result.candidates.size(); ++i) {
    const msbin::guess::candidate& c = result.candidates[i];
    const nlohmann::ordered_json line = {
        {"rank", i + 1},
        {"layout", c.layout},
        {"record_length", c.record_size},
        {"skip", options.skip + c.header},
        {"records", c.records},
        {"trailing", c.trailing},
        {"confidence", msbin::guess::confidence_name(c.level)},
        {"score", std::round(c.score * 1000) / 1000},
        {"reason", c.reason},
    };
    out += line.dump() + "\n";
  }
  return out;
}

}  // namespace

namespace {

// Checks the layouts a program gives its files against the data: one line for each view,
// "fits" or why not, the views that fit first. Returns the exit status: 0 when one fits.
int check_program(const guess_options& options, const std::string& data_name,
                  const std::vector<unsigned char>& data) {
  input_file program(options.program);
  std::vector<msbin::basic::program_line> lines;
  try {
    lines = msbin::basic::read_program(program.read_all());
  } catch (const msbin::basic::program_error& e) {
    throw failure(program.name() + ": " + e.what());
  }
  const msbin::basic::program_layouts found = msbin::basic::find_layouts(lines);
  if (found.views.empty()) {
    throw failure(program.name() + ": no random-access file with a layout found");
  }
  // A view whose file the program names as a literal with the data file's name (case
  // ignored, as DOS ignores it, drive and folder left out) is the likeliest.
  const auto base_name = [](std::string name) {
    const std::size_t cut = name.find_last_of("/\\:");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  };
  const std::string data_file = base_name(data_name);
  const auto named = [&](const msbin::basic::record_view& view) {
    return view.file.size() > 2 && view.file.front() == '"' && view.file.back() == '"' &&
           base_name(view.file.substr(1, view.file.size() - 2)) == data_file;
  };
  struct verdict {
    const msbin::basic::record_view* view;
    msbin::guess::layout_fit fit;
  };
  std::vector<verdict> verdicts;
  for (const msbin::basic::record_view& view : found.views) {
    verdicts.push_back({&view, msbin::guess::check_layout(data, msbin::parse_layout(view.layout),
                                                          static_cast<std::size_t>(options.skip))});
  }
  std::stable_partition(verdicts.begin(), verdicts.end(),
                        [&](const verdict& v) { return v.fit.fits && named(*v.view); });
  std::stable_partition(verdicts.begin(), verdicts.end(),
                        [](const verdict& v) { return v.fit.fits; });
  output_file output("-");
  for (const verdict& v : verdicts) {
    std::string line = v.view->layout + "\n  " + (v.fit.fits ? "fits" : "does not fit") + ": " +
                       v.view->file + " of program line " + std::to_string(v.view->lines.front());
    if (named(*v.view)) line += ", the program's name for this file";
    if (!v.fit.fits || v.fit.summary != "fits") line += "; " + v.fit.summary;
    output.write(line + "\n");
  }
  output.commit();
  if (verdicts.front().fit.fits) return 0;
  std::fprintf(stderr, "mbf: %s: none of the layouts of %s fits it\n", data_name.c_str(),
               program.name().c_str());
  return 1;
}

}  // namespace

int guess(const guess_options& options) {
  input_file input(options.input);
  const std::vector<unsigned char> data = input.read_all();
  if (options.skip > data.size()) {
    throw failure(input.name() + ": " + msbin::shorter_than_skip(options.skip));
  }
  if (!options.program.empty()) return check_program(options, input.name(), data);

  msbin::guess::guess_options wanted;
  wanted.skip = static_cast<std::size_t>(options.skip);
  wanted.top = options.top;
  const msbin::guess::guess_result result = msbin::guess::guess_layout(data, wanted);
  if (result.candidates.empty()) {
    throw failure(input.name() + ": no layout is convincing: " + result.note);
  }
  output_file output("-");
  output.write(options.format == guess_format::jsonl ? json_lines(options, result)
                                                     : text_lines(options, result));
  output.commit();
  if (result.level == msbin::guess::confidence::strong) return 0;
  std::fprintf(stderr, "mbf: %s: no layout is convincing; the best is only a weak guess\n",
               input.name().c_str());
  return 1;
}

namespace {

const choices<guess_format> guess_formats{{"text", guess_format::text},
                                          {"jsonl", guess_format::jsonl}};

}  // namespace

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
  command->add_option("FILE", options->input, "Input file, - for standard input");
  command->footer(
      "The first line is the best layout, for --layout. Exit status: 0 for a strong guess; 1 when\n"
      "none is convincing (weak guesses are still printed) or the file cannot be read; 2 for a\n"
      "command line that does not parse.\n");
  return [=] {
    options->format = guess_formats.at(*format);
    return guess(*options);
  };
}

}  // namespace mbf
