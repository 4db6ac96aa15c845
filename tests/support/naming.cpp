/*
 * Turns a description into a snake_case name in one pass over its characters, putting underscores
 * between words and trimming any left at the end.
 */
#include "msbin/test/naming.hpp"

#include <cctype>

namespace msbin::test {

std::string snake_case_name(std::string_view description) {
  std::string name;
  const auto separate = [&name] {
    if (!name.empty() && name.back() != '_') name += '_';
  };
  for (std::size_t i = 0; i < description.size(); ++i) {
    const auto c = static_cast<unsigned char>(description[i]);
    if (std::isalnum(c) != 0) {
      name += static_cast<char>(std::tolower(c));
    } else if (c == '-' &&
               (i == 0 || std::isalnum(static_cast<unsigned char>(description[i - 1])) == 0) &&
               i + 1 < description.size() &&
               std::isdigit(static_cast<unsigned char>(description[i + 1])) != 0) {
      // This '-' is a sign, as a digit follows and no letter or digit precedes: "2^-1" gives
      // "2_minus_1", but "10-5" gives "10_5".
      separate();
      name += "minus_";
    } else {
      separate();
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

}  // namespace msbin::test
