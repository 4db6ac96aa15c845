// The names of the files a program opens, as far as its string expressions fold.
#ifndef MSBIN_BASIC_FILE_NAMES_HPP
#define MSBIN_BASIC_FILE_NAMES_HPP

#include <string>
#include <vector>

#include "program.hpp"

namespace msbin::basic::detail {

// Where a file is and what it is called, apart: "B:" and "\DATA\" and "SAVINGS1.FOS".
struct file_name {
  std::string place;  // the drive and directory, as written; "?" when a variable's value
  std::string name;   // the name itself, upper case as DOS takes it
  bool operator==(const file_name&) const = default;
};

// The names an OPEN's name expression can give: string literals joined with +, and variables
// assigned such expressions (each assignment a candidate). The part of a name after its last
// : or \ is kept when what comes before it does not fold. At most max_names, each once.
std::vector<file_name> file_names(const program& p, const span& expression);

inline constexpr std::size_t max_names = 16;

}  // namespace msbin::basic::detail

#endif  // MSBIN_BASIC_FILE_NAMES_HPP
