// Runs makesng, dumpsng, makedbl and dumpdbl as real processes, each in a fresh directory, and
// compares the data file they leave and their whole stdout, stderr and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/test/hex.hpp"
#include "msbin/test/process.hpp"
#include "msbin/test/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;
using msbin::test::hex;
using msbin::test::outcome;

void write_file(const fs::path& path, const bytes& content) {
  msbin::test::write_file(
      path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

bytes read_file(const fs::path& path) {
  const std::string content = msbin::test::read_file(path);
  return bytes(content.begin(), content.end());
}

// The reader's text for these values: one "%f" line each.
std::string lines_of(const std::vector<double>& values) {
  std::string text;
  char line[512];
  for (double value : values) {
    std::snprintf(line, sizeof line, "%f\n", value);
    text += line;
  }
  return text;
}

// The five lines both readers print for the file their writer makes.
const std::string five_lines = "0.000000\n3.151490\n6.302980\n9.454470\n12.605960\n";

// A record as some other producer of MBF data might have written it.
struct foreign_record {
  bytes mbf;     // as stored, least significant byte first
  double value;  // what the reader must print for it
  const char* guards;
};

struct program_pair {
  const char* name;
  const char* writer;
  const char* writer_name;
  const char* reader;
  const char* reader_name;
  const char* file_name;
  std::size_t record_size;
  bytes written;  // the whole file the writer must leave
  std::vector<foreign_record> foreign;
};

void PrintTo(const program_pair& p, std::ostream* os) { *os << p.name; }

const program_pair pairs[] = {
    {"single",
     MAKESNG_PATH,
     "makesng",
     DUMPSNG_PATH,
     "dumpsng",
     "fmbf.dat",
     4,
     {
         0x00, 0x00, 0x00, 0x00,  //
         0x03, 0xB2, 0x49, 0x82,  //
         0x03, 0xB2, 0x49, 0x83,  //
         0x82, 0x45, 0x17, 0x84,  //
         0x03, 0xB2, 0x49, 0x84,  //
     },
     {
         {{0x00, 0x00, 0x80, 0x81}, -1.0, "sign bit"},
         {{0x00, 0x00, 0x00, 0x80}, 0.5, "exponent byte 80"},
         {{0xF9, 0x02, 0x15, 0xA2}, 1e10, "every fraction byte in use"},
         {{0x12, 0x34, 0xD6, 0x00}, 0.0, "zero exponent with stray fraction and sign bits"},
         {{0xFF, 0xFF, 0x7F, 0xFF}, 0x1.fffffep126, "largest MBF single"},
     }},
    {"double",
     MAKEDBL_PATH,
     "makedbl",
     DUMPDBL_PATH,
     "dumpdbl",
     "dmbf.dat",
     8,
     {
         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
         0x50, 0xF2, 0xEA, 0x1C, 0x03, 0xB2, 0x49, 0x82,  //
         0x50, 0xF2, 0xEA, 0x1C, 0x03, 0xB2, 0x49, 0x83,  //
         0xC0, 0x35, 0xB0, 0x55, 0x82, 0x45, 0x17, 0x84,  //
         0x50, 0xF2, 0xEA, 0x1C, 0x03, 0xB2, 0x49, 0x84,  //
     },
     {
         {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x81}, -1.0, "sign bit"},
         {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 0.5, "exponent byte 80"},
         // 1e10 plus 7/8 of an IEEE unit in the last place: rounding would print .000002.
         {{0x07, 0x00, 0x00, 0x00, 0xF9, 0x02, 0x15, 0xA2},
          1e10,
          "three dropped fraction bits truncate, not round"},
         {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0x00},
          0.0,
          "zero exponent with stray fraction and sign bits"},
         // -(2^52 + 7/8): rounding or flooring would print ...497.
         {{0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xB5},
          -0x1p52,
          "negative values truncate toward zero"},
     }},
};

// The program the tests run: the one built beside them, or the one of that name in the folder
// MSBIN_TEST_PROGRAMS names (stand-ins that run the Windows build under Wine, say).
std::string stand_in(const char* built) {
  const char* folder = std::getenv("MSBIN_TEST_PROGRAMS");
  if (folder == nullptr || *folder == '\0') return built;
  return (fs::path(folder) / fs::path(built).filename()).string();
}

class data_file_programs : public testing::TestWithParam<program_pair> {
 protected:
  const program_pair& pair() const { return GetParam(); }
  fs::path data_file() const { return dir_ / pair().file_name; }
  // Runs a program without arguments in the test's directory, standard input from /dev/null.
  // Its standard output is captured, or goes to stdout_path when one is given.
  outcome run(const char* program, const char* stdout_path) const {
    msbin::test::child_setup setup = setup_;
    if (stdout_path != nullptr) setup.stdout_path = stdout_path;
    return msbin::test::run(stand_in(program), {}, dir_.path(), setup);
  }
  outcome run_writer(const char* stdout_path = nullptr) const {
    return run(pair().writer, stdout_path);
  }
  outcome run_reader(const char* stdout_path = nullptr) const {
    return run(pair().reader, stdout_path);
  }
  // The one line a program prints on stderr when a call on the data file fails.
  std::string file_error(const char* program, const char* message) const {
    return std::string(program) + ": " + pair().file_name + ": " + message + "\n";
  }

  msbin::test::scratch_dir dir_{"msbin-programs"};
  msbin::test::child_setup setup_;
};

