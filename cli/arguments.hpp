// Pieces of the command line that several subcommands declare alike, through CLI11.
#ifndef MSBIN_CLI_ARGUMENTS_HPP
#define MSBIN_CLI_ARGUMENTS_HPP

#include <CLI/CLI.hpp>
#include <map>
#include <string>
#include <vector>

#include "msbin/row_format.hpp"

namespace mbf {

// The names an option takes, and what each stands for.
template <typename Value>
using choices = std::map<std::string, Value>;

extern const choices<msbin::row_format> row_formats;
// --numbers: shortest (false) or basic (true), MBF numbers as BASIC's PRINT shows them.
extern const choices<bool> number_styles;
inline constexpr const char* number_styles_help =
    "MBF numbers as: shortest (reads back exactly), basic (as BASIC's PRINT: 3.3)";

// Adds an option that takes one of the names of names: the help lists them and parsing
// refuses any other.
template <typename Value>
CLI::Option* add_choice(CLI::App* command, const std::string& option, std::string& text,
                        const choices<Value>& names, const std::string& help) {
  std::vector<std::string> keys;
  for (const auto& entry : names) keys.push_back(entry.first);
  return command->add_option(option, text, help)->check(CLI::IsMember(keys));
}

// The same, setting value to what the name given stands for; a value not given stays as it is.
template <typename Value>
CLI::Option* add_choice(CLI::App* command, const std::string& option, Value& value,
                        const choices<Value>& names, const std::string& help) {
  std::vector<std::string> keys;
  for (const auto& entry : names) keys.push_back(entry.first);
  return command
      ->add_option_function<std::string>(
          option, [&value, &names](const std::string& name) { value = names.at(name); }, help)
      ->check(CLI::IsMember(keys));
}

// A count of bytes: decimal digits only, so that "-3" is refused rather than wrapped around,
// and no more than 64 bits hold, so that a huge one is refused rather than cut down.
extern const CLI::Validator byte_count;
// The same, for a count of records.
extern const CLI::Validator record_count;

inline constexpr const char* layout_help = "Fields of a record: [NAME:]TYPE,... or @FILE";

}  // namespace mbf

#endif  // MSBIN_CLI_ARGUMENTS_HPP
