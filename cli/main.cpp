// mbf: dumps BASIC data files of MBF numbers to CSV, TSV or JSON Lines, loads them back,
// recodes their floating-point fields between MBF and IEEE, explains single values, and reads
// record layouts out of BASIC programs.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "commands.hpp"
#include "files.hpp"

namespace {

// "@FILE" stands for the contents of FILE.
std::string layout_text(const std::string& argument) {
  if (argument.empty() || argument[0] != '@') return argument;
  if (argument == "@") throw mbf::failure("layout: no file name after @");
  try {
    mbf::input_file file(argument.substr(1));
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = file.read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  } catch (const mbf::failure& e) {
    // Said as it is, "FILE: No such file or directory" would read as the data file's fault.
    throw mbf::failure(std::string("layout file ") + e.what());
  }
}

// The names an option takes, and what each stands for.
template <typename Value>
using choices = std::map<std::string, Value>;

const choices<msbin::text_format> formats{{"csv", msbin::text_format::csv},
                                          {"tsv", msbin::text_format::tsv},
                                          {"jsonl", msbin::text_format::jsonl}};
const choices<mbf::layout_format> layout_formats{{"text", mbf::layout_format::text},
                                                 {"jsonl", mbf::layout_format::jsonl}};
const choices<mbf::recode_target> targets{{"ieee", mbf::recode_target::ieee},
                                          {"mbf", mbf::recode_target::mbf}};
const choices<mbf::impossible_policy> policies{{"error", mbf::impossible_policy::error},
                                               {"zero", mbf::impossible_policy::zero}};

// Adds an option that takes one of the names of names: the help lists them and parsing
// refuses any other.
template <typename Value>
CLI::Option* add_choice(CLI::App* command, const std::string& option, std::string& text,
                        const choices<Value>& names, const std::string& help) {
  std::vector<std::string> keys;
  for (const auto& entry : names) keys.push_back(entry.first);
  return command->add_option(option, text, help)->check(CLI::IsMember(keys));
}

// A first argument that is neither a subcommand nor --help or --version gets a message that
// names it (left to the parser, it would only hear that a subcommand is required).
bool refuse_unknown_subcommand(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string first = argv[1];
  for (const char* known :
       {"dump", "load", "recode", "show", "layout", "-h", "--help", "--version"}) {
    if (first == known) return false;
  }
  std::fprintf(stderr, "mbf: %s %s; the subcommands are dump, load, recode, show and layout\n",
               first.c_str(), first[0] == '-' ? "is not an option here" : "is not a subcommand");
  return true;
}

// A count of bytes: decimal digits only, so that "-3" is refused rather than wrapped around,
// and no more than 64 bits hold, so that a huge one is refused rather than cut down.
const CLI::Validator byte_count(
    [](std::string& text) {
      std::uint64_t count = 0;
      const char* end = text.data() + text.size();
      const auto [stop, error] = std::from_chars(text.data(), end, count);
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return text + " is not a number of bytes";
      }
      return error == std::errc() && stop == end ? std::string()
                                                 : text + " bytes is more than a file can hold";
    },
    "BYTES");