TEST_P(data_file_programs, writer_writes_the_five_records) {
  EXPECT_EQ(run_writer(), (outcome{0, "", ""}));
  EXPECT_EQ(hex(read_file(data_file())), hex(pair().written));
  EXPECT_EQ(run_reader(), (outcome{0, five_lines, ""}));
}

TEST_P(data_file_programs, reader_prints_the_five_records) {
  write_file(data_file(), pair().written);
  EXPECT_EQ(run_reader(), (outcome{0, five_lines, ""}));
}

TEST_P(data_file_programs, writer_replaces_an_existing_file) {
  const struct {
    bytes before;
    const char* guards;
  } cases[] = {
      {pair().written, "second run over its own file"},
      {bytes(100, 0xA5), "longer file of other data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    write_file(data_file(), c.before);
    EXPECT_EQ(run_writer(), (outcome{0, "", ""}));
    EXPECT_EQ(hex(read_file(data_file())), hex(pair().written));
  }
}

TEST_P(data_file_programs, reader_ignores_records_after_the_fifth) {
  bytes longer = pair().written;
  longer.insert(longer.end(),
                pair().written.begin() + static_cast<std::ptrdiff_t>(4 * pair().record_size),
                pair().written.end());
  longer.insert(longer.end(), 3, 0x81);  // and a partial record
  write_file(data_file(), longer);
  EXPECT_EQ(run_reader(), (outcome{0, five_lines, ""}));
}

TEST_P(data_file_programs, reader_converts_records_of_another_producer) {
  bytes file;
  std::vector<double> values;
  std::string guards;
  for (const foreign_record& record : pair().foreign) {
    ASSERT_EQ(record.mbf.size(), pair().record_size) << record.guards;
    file.insert(file.end(), record.mbf.begin(), record.mbf.end());
    values.push_back(record.value);
    guards += std::string(record.guards) + "; ";
  }
  write_file(data_file(), file);
  SCOPED_TRACE(guards);
  EXPECT_EQ(run_reader(), (outcome{0, lines_of(values), ""}));
}

TEST_P(data_file_programs, reader_reports_a_missing_file) {
  EXPECT_EQ(run_reader(),
            (outcome{1, "", file_error(pair().reader_name, "No such file or directory")}));
  EXPECT_FALSE(fs::exists(data_file()));
}

TEST_P(data_file_programs, both_report_a_directory_in_place_of_the_file) {
  fs::create_directory(data_file());
  EXPECT_EQ(run_writer(), (outcome{1, "", file_error(pair().writer_name, "Is a directory")}));
  EXPECT_EQ(run_reader(), (outcome{1, "", file_error(pair().reader_name, "Is a directory")}));
}

TEST_P(data_file_programs, both_report_an_unreadable_file) {
  write_file(data_file(), pair().written);
  fs::permissions(data_file(), fs::perms::none);
  // The programs need no power to pass over permission bits, and without it the file's mode
  // binds them even when the tests run as root.
  setup_.bound_by_mode_bits = true;
  const outcome writer = run_writer();
  if (writer.exit == msbin::test::cannot_drop_capabilities) GTEST_SKIP() << writer.err;
  EXPECT_EQ(writer, (outcome{1, "", file_error(pair().writer_name, "Permission denied")}));
  EXPECT_EQ(run_reader(), (outcome{1, "", file_error(pair().reader_name, "Permission denied")}));
}

// The writes themselves only fill the stream's buffer; the full device refuses them when the
// buffer is flushed at the close, which the writer must check too.
TEST_P(data_file_programs, writer_reports_a_full_disk) {
  fs::create_symlink("/dev/full", data_file());
  EXPECT_EQ(run_writer(),
            (outcome{1, "", file_error(pair().writer_name, "No space left on device")}));
}

TEST_P(data_file_programs, reader_reports_a_full_standard_output) {
  write_file(data_file(), pair().written);
  EXPECT_EQ(run_reader("/dev/full"), (outcome{1, "",
                                              std::string(pair().reader_name) +
                                                  ": standard output: No space left on device\n"}));
}

TEST_P(data_file_programs, reader_reports_a_short_file) {
  const std::size_t size = pair().record_size;
  const struct {
    std::size_t bytes;
    const char* guards;
  } cases[] = {
      {0, "empty file"},
      {size - 1, "first record incomplete"},
      {size + 3, "one record and part of the next"},
      {3 * size, "three whole records"},
      {5 * size - 1, "last byte missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    const std::size_t records = c.bytes / size;
    write_file(data_file(), bytes(pair().written.begin(),
                                  pair().written.begin() + static_cast<std::ptrdiff_t>(c.bytes)));
    std::string expected_out;
    for (std::size_t start = 0, i = 0; i < records; ++i) {
      const std::size_t end = five_lines.find('\n', start) + 1;
      expected_out += five_lines.substr(start, end - start);
      start = end;
    }
    const std::string expected_err = std::string(pair().reader_name) + ": " + pair().file_name +
                                     ": short file: " + std::to_string(c.bytes) + " bytes hold " +
                                     std::to_string(records) + " of the 5 records\n";
    EXPECT_EQ(run_reader(), (outcome{1, expected_out, expected_err}));
  }
}

INSTANTIATE_TEST_SUITE_P(, data_file_programs, testing::ValuesIn(pairs),
                         [](const testing::TestParamInfo<program_pair>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
