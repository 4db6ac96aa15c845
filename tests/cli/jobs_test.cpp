// --jobs: several threads write what one does, byte for byte, and fail as one does, on inputs
// of several chunks: dump's records, and load's text however it splits (or falls back to one
// reader).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

// Runs dump and load with one job, keeps the outcome and the files as the reference, then repeats
// the same command with 2, 3 and 8 jobs and requires identical bytes, messages and exit status.
// The inputs come from fixed seeds or repeated text and are large enough to be cut into chunks, so
// threads may finish out of turn while the order of the output and the first error must stay those
// of the file. The last test needs no reference: it checks that counts which are not positive
// numbers are refused.
class jobs : public mbf_test {};

const char* const job_counts[] = {"2", "3", "8"};

// Where two texts part, for a readable failure.
testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // Shows up to 40 bytes before the difference and 80 in all: at 100 the excerpt starts at 60.
  // from is never past the end of either text, so substr does not throw even when one is a prefix
  // of the other.
  const std::size_t from = at < 40 ? 0 : at - 40;
  return testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
         << at << ": \"" << actual.substr(from, 80) << "\" against \"" << expected.substr(from, 80)
         << "\"";
}

// Every field type, 50 bytes a record; random bytes are good data for each of them in CP437.
constexpr const char* every_type =
    "a:i1,b:i2,c:i4,d:u1,e:u2,f:u4,g:mbf4,h:mbf8,i:f4,j:f8,k:s7,l:h3,m:x2";
// The sum of the field sizes, to be kept in step with the layout: 1+2+4+1+2+4+4+8+4+8+7+3+2.
constexpr std::size_t every_type_size = 50;

// Records of random bytes from a fixed seed, every seventh one unwritten (all zero bytes):
// 20000 of them are several chunks of dump's and of load's.
std::string random_records(std::size_t count, std::size_t size) {
  std::mt19937_64 random(20261224);
  std::string records(count * size, '\0');
  for (std::size_t r = 0; r < count; ++r) {
    // Records 4, 11, 18 and so on stay zero, which gives --skip-empty something to drop.
    if (r % 7 == 3) continue;
    for (std::size_t b = 0; b < size; ++b) records[r * size + b] = static_cast<char>(random());
  }
  return records;
}