constexpr const char* layout_help = "Fields of a record: [NAME:]TYPE,... or @FILE";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Dumps, loads, recodes and explains BASIC data files of MBF numbers.", "mbf"};
  app.set_version_flag("--version", "mbf " MSBIN_VERSION);
  app.require_subcommand(1);
  // One line per failure, with no hint lines after it.
  app.failure_message(
      [](const CLI::App*, const CLI::Error& e) { return "mbf: " + std::string(e.what()) + "\n"; });

  mbf::dump_options dump;
  std::string dump_format = "csv";
  bool dump_no_header = false;
  CLI::App* dump_command = app.add_subcommand("dump", "Write the records of FILE as text rows");
  dump_command->add_option("--layout", dump.layout, layout_help)->required();
  dump_command->add_option("--skip", dump.skip, "Bytes before the first record")->check(byte_count);
  add_choice(dump_command, "--format", dump_format, formats, "Text format (csv)");
  dump_command->add_option("--encoding", dump.encoding, "Code page of the strings (CP437)");
  dump_command->add_flag("--no-header", dump_no_header, "Write no header row of names");
  dump_command->add_flag("--ignore-trailing", dump.ignore_trailing,
                         "Ignore bytes after the last whole record");
  dump_command->add_option("-o,--output", dump.output, "Output file (standard output)");
  dump_command->add_option("FILE", dump.input, "Input file, - for standard input");

  mbf::load_options load;
  std::string load_format = "csv";
  bool load_no_header = false;
  CLI::App* load_command = app.add_subcommand("load", "Write text rows as records to the -o file");
  load_command->add_option("--layout", load.layout, layout_help)->required();
  add_choice(load_command, "--format", load_format, formats, "Text format (csv)");
  load_command->add_option("--encoding", load.encoding, "Code page of the strings (CP437)");
  load_command->add_flag("--no-header", load_no_header, "The input has no header row");
  load_command->add_flag("--truncate", load.truncate, "Cut strings too long for their field");
  load_command->add_option("-o,--output", load.output, "Output file, - for standard output")
      ->required();
  load_command->add_option("FILE", load.input, "Input file, - for standard input");

  mbf::recode_options recode;
  std::string recode_to;
  std::string recode_impossible = "error";
  CLI::App* recode_command =
      app.add_subcommand("recode", "Rewrite the floating-point fields between MBF and IEEE");
  recode_command->add_option("--layout", recode.layout, layout_help)->required();
  add_choice(recode_command, "--to", recode_to, targets,
             "ieee: mbf4/mbf8 fields to IEEE; mbf: f4/f8 fields to MBF")
      ->required();
  recode_command
      ->add_option("--skip", recode.skip, "Bytes before the first record, copied as they are")
      ->check(byte_count);
  add_choice(recode_command, "--impossible", recode_impossible, policies,
             "A value without MBF form: error, or zero for an MBF zero with its sign (error)");
  recode_command->add_flag("--ignore-trailing", recode.ignore_trailing,
                           "Copy bytes after the last whole record as they are");
  recode_command->add_option("-o,--output", recode.output, "Output file (standard output)");
  recode_command->add_option("FILE", recode.input, "Input file, - for standard input");

  std::vector<std::string> values;
  CLI::App* show_command =
      app.add_subcommand("show", "Explain values: MBF bytes in hex, or decimal numbers");
  show_command->add_option("VALUE", values, "03B24982, \"03 B2 49 82\", 3.15149, ...")->required();

  mbf::layout_options layout;
  std::string layout_format = "text";
  CLI::App* layout_command = app.add_subcommand(
      "layout", "Print the record layouts a BASIC program (plain text) gives its files");
  add_choice(layout_command, "--format", layout_format, layout_formats,
             "text: FILE<TAB>LAYOUT lines; jsonl: objects with lines and notes (text)");
  layout_command->add_option("--encoding", layout.encoding, "Code page of the program (CP437)");
  layout_command->add_option("PROGRAM", layout.input, "The program, - for standard input")
      ->required();

  if (refuse_unknown_subcommand(argc, argv)) return 2;
  // show takes values like -inf and -1e5, which would otherwise read as options: unless help
  // is asked for, everything after "show" is a value.
  std::vector<const char*> arguments(argv, argv + argc);
  if (argc >= 2 && std::string(argv[1]) == "show") {
    const bool help = std::any_of(argv + 2, argv + argc, [](const char* a) {
      return std::string(a) == "-h" || std::string(a) == "--help";
    });
    const bool separated = argc >= 3 && std::string(argv[2]) == "--";
    if (!help && !separated) arguments.insert(arguments.begin() + 2, "--");
  }
  try {
    app.parse(static_cast<int>(arguments.size()), arguments.data());
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }

  try {
    if (*dump_command) {
      dump.format = formats.at(dump_format);
      dump.header = !dump_no_header;
      dump.layout = layout_text(dump.layout);
      return mbf::dump(dump);
    }
    if (*load_command) {
      load.format = formats.at(load_format);
      load.header = !load_no_header;
      load.layout = layout_text(load.layout);
      return mbf::load(load);
    }
    if (*recode_command) {
      recode.to = targets.at(recode_to);
      recode.impossible = policies.at(recode_impossible);
      recode.layout = layout_text(recode.layout);
      return mbf::recode(recode);
    }
    if (*layout_command) {
      layout.format = layout_formats.at(layout_format);
      return mbf::layout(layout);
    }
    return mbf::show(values);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mbf: %s\n", e.what());
    return 1;
  }
}
