// BASIC programs as the list and layout commands read them: in the dialect asked for, with a
// note where the program holds tokens that list differently in another.
#ifndef MSBIN_CLI_PROGRAM_INPUT_HPP
#define MSBIN_CLI_PROGRAM_INPUT_HPP

#include <string>
#include <vector>

#include "arguments.hpp"
#include "msbin/basic/listing.hpp"
#include "msbin/basic/program_layout.hpp"
#include "msbin/migrate.hpp"

namespace mbf {

extern const choices<msbin::basic::dialect> dialects;

inline constexpr const char* dialect_help =
    "Whose tokens: gw (GW-BASIC, BASICA) or pcjr (PCjr and Tandy 1000: NOISE, TERM)";

// The lines of a program of any form, as read_program reads them; a damaged one fails as
// "NAME: offset ...", and bytes that list but are laid out as no saved program is (see
// saved_program_fault) as "NAME: not a BASIC program ...". Where lines hold FE A4 or FE A6, says so
// on standard error once.
std::vector<msbin::basic::program_line> read_program_or_fail(
    const std::string& name, const std::vector<unsigned char>& bytes,
    msbin::basic::dialect dialect);

// The whole lines of a program of any form, as read_whole_lines reads them, with the note on
// FE A4 and FE A6 as read_program_or_fail gives it.
msbin::basic::program_reading read_whole_lines(const std::string& name,
                                               const std::vector<unsigned char>& bytes,
                                               msbin::basic::dialect dialect);

// The fault of a damaged program and how far it listed: "NAME: offset 46 (line 30): the file
// ends inside the line; listed up to line 20".
std::string damage_text(const std::string& name, const msbin::basic::program_reading& reading);

// The record views of the program at path, its $INCLUDE files found beside it.
msbin::basic::program_layouts program_layouts_or_fail(const std::string& path,
                                                      msbin::basic::dialect dialect);

// The plan of the data file at data_path from the views of the program at program_path; fails
// when no view of the program names the file, saying which files its views name. With
// bytes_of_data the file's bytes, where it exists, choose among the views as migrate chooses
// (plan_views); plan.data_fits tells whether the data view fits them.
msbin::view_plan plan_or_fail(const std::string& program_path, msbin::basic::dialect dialect,
                              const std::string& data_path, const std::string& option,
                              bool bytes_of_data);

}  // namespace mbf

#endif  // MSBIN_CLI_PROGRAM_INPUT_HPP
