#include "mbf_test.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

namespace msbin::test {

testing::AssertionResult same_records(const std::string& actual, const std::string& expected,
                                      std::size_t record_size) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t start = at / record_size * record_size;
  return testing::AssertionFailure()
         << actual.size() << " bytes, expected " << expected.size() << "; first difference in "
         << "record " << start / record_size + 1 << " (byte " << at << "):\n  actual   "
         << hex(actual.substr(start, record_size)) << "\n  expected "
         << hex(expected.substr(start, record_size));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

testing::AssertionResult one_line_naming(const std::string& text, const strings& words) {
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1)
    return testing::AssertionFailure() << "not one line: \"" << text << "\"";
  for (const std::string& word : words) {
    if (text.find(word) == std::string::npos)
      return testing::AssertionFailure() << "\"" << word << "\" missing from \"" << text << "\"";
  }
  return testing::AssertionSuccess();
}

const char* mbf_program() {
  static const std::string program = [] {
    const char* folder = std::getenv("MSBIN_TEST_PROGRAMS");
    return folder != nullptr && *folder != '\0' ? std::string(folder) + "/mbf"
                                                : std::string(MBF_PATH);
  }();
  return program.c_str();
}

strings with_test_jobs(const strings& args) {
  const char* jobs = std::getenv("MSBIN_TEST_JOBS");
  if (jobs == nullptr || args.empty() || (args[0] != "dump" && args[0] != "load") ||
      std::find(args.begin(), args.end(), "--jobs") != args.end()) {
    return args;
  }
  strings with = args;
  with.insert(with.begin() + 1, {"--jobs", jobs});
  return with;
}

child_setup stdin_setup(const std::string& stdin_path) {
  child_setup setup;
  setup.stdin_path = stdin_path;
  return setup;
}

const char* const mbf4_edges[13] = {
    "00 00 00 01",  // 2^-128, the smallest
    "FF FF 7F FF",  // the largest
    "FF FF FF FF",  // the most negative
    "00 00 80 00",  // -0
    "00 00 00 00",  // 0
    "01 00 00 01",  // exponent byte 1 with the lowest fraction bit
    "03 00 80 01",  // exponent byte 1, negative, two low bits
    "FF FF 7F 01",  // the largest with exponent byte 1
    "01 00 00 02",  // exponent byte 2 with the lowest fraction bit
    "FF FF FF 02",  //
    "00 00 00 81",  // 1
    "00 00 80 81",  // -1
    "03 B2 49 82",  // 3.15149
};
const char* const mbf8_edges[13] = {
    "00 00 00 00 00 00 00 01",  // 2^-128
    "FF FF FF FF FF FF 7F FF",  // the largest
    "FF FF FF FF FF FF FF FF",  // the most negative
    "00 00 00 00 00 00 80 00",  // -0
    "00 00 00 00 00 00 00 00",  // 0
    "07 00 00 00 00 00 00 81",  // 1 + 7 * 2^-56: three low bits an IEEE double drops
    "01 00 00 00 00 00 80 01",  // the lowest bit at the bottom of the range
    "01 00 00 00 00 00 00 02",  //
    "FF FF FF FF FF FF 7F 02",  //
    "05 00 00 00 F9 02 15 A2",  // 1e10 and a little
    "50 F2 EA 1C 03 B2 49 82",  // 3.15149 as a double, 17 digits
    "00 00 00 00 00 00 00 BB",  // 2^58: from here to 2^60, 19-digit integers
    "ED 96 F1 79 8C FA 78 BC",  //
};

std::string price_records() {
  return "ab,\"c\x81  "s + from_hex("01 00 03 B2 49 82 50 F2 EA 1C 03 B2 49 82") + "tab\there"s +
         from_hex("FF FF 00 00 00 01 00 00 00 00 00 00 00 01") +  //
         "\\x      "s + from_hex("00 80 00 00 80 00 00 00 00 00 00 00 80 00");
}

std::string wait_for_new_name(const fs::path& directory, const std::set<std::string>& known) {
  for (int tries = 0; tries < 1000; ++tries) {
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename();
      if (known.count(name) == 0) return name;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return "";
}

// Opens a FIFO for writing once its reader has it open: without blocking, so that a tool that
// never opens its input cannot hang the test. Returns -1 if the reader never comes.
int open_fifo_writer(const fs::path& path) {
  int fifo = -1;
  for (int tries = 0; fifo < 0 && tries < 1000; ++tries) {
    fifo = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fifo < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (fifo >= 0) fcntl(fifo, F_SETFL, fcntl(fifo, F_GETFL) & ~O_NONBLOCK);
  return fifo;
}

// Writes all of data, or as much as the reader takes before it goes.
void write_to(int fd, std::string_view data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void write_repeated(const fs::path& path, const std::string& head, const std::string& unit,
                    std::size_t size) {
  std::string block;
  while (block.size() < (std::size_t{1} << 20)) block += unit;
  std::ofstream file(path, std::ios::binary);
  file << head;
  for (std::size_t done = head.size(); done < size; done += block.size()) file << block;
}

std::string wait_for_output(const fs::path& directory, const std::set<std::string>& known) {
  const std::string temporary = wait_for_new_name(directory, known);
  std::error_code error;
  for (int tries = 0;
       !temporary.empty() && tries < 5000 && fs::file_size(directory / temporary, error) == 0;
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return temporary;
}

}  // namespace msbin::test
