// Test names made from the descriptions that table rows carry.
#ifndef MSBIN_TEST_NAMING_HPP
#define MSBIN_TEST_NAMING_HPP

#include <string>
#include <string_view>

namespace msbin::test {

// The description in snake_case, as a parameterised test's name: letters and digits in lower
// case, every other run of characters one underscore, and the sign of a negative number spelt
// out. "2^-128, smallest MBF" is "2_minus_128_smallest_mbf"; "UTF-16" is "utf_16".
std::string snake_case_name(std::string_view description);

}  // namespace msbin::test

#endif
