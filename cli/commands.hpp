// The subcommands of mbf and their options, as the command line sets them.
#ifndef MSBIN_CLI_COMMANDS_HPP
#define MSBIN_CLI_COMMANDS_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msbin/text_format.hpp"

namespace mbf {

using msbin::text_format;

// The bytes of records a command handles at once: about a mebibyte, so that memory stays
// flat whatever the file's size. The fuzz targets make it small, to reach the chunks' edges.
inline constexpr std::size_t default_chunk_bytes = std::size_t{1} << 20;

struct dump_options {
  std::string layout;  // the text of the layout, @FILE already read
  std::uint64_t skip = 0;
  text_format format = text_format::csv;
  std::string encoding = "CP437";
  bool header = true;
  bool ignore_trailing = false;
  std::string output = "-";
  std::string input = "-";
  std::size_t chunk_bytes = default_chunk_bytes;
};

struct load_options {
  std::string layout;
  text_format format = text_format::csv;
  std::string encoding = "CP437";
  bool header = true;
  bool truncate = false;
  std::string output;
  std::string input = "-";
  std::size_t chunk_bytes = default_chunk_bytes;
};

enum class recode_target { ieee, mbf };
enum class impossible_policy { error, zero };

struct recode_options {
  std::string layout;
  recode_target to = recode_target::ieee;
  std::uint64_t skip = 0;
  impossible_policy impossible = impossible_policy::error;
  bool ignore_trailing = false;
  std::string output = "-";
  std::string input = "-";
  std::size_t chunk_bytes = default_chunk_bytes;
};

enum class layout_format { text, jsonl };

struct layout_options {
  layout_format format = layout_format::text;
  std::string encoding = "CP437";
  std::string input = "-";
};

// Each returns the exit status; failures are thrown as mbf::failure.
int dump(const dump_options& options);
int load(const load_options& options);
int recode(const recode_options& options);
int show(const std::vector<std::string>& values);
int layout(const layout_options& options);

}  // namespace mbf

#endif  // MSBIN_CLI_COMMANDS_HPP
