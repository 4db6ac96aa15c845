#include "arguments.hpp"

#include <charconv>
#include <cstdint>

namespace mbf {

const choices<msbin::row_format> row_formats{{"csv", msbin::row_format::csv},
                                             {"tsv", msbin::row_format::tsv},
                                             {"jsonl", msbin::row_format::jsonl}};
const choices<bool> number_styles{{"shortest", false}, {"basic", true}};

namespace {

// A whole number of what unit names: decimal digits only, so that "-3" is refused rather than
// wrapped around, and no more than 64 bits hold, so that a huge one is refused rather than cut.
CLI::Validator whole_number(const std::string& unit, const std::string& plural,
                            const std::string& name) {
  return CLI::Validator(
      [unit, plural](std::string& text) {
        std::uint64_t count = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, count);
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
          return text + " is not a number of " + plural;
        }
        return error == std::errc() && stop == end ? std::string()
                                                   : text + " " + plural + " is more than " + unit;
      },
      name);
}

}  // namespace

const CLI::Validator byte_count = whole_number("a file can hold", "bytes", "BYTES");
const CLI::Validator record_count = whole_number("a file can hold", "records", "RECORDS");

}  // namespace mbf
