// What the tests of the mbf command share: a fresh directory for each test in which the real
// binary runs as a child process, the small price fixture, MBF values at the edges of the
// format, and comparisons that say where two outputs part.
#ifndef MSBIN_TESTS_CLI_MBF_TEST_HPP
#define MSBIN_TESTS_CLI_MBF_TEST_HPP

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/test/hex.hpp"
#include "msbin/test/process.hpp"
#include "msbin/test/scratch.hpp"

namespace msbin::test {

namespace fs = std::filesystem;
using namespace std::string_literals;
using strings = std::vector<std::string>;

template <typename T>
std::string bytes_of(T value) {
  std::string out(sizeof value, '\0');
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

template <typename T>
T value_of(std::string_view bytes) {
  T value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// Compares two files of records; a mismatch names the first record that differs and shows it.
testing::AssertionResult same_records(const std::string& actual, const std::string& expected,
                                      std::size_t record_size);

std::vector<std::string> lines_of(const std::string& text);

// Whether text is exactly one line, ending in a newline, that contains every one of words.
testing::AssertionResult one_line_naming(const std::string& text, const strings& words);

// Standard input from the file at stdin_path.
child_setup stdin_setup(const std::string& stdin_path);

// The arguments with "--jobs N" after a dump or load subcommand when MSBIN_TEST_JOBS is N, so
// that the same tests run the commands' parallel paths; as they are otherwise, and when they
// name their own --jobs.
strings with_test_jobs(const strings& args);

// The mbf the tests run: the one built beside them, or the one in the folder MSBIN_TEST_PROGRAMS
// names (a stand-in that runs the Windows build under Wine, say), which must write the same.
const char* mbf_program();

// A fresh directory for each test, with the names it holds, and mbf run in it.
class mbf_test : public testing::Test {
 protected:
  outcome mbf(const strings& args, const std::string& stdin_name = "") const {
    return run(mbf_program(), with_test_jobs(args), dir_,
               stdin_setup(stdin_name.empty() ? "" : (dir_ / stdin_name).string()));
  }
  outcome mbf(const strings& args, const child_setup& setup) const {
    return run(mbf_program(), with_test_jobs(args), dir_, setup);
  }
  void put(const std::string& name, const std::string& content) const {
    scratch_.put(name, content);
  }
  std::string get(const std::string& name) const { return scratch_.get(name); }
  bool has(const std::string& name) const { return scratch_.has(name); }
  std::set<std::string> names() const { return scratch_.names(); }
  void remove(const std::string& name) const { scratch_.remove(name); }

  scratch_dir scratch_{"msbin-cli"};
  const fs::path dir_ = scratch_.path();
};

inline const char* const formats[] = {"csv", "tsv", "jsonl"};

// MBF values as stored, least significant byte first: the edges of the range, the signed zero,
// the two exponent bytes that are subnormal as IEEE singles, and low-order bits that an IEEE
// double cannot hold.
extern const char* const mbf4_edges[13];
extern const char* const mbf8_edges[13];

inline constexpr const char* price_layout = "name:s8,qty:i2,price:mbf4,total:mbf8";

// Three records: a name that needs CSV quoting and holds CP437 0x81; a tab and the smallest
// MBF values; a backslash and the sign-only zeros BASIC writes for -0.
std::string price_records();

// A header and a row of the fixture's layout as CSV.
inline const std::string csv_header = "name,qty,price,total\n";
inline const std::string good_row = "ab,1,2.5,-3\n";

// Waits up to a few seconds for a name other than the given ones to appear in directory.
std::string wait_for_new_name(const fs::path& directory, const std::set<std::string>& known);

// Opens a FIFO for writing once its reader has it open: without blocking, so that a tool that
// never opens its input cannot hang the test. Returns -1 if the reader never comes.
int open_fifo_writer(const fs::path& path);

// Writes all of data, or as much as the reader takes before it goes.
void write_to(int fd, std::string_view data);

// A file of about size bytes: head, then unit over and over.
void write_repeated(const fs::path& path, const std::string& head, const std::string& unit,
                    std::size_t size);

inline constexpr std::size_t large_input = std::size_t{64} << 20;

// Waits up to a few seconds for the output under way in directory to hold something; returns
// the temporary file's name, or "" if none appeared.
std::string wait_for_output(const fs::path& directory, const std::set<std::string>& known);

}  // namespace msbin::test

#endif