TEST_F(jobs, dump_writes_what_one_job_writes_for_every_field_type_and_option) {
  put("in.dat", random_records(20000, every_type_size));
  // Field d is one random byte, so a value given to --layout-by picks about 1 in 256 of the 17143
  // written records, some 67. The layouts for 1 and 2 cover the same 50 bytes as the main one.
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
    // Without this, two runs failing alike would count as equal.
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
  // Read before the loop, since each later run writes to the same three names.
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
    // Marks the first bad_records entries of bad, so 1 marks only record 25000 and 3 marks them
    // all. 81 hex is outside ASCII and goes into the first byte of name: for record 5000 that is
    // offset 4999 * 64 = 319936.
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

// Every number type, no strings: CSV rows without a quote, which load splits among its threads.
constexpr const char* numbers_only = "a:i1,b:i2,c:i4,d:u1,e:u2,f:u4,g:mbf4,h:mbf8,i:f4,j:f8,l:h3";
// every_type without k and m: 50 - 7 - 2.
constexpr std::size_t numbers_only_size = 41;

// Every line end LF becomes CR LF from the line after `from` on.
std::string crlf_after(const std::string& text, std::size_t from) {
  std::string out;
  std::size_t line = 0;
  for (const char c : text) {
    if (c == '\n' && ++line > from) out += '\r';
    out += c;
  }
  return out;
}

// The line of text, 1-based, replaced.
std::string with_line(const std::string& text, std::size_t number, const std::string& line) {
  std::size_t start = 0;
  for (std::size_t n = 1; n < number; ++n) start = text.find('\n', start) + 1;
  return text.substr(0, start) + line + text.substr(text.find('\n', start));
}

TEST_F(jobs, load_writes_what_one_job_writes_however_the_text_splits) {
  put("every.dat", random_records(20000, every_type_size));
  put("numbers.dat", random_records(20000, numbers_only_size));
  // The text to load is made with one job, so a difference found below comes from load and not
  // from a threaded dump.
  auto dumped = [&](const char* file, const char* layout, const strings& options) {
    strings args = {"dump", file, "--jobs", "1", "--layout", layout};
    args.insert(args.end(), options.begin(), options.end());
    const outcome run = mbf(args);
    EXPECT_EQ(run.exit, 0) << run.err;
    return run.out;
  };
  const std::string numbers_csv = dumped("numbers.dat", numbers_only, {});
  const struct {
    const char* guards;
    const char* layout;
    std::string text;
    strings options;
  } cases[] = {
      {"CSV without a quote", numbers_only, numbers_csv, {}},
      {"CSV with a quoted cell after some chunks",
       numbers_only,
       with_line(numbers_csv, 12000, "\"-1\",2,3,4,5,6,7,8,9,10,0A0B0C"),
       {}},
      {"CSV with CR LF from the middle on", numbers_only, crlf_after(numbers_csv, 9000), {}},
      {"CSV with quoted strings", every_type, dumped("every.dat", every_type, {}), {}},
      {"TSV, record numbers",
       every_type,
       dumped("every.dat", every_type, {"--format", "tsv", "--record-numbers"}),
       {"--format", "tsv", "--record-numbers"}},
      {"TSV without a header",
       every_type,
       dumped("every.dat", every_type, {"--format", "tsv", "--no-header"}),
       {"--format", "tsv", "--no-header"}},
      {"JSON Lines",
       every_type,
       dumped("every.dat", every_type, {"--format", "jsonl"}),
       {"--format", "jsonl"}},
      {"JSON Lines with a byte order mark inside",
       numbers_only,
       with_line(dumped("numbers.dat", numbers_only, {"--format", "jsonl"}), 7000, "\xEF\xBB\xBF"),
       {"--format", "jsonl"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    put("in.txt", c.text);
    strings args = {"load", "in.txt", "--layout", c.layout, "-o", "out.dat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    strings one = args;
    one.insert(one.begin() + 1, {"--jobs", "1"});
    if (has("out.dat")) remove("out.dat");
    // The status is not required to be 0: a text that one job refuses is a reference too, and more
    // jobs must then refuse it with the same message.
    const outcome expected = mbf(one);
    // A missing file counts as an empty text, so more jobs must not leave records where one job
    // left none.
    const std::string records = has("out.dat") ? get("out.dat") : "";
    for (const char* count : job_counts) {
      SCOPED_TRACE(count);
      // Removed first, or a run that wrote nothing would be judged by the file of the run before.
      if (has("out.dat")) remove("out.dat");
      strings several = args;
      several.insert(several.begin() + 1, {"--jobs", count});
      EXPECT_EQ(mbf(several), expected);
      EXPECT_TRUE(same_text(has("out.dat") ? get("out.dat") : "", records));
    }
  }
}

TEST_F(jobs, load_reports_the_first_bad_line_as_one_job_does) {
  put("every.dat", random_records(20000, every_type_size));
  const std::string jsonl =
      mbf({"dump", "every.dat", "--jobs", "1", "--layout", every_type, "--format", "jsonl"}).out;
  const std::string tsv =
      mbf({"dump", "every.dat", "--jobs", "1", "--layout", every_type, "--format", "tsv"}).out;
  const struct {
    const char* guards;
    std::string text;
    const char* format;
    const char* named;
  } cases[] = {
      {"two bad lines in later chunks", with_line(with_line(jsonl, 18000, "{"), 15000, "[]"),
       "jsonl", "line 15000"},
      {"a number out of range in the last chunk",
       with_line(tsv, 19999,
                 "1\t2\t3\t4\t5\t6\t1e39"
                 "\t8\t9\t10\tx\tABCDEF"),
       "tsv", "line 19999"},
      {"too few cells in the second chunk", with_line(tsv, 2500, "1\t2"), "tsv", "line 2500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    put("in.txt", c.text);
    const strings args = {"load",     "in.txt", "--layout", every_type,
                          "--format", c.format, "-o",       "out"};
    strings one = args;
    one.insert(one.begin() + 1, {"--jobs", "1"});
    const outcome expected = mbf(one);
    EXPECT_EQ(expected.exit, 1);
    EXPECT_TRUE(one_line_naming(expected.err, {"in.txt", c.named}));
    for (const char* count : job_counts) {
      SCOPED_TRACE(count);
      strings several = args;
      several.insert(several.begin() + 1, {"--jobs", count});
      EXPECT_EQ(mbf(several), expected);
      EXPECT_EQ(joined(names()), "every.dat in.txt");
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
      // 2 is the status of a refused option, apart from the 1 of bad data, so the count has to be
      // the cause whatever in.dat holds.
      EXPECT_EQ(run.exit, 2);
      EXPECT_NE(run.err.find("--jobs"), std::string::npos) << run.err;
    }
  }
}

// The threads of a run of mbf without --jobs, started on the first of the processors this test
// may use, as a shell's taskset would: it waits for its standard input, a pipe the test holds
// open, once its threads are up. Returns the threads that the process holds then.
std::size_t threads_waiting_for_input(const strings& args, std::size_t processors) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return 0;
  cpu_set_t some;
  CPU_ZERO(&some);
  std::size_t taken = 0;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu) {
    if (CPU_ISSET(cpu, &mine)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  }
  int input[2];
  if (pipe(input) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    sched_setaffinity(0, sizeof some, &some);
    dup2(input[0], 0);
    close(input[0]);
    close(input[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> argv{const_cast<char*>(MBF_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(MBF_PATH, argv.data());
    _exit(127);
  }
  close(input[0]);
  // The count settles once every thread has started; at most a few seconds on a busy machine.
  const std::filesystem::path tasks = "/proc/" + std::to_string(child) + "/task";
  std::size_t seen = 0;
  for (int tries = 0, same = 0; tries < 100 && same < 4; ++tries) {
    std::size_t now = 0;
    for ([[maybe_unused]] const auto& t : std::filesystem::directory_iterator(tasks)) ++now;
    same = now == seen && now > 1 ? same + 1 : 0;
    seen = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  close(input[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return seen;
}

// The default, which no other test shows: as many threads as the affinity mask has
// processors, not as the machine has, and not one.
TEST(jobs_default, is_the_processors_of_the_affinity_mask) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  if (CPU_COUNT(&mine) < 2) GTEST_SKIP() << "one processor: one job is every one of them";
  const std::size_t processors = CPU_COUNT(&mine) > 3 ? 3 : 2;
  const strings runs[] = {{"dump", "--layout", "v:mbf4", "-"},
                          {"load", "--layout", "v:mbf4", "-o", "/dev/null", "-"}};
  for (const strings& args : runs) {
    SCOPED_TRACE(args[0]);
    // The calling thread, and one formatting or reading thread for each processor.
    EXPECT_EQ(threads_waiting_for_input(args, processors), processors + 1);
  }
}

}  // namespace
}  // namespace msbin::test
