// mbf tokenise: a program in text saved in the interpreter's tokenised or protected form.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "input.hpp"
#include "msbin/basic/crunch.hpp"
#include "msbin/basic/listing.hpp"
#include "output.hpp"
#include "program_input.hpp"

namespace mbf {

int tokenise(const tokenise_options& options) {
  input_file input(options.input);
  refuse_output_over_input(input, options.output);
  const std::vector<unsigned char> bytes = input.read_all();
  if (msbin::basic::form_of(bytes) != msbin::basic::program_form::text) {
    throw failure(input.name() + ": already tokenised; mbf list gives its text");
  }
  const std::vector<msbin::basic::program_line> lines = msbin::basic::split_text(bytes);
  std::size_t unnumbered = 0;
  for (const msbin::basic::program_line& line : lines) {
    if (!line.number && !line.text.empty()) ++unnumbered;
  }
  std::vector<unsigned char> program = msbin::basic::crunch(lines, options.dialect);
  if (options.protect) program = msbin::basic::protect(program);
  output_file output(options.output);
  output.write(std::string(program.begin(), program.end()));
  output.commit();
  if (unnumbered > 0) {
    // The interpreter would run such a line at once rather than keep it.
    std::fprintf(stderr, "mbf: %s: %zu line%s without a line number left out\n",
                 input.name().c_str(), unnumbered, unnumbered == 1 ? "" : "s");
  }
  return 0;
}

command_runner add_tokenise_command(CLI::App& app) {
  auto options = std::make_shared<tokenise_options>();
  auto dialect = std::make_shared<std::string>("gw");
  CLI::App* command = app.add_subcommand(
      "tokenise", "Save a GW-BASIC program in text as the interpreter's SAVE does, tokenised");
  command->add_flag("--protect", options->protect, "As SAVE \"X\",P: protected (encrypted)");
  add_choice(command, "--dialect", *dialect, dialects, dialect_help);
  command->add_option("-o,--output", options->output, "Output file (standard output)");
  command->add_option("PROGRAM", options->input, "Program in text, - for standard input");
  return [=] {
    options->dialect = dialects.at(*dialect);
    return tokenise(*options);
  };
}

}  // namespace mbf
