// mbf tokenise: a program in text saved in the interpreter's tokenised or protected form.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "input.hpp"
#include "msbin/basic/crunch.hpp"
#include "msbin/basic/listing.hpp"
#include "msbin/code_page.hpp"
#include "msbin/detail/messages.hpp"
#include "options.hpp"
#include "output.hpp"
#include "program_input.hpp"

namespace mbf {

namespace {

// "line 20 (line 3 of the file)", or "line 3 of the file" for a line without a number.
std::string place(const msbin::basic::program_line& line, std::size_t index) {
  const std::string in_file = "line " + std::to_string(index + 1) + " of the file";
  if (!line.number) return in_file;
  return "line " + std::to_string(*line.number) + " (" + in_file + ")";
}

// The lines of the text in the code page's bytes: as they are with crlf, else read as UTF-8
// (as list writes it) and encoded, a byte order mark at the start left out. A line that does not
// read, or holds a NUL (which would end its tokenised line early), fails naming it.
std::vector<msbin::basic::program_line> lines_of(const std::string& name,
                                                 std::span<const unsigned char> bytes,
                                                 const msbin::code_page& text, bool crlf) {
  constexpr unsigned char bom[] = {0xEF, 0xBB, 0xBF};
  if (!crlf && bytes.size() >= 3 && std::equal(bom, bom + 3, bytes.begin())) {
    bytes = bytes.subspan(3);
  }
  std::vector<msbin::basic::program_line> lines = msbin::basic::split_text(bytes);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    msbin::basic::program_line& line = lines[i];
    if (!crlf) {
      std::string encoded;
      try {
        text.encode(line.text, encoded);
      } catch (const msbin::encoding_error& e) {
        std::string message = name + ": " + place(line, i) + ": " + e.what();
        if (e.what() == msbin::detail::invalid_utf8()) {
          message +=
              " (text in the code page's own bytes, as SAVE \"X\",A and mbf list --crlf "
              "write it, is read with --crlf)";
        }
        throw failure(message);
      }
      line.text = std::move(encoded);
    }
    if (line.text.find('\0') != std::string::npos) {
      throw failure(name + ": " + place(line, i) +
                    ": holds a NUL character, which would end the line where it stands");
    }
  }
  return lines;
}

}  // namespace

int tokenise(const tokenise_options& options) {
  const msbin::code_page text = code_page_or_fail(options.encoding);
  input_file input(options.input);
  refuse_output_over_input(input, options.output);
  const std::vector<unsigned char> bytes = input.read_all();
  if (msbin::basic::form_of(bytes) != msbin::basic::program_form::text) {
    throw failure(input.name() + ": already tokenised; mbf list gives its text");
  }
  const std::vector<msbin::basic::program_line> lines =
      lines_of(input.name(), bytes, text, options.crlf);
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
  command->add_option("--encoding", options->encoding,
                      "Code page to save the program's text in (CP437); the text is UTF-8");
  command->add_flag("--crlf", options->crlf,
                    "The text is in the code page's own bytes, as SAVE \"X\",A and list --crlf "
                    "write it, not UTF-8");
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
