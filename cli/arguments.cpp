#include "arguments.hpp"

#include <charconv>
#include <cstdint>

namespace mbf {

const choices<msbin::row_format> row_formats{{"csv", msbin::row_format::csv},
                                             {"tsv", msbin::row_format::tsv},
                                             {"jsonl", msbin::row_format::jsonl}};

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

}  // namespace mbf
