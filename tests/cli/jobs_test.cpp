// --jobs: several threads write what one does, byte for byte, and fail as one does, on inputs
// of several chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

class jobs : public mbf_test {};

const char* const job_counts[] = {"2", "3", "8"};

// Where two texts part, for a readable failure.
testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
         << at << ": \"" << actual.substr(from, 80) << "\" against \"" << expected.substr(from, 80)
         << "\"";
}

// Every field type, 50 bytes a record; random bytes are good data for each of them in CP437.
constexpr const char* every_type =
    "a:i1,b:i2,c:i4,d:u1,e:u2,f:u4,g:mbf4,h:mbf8,i:f4,j:f8,k:s7,l:h3,m:x2";
constexpr std::size_t every_type_size = 50;

// Records of random bytes from a fixed seed, every seventh one unwritten (all zero bytes):
// 20000 of them are four chunks of dump's and more than a dozen of load's.
std::string random_records(std::size_t count, std::size_t size) {
  std::mt19937_64 random(20261224);
  std::string records(count * size, '\0');
  for (std::size_t r = 0; r < count; ++r) {
    if (r % 7 == 3) continue;
    for (std::size_t b = 0; b < size; ++b) records[r * size + b] = static_cast<char>(random());
  }
  return records;
}

TEST_F(jobs, dump_writes_what_one_job_writes_for_every_field_type_and_option) {
  put("in.dat", random_records(20000, every_type_size));
  const strings cases[] = {
      {"--format", "csv"},
      {"--format", "tsv"},
      {"--format", "jsonl"},
      {"--fixed", "--delimiter", ";"},
      {"--record-numbers", "--format", "jsonl"},
      {"--skip-empty", "--record-numbers"},
      {"--records", "3001-17000", "--no-header"},
      {"--skip", "100", "--count", "12345"},
      // Three kinds, told apart by field d, in one output.
      {"--format", "jsonl", "--layout-by", "d=1:p:h50", "--layout-by", "d=2:q:s25,r:mbf8,s:x17"},
  };
  for (const strings& options : cases) {
    strings args = {"dump", "in.dat", "--layout", every_type};
    args.insert(args.end(), options.begin(), options.end());
    SCOPED_TRACE(options.front() + " ...");
    strings one = args;
    one.insert(one.begin() + 1, {"--jobs", "1"});
    const outcome expected = mbf(one);
    ASSERT_EQ(expected.exit, 0) << expected.err;
    for (const char* count : job_counts) {
      SCOPED_TRACE(count);
      strings several = args;
      several.insert(several.begin() + 1, {"--jobs", count});
      const outcome run = mbf(several);
      EXPECT_EQ(run.exit, 0);
      EXPECT_EQ(run.err, expected.err);
      EXPECT_TRUE(same_text(run.out, expected.out));
    }
  }
}

TEST_F(jobs, dump_writes_the_files_of_each_kind_as_one_job_does) {
  put("in.dat", random_records(20000, every_type_size));
  const strings args = {"dump",      "--layout",    every_type,  "--layout-by",
                        "d=7:p:h50", "--layout-by", "d=9:q:s50", "--skip-empty",
                        "-o",        "out.csv",     "in.dat"};
  auto with_jobs = [&](const char* count) {
    strings with = args;
    with.insert(with.begin() + 1, {"--jobs", count});
    return with;
  };
  const outcome expected = mbf(with_jobs("1"));
  ASSERT_EQ(expected.exit, 0) << expected.err;
  const std::string files[] = {get("out.csv"), get("out-7.csv"), get("out-9.csv")};
  for (const char* count : job_counts) {
    SCOPED_TRACE(count);
    const outcome run = mbf(with_jobs(count));
    EXPECT_EQ(run, expected);
    EXPECT_TRUE(same_text(get("out.csv"), files[0]));
    EXPECT_TRUE(same_text(get("out-7.csv"), files[1]));
    EXPECT_TRUE(same_text(get("out-9.csv"), files[2]));
  }
}

// The threads format later chunks while an earlier one fails: the failure reported is still
// the first in the file, and nothing is left behind.
TEST_F(jobs, dump_reports_the_first_failing_record_as_one_job_does) {
  constexpr std::size_t size = 64;  // 4096 records a chunk
  std::string records(30000 * size, 'a');
  const std::size_t bad[] = {25000, 9000, 5000};  // 1-based; chunks 7, 3 and 2
  const struct {
    const char* guards;
    std::size_t bad_records;  // how many of bad, from the end of the list
    const char* trailing;
    const char* named;
  } cases[] = {
      {"three bad records", 3, "", "record 5000"},
      {"one bad record in the last chunk", 1, "", "record 25000"},
      // A regular file's trailing bytes are refused before any record is read.
      {"a bad record before trailing bytes", 1, "xyz", "after record 30000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    std::string input = records;
    for (std::size_t i = 0; i < c.bad_records; ++i) input[(bad[i] - 1) * size] = '\x81';
    put("in.dat", input + c.trailing);
    const strings args = {"dump", "--layout", "name:s4,rest:x60", "--encoding", "ASCII", "-o",
                          "out",  "in.dat"};
    strings one = args;
    one.insert(one.begin() + 1, {"--jobs", "1"});
    const outcome expected = mbf(one);
    EXPECT_EQ(expected.exit, 1);
    EXPECT_TRUE(one_line_naming(expected.err, {"in.dat", c.named}));
    for (const char* count : job_counts) {
      SCOPED_TRACE(count);
      strings several = args;
      several.insert(several.begin() + 1, {"--jobs", count});
      EXPECT_EQ(mbf(several), expected);
      EXPECT_EQ(joined(names()), "in.dat");
    }
  }
}

TEST_F(jobs, must_be_a_positive_count) {
  put("in.dat", std::string(4, '\0'));
  for (const char* command : {"dump", "load"}) {
    for (const char* count : {"0", "-2", "many"}) {
      SCOPED_TRACE(std::string(command) + " --jobs " + count);
      const outcome run =
          mbf({command, "--jobs", count, "--layout", "v:mbf4", "-o", "out", "in.dat"});
      EXPECT_EQ(run.exit, 2);
      EXPECT_NE(run.err.find("--jobs"), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace msbin::test
