// Runs mbf layout as a child process on programs written into a fresh directory, and checks its
// standard output, standard error and exit status whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The fixture gives each test a fresh directory, where most tests write their BASIC programs. The
// run method then spawns MBF_PATH there with its output and error streams redirected to files,
// waits for it, and returns the two texts with the exit status. Programs have to be written before
// run is called, since the child reads them from disk. The child gets this process's environment
// through environ, which POSIX leaves the program to declare.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// An exit of -1 means the child was not started, a value no expected status uses.
struct outcome {
  int exit = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string. Binary mode keeps line ends as the child
// wrote them.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is flushed and closed at the end of the statement, so the content is
// complete before the child is spawned.
void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class layout_cli : public ::testing::Test {
 protected:
  // The process id and test name keep tests running side by side apart. Clearing first removes
  // what an earlier run with the same id may have left.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mbf_layout_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  outcome run(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{MBF_PATH, "layout"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of all, which must not change until the spawn; the null
    // pointer ends the list.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (dir_ / ".out").string(), err = (dir_ / ".err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added, so short names such as STOCK.BAS are found in
    // dir_ and appear unprefixed in the messages.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    // Input from /dev/null ends at once, so a child that reads it cannot hang the test.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Truncating lets one test call run repeatedly without seeing the previous output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    outcome result;
    if (posix_spawn(&pid, MBF_PATH, &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      // A child killed by signal 11 gives 128 + 11 = 139, so a crash cannot pass for an ordinary
      // failure status.
      result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
  }

  fs::path dir_;
};

// The fields take 20 + 2 + 4 = 26 of 32 bytes, hence x6. Byte 0x8E is Ä in code page 437 and comes
// out as UTF-8. L is read from the user, so the second layout has no filler and a note goes to
// standard error, yet the status stays 0.
TEST_F(layout_cli, text_lines_and_notes) {
  write_file(dir_ / "STOCK.BAS",
             "10 OPEN \"R\",#1,\"STOCK.DAT\",32\r\n"
             "20 FIELD #1, 20 AS N$, 2 AS Q$, 4 AS P$\r\n"
             "30 Q=CVI(Q$):P=CVS(P$):PRINT N$\r\n"
             "40 INPUT L:OPEN \"\x8E"
             "BER\" AS 2 LEN=L:FIELD 2, 8 AS D$\r\n\x1A");
  const outcome r = run({"STOCK.BAS"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out,
            "\"STOCK.DAT\"\tn:s20,q:i2,p:mbf4,x6\n\"\xC3\x84"
            "BER\"\td:s8\n");
  EXPECT_EQ(r.err,
            "mbf: STOCK.BAS: \"\xC3\x84"
            "BER\": line 40: the record length L could not be "
            "worked out\n");
}

// Without LEN the record is 128 bytes, so 128 - 8 = 120 are filler. The file value includes the
// BASIC quotes, which JSON then escapes.
TEST_F(layout_cli, jsonl_objects) {
  write_file(dir_ / "p.bas", "10 OPEN \"A\" AS 1:FIELD 1, 8 AS D$:X=CVD(D$)\n");
  const outcome r = run({"--format", "jsonl", "p.bas"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"file\":\"\\\"A\\\"\",\"layout\":\"d:mbf8,x120\",\"lines\":[10],\"notes\":[],"
            "\"record_length\":128}\n");
  EXPECT_EQ(r.err, "");
}

// The child runs one directory above the program, so the include is found only if it is looked up
// beside main.bas.
TEST_F(layout_cli, include_found_beside_the_program_whatever_its_case) {
  fs::create_directories(dir_ / "src");
  write_file(dir_ / "src" / "REC.BI", "TYPE R\n A AS LONG\nEND TYPE\n");
  write_file(dir_ / "src" / "main.bas",
             "'$INCLUDE: 'rec.bi'\nDIM X AS R\nOPEN \"F\" FOR RANDOM AS 1 LEN = 4\nPUT 1, , X\n");
  const outcome r = run({"src/main.bas"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "\"F\"\ta:i4\n");
}

// A program saved tokenised or protected gives the layouts of its listing.
TEST_F(layout_cli, tokenised_and_protected_programs_as_their_listing) {
  const std::string fixtures = MSBIN_BASIC_FIXTURES;
  const outcome listed = run({fixtures + "/INVENTRY.txt"});
  EXPECT_EQ(listed.exit, 0);
  // Without this, two empty outputs would compare equal below.
  EXPECT_NE(listed.out, "");
  for (const char* saved : {"/INVENTRY.BAS", "/INVENTRY.PRO.BAS"}) {
    SCOPED_TRACE(saved);
    const outcome r = run({fixtures + saved});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, listed.out);
  }
}

TEST_F(layout_cli, refusals) {
  // The length is given because the content holds a 00, which would end a C string. After FF come
  // the link and the number 10, then nothing, so the error can already name the line.
  write_file(dir_ / "TOKEN.BAS", std::string("\xFF\x10\x12\x0A\x00", 5));
  write_file(dir_ / "PROT.BAS", std::string("\xFE\x01\x02", 3));
  write_file(dir_ / "NONE.BAS", "10 PRINT \"HELLO\"\n");
  struct refusal {
    std::vector<std::string> arguments;
    int exit;
    std::string err;
  } cases[] = {
      {{"TOKEN.BAS"}, 1, "mbf: TOKEN.BAS: offset 1 (line 10): the file ends inside the line\n"},
      {{"PROT.BAS"}, 1, "mbf: PROT.BAS: offset 1: the file ends inside a line's number\n"},
      {{"MISSING.BAS"}, 1, "mbf: MISSING.BAS: No such file or directory\n"},
      {{"NONE.BAS"}, 0, "mbf: NONE.BAS: no random-access file with a layout found\n"},
      {{"--format", "csv", "NONE.BAS"}, 2, ""},
      {{}, 2, "mbf: PROGRAM is required\n"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments.back());
    const outcome r = run(c.arguments);
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_EQ(r.out, "");
    // An empty err means the wording is not checked, as for the unknown format.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

}  // namespace
