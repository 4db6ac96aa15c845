// mbf: dumps BASIC data files of MBF numbers to CSV, TSV or JSON Lines, loads them back,
// recodes their floating-point fields between MBF and IEEE, explains single values, and reads
// record layouts out of BASIC programs.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "commands.hpp"
#include "msbin/layout.hpp"
#ifdef _WIN32
#include "windows.hpp"
#endif

namespace {

// The subcommands, in the order the help lists them.
struct subcommand {
  const char* name;
  mbf::command_runner (*add)(CLI::App& app);
};
constexpr subcommand subcommands[] = {
    {"dump", mbf::add_dump_command},       {"load", mbf::add_load_command},
    {"recode", mbf::add_recode_command},   {"show", mbf::add_show_command},
    {"list", mbf::add_list_command},       {"layout", mbf::add_layout_command},
    {"guess", mbf::add_guess_command},     {"tokenise", mbf::add_tokenise_command},
    {"migrate", mbf::add_migrate_command},
};

constexpr const char* manual_and_exit_statuses =
    "The man page (man mbf) has every option and example.\n"
    "\n"
    "Exit status: 0 done; 1 bad data, or a file that could not be read or written; 2 a command\n"
    "line that does not parse.";

// The subcommands that take a layout, whose help lists the field types.
bool takes_a_layout(const std::string& name) {
  return name == "dump" || name == "load" || name == "recode";
}

// "dump, load, recode and show"
std::string subcommand_list() {
  std::string list;
  constexpr std::size_t count = std::size(subcommands);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) list += i + 1 == count ? " and " : ", ";
    list += subcommands[i].name;
  }
  return list;
}

// A first argument that is neither a subcommand nor --help or --version gets a message that
// names it (left to the parser, it would only hear that a subcommand is required).
bool refuse_unknown_subcommand(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string first = argv[1];
  for (const char* known : {"-h", "--help", "--version"}) {
    if (first == known) return false;
  }
  for (const subcommand& s : subcommands) {
    if (first == s.name) return false;
  }
  std::fprintf(stderr, "mbf: %s %s; the subcommands are %s\n", first.c_str(),
               first[0] == '-' ? "is not an option here" : "is not a subcommand",
               subcommand_list().c_str());
  return true;
}

// Levenshtein distance, for suggesting the option a misspelt one meant.
std::size_t distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// An option the subcommand does not have is named first, with the nearest one it has: left to
// the parser, a misspelt --layot would be reported as a missing --layout, and a misspelt
// --formt as an unexpected argument that reads like the input file's fault.
bool refuse_unknown_option(CLI::App& command, const std::vector<const char*>& arguments) {
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string argument = arguments[i];
    if (argument == "--") return false;
    if (argument.size() < 2 || argument[0] != '-') continue;
    const std::string name = argument.substr(0, argument.find('='));
    if (const CLI::Option* option = command.get_option_no_throw(name)) {
      // A value of its own follows an option that takes one, unless given with '='.
      if (option->get_type_size_min() > 0 && name.size() == argument.size()) ++i;
      continue;
    }
    if (name == "-h" || name == "--help") return false;
    std::string nearest;
    std::size_t best = 3;  // suggest only what is at most two edits away
    for (const CLI::Option* option : command.get_options()) {
      for (const std::string& long_name : option->get_lnames()) {
        const std::size_t d = distance(name, "--" + long_name);
        if (d < best) best = d, nearest = "--" + long_name;
      }
    }
    std::fprintf(stderr, "mbf: %s: unknown option %s%s\n", command.get_name().c_str(), name.c_str(),
                 nearest.empty() ? "" : ("; did you mean " + nearest + "?").c_str());
    return true;
  }
  return false;
}

// The parser's messages in the tool's own voice: "mbf: " and a lower-case start, one line
// with no hint lines after it.
std::string parse_failure(const CLI::App*, const CLI::Error& e) {
  std::string message = e.what();
  if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) &&
      std::islower(static_cast<unsigned char>(message[1]))) {
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  }
  return "mbf: " + message + "\n";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  mbf::windows::start(argc, argv);
#endif
  CLI::App app{
      "Dumps, loads, recodes and explains BASIC data files of MBF numbers, and lists "
      "BASIC programs.",
      "mbf"};
  app.set_version_flag("--version", "mbf " MSBIN_VERSION);
  // Every option starts with "-", on Windows too, where "/" would otherwise start one as well:
  // an argument such as /data/PRICES.DAT is a file.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.footer(msbin::field_types_help() + manual_and_exit_statuses);
  app.failure_message(parse_failure);

  std::map<const CLI::App*, mbf::command_runner> runners;
  for (const subcommand& s : subcommands) {
    mbf::command_runner run = s.add(app);
    CLI::App* command = app.get_subcommand(s.name);
    // A subcommand with a footer of its own keeps it.
    if (!takes_a_layout(s.name) && command->get_footer() == app.get_footer()) {
      command->footer(manual_and_exit_statuses);
    }
    runners.emplace(command, std::move(run));
  }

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
  } else if (argc >= 2 && argv[1][0] != '-' &&
             refuse_unknown_option(*app.get_subcommand(argv[1]), arguments)) {
    return 2;
  }
  try {
    app.parse(static_cast<int>(arguments.size()), arguments.data());
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }

  try {
    return runners.at(app.get_subcommands().front())();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mbf: %s\n", e.what());
    return 1;
  }
}
