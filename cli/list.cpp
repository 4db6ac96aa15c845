// mbf list: a tokenised or protected GW-BASIC program as the text the interpreter lists.
#include <memory>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "input.hpp"
#include "msbin/basic/listing.hpp"
#include "msbin/code_page.hpp"
#include "options.hpp"
#include "output.hpp"
#include "program_input.hpp"

namespace mbf {

int list(const list_options& options) {
  const msbin::code_page text = code_page_or_fail(options.encoding);
  input_file input(options.input);
  refuse_output_over_input(input, options.output);
  const std::vector<unsigned char> bytes = input.read_all();

  std::string listing;
  msbin::basic::program_reading reading;
  if (msbin::basic::form_of(bytes) == msbin::basic::program_form::text) {
    listing.assign(bytes.begin(), bytes.end());
  } else {
    reading = read_whole_lines(input.name(), bytes, options.dialect);
    if (reading.error && reading.lines.empty()) throw failure(damage_text(input.name(), reading));
    const std::vector<msbin::basic::program_line>& lines = reading.lines;
    if (options.crlf) {
      listing = msbin::basic::saved_text(lines);
    } else {
      for (const msbin::basic::program_line& line : lines) {
        try {
          text.decode(msbin::basic::listed_line(line), listing);
        } catch (const msbin::encoding_error& e) {
          throw failure(input.name() + ": line " + std::to_string(line.number.value_or(0)) + ": " +
                        e.what());
        }
        listing += '\n';
      }
    }
  }
  output_file output(options.output);
  output.write(listing);
  output.commit();
  // A damaged program: its whole lines are listed, for what can be recovered, then the fault.
  if (reading.error) throw failure(damage_text(input.name(), reading));
  return 0;
}

command_runner add_list_command(CLI::App& app) {
  auto options = std::make_shared<list_options>();
  auto dialect = std::make_shared<std::string>("gw");
  CLI::App* command =
      app.add_subcommand("list", "Write a GW-BASIC program as text, as the interpreter lists it");
  command->add_option("--encoding", options->encoding, "Code page of the program's text (CP437)");
  command->add_flag("--crlf", options->crlf,
                    "The interpreter's own bytes: code page, CR LF line ends, a final 0x1A");
  add_choice(command, "--dialect", *dialect, dialects, dialect_help);
  command->add_option("-o,--output", options->output, "Output file (standard output)");
  command->add_option("PROGRAM", options->input, "Program file, - for standard input");
  return [=] {
    options->dialect = dialects.at(*dialect);
    return list(*options);
  };
}

}  // namespace mbf
