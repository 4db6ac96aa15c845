// mbf list run as a child process on the BASIC fixtures and on a damaged copy of one, each case
// in a fresh directory: whole output, message and exit status compared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "msbin/code_page.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path fixtures = MSBIN_BASIC_FIXTURES;

struct outcome {
  int exit = -1;
  std::string out;
  std::string err;
};

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary).write(content.data(), std::ssize(content));
}

// Runs mbf with args in directory, standard input from stdin_path (or /dev/null).
outcome run(const std::vector<std::string>& args, const fs::path& directory,
            const fs::path& stdin_path = "/dev/null") {
  const fs::path out_path = directory / ".stdout";
  const fs::path err_path = directory / ".stderr";
  std::vector<std::string> words{MBF_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(stdin_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in >= 0 && out >= 0 && err >= 0 && dup2(in, 0) == 0 && dup2(out, 1) == 1 &&
        dup2(err, 2) == 2 && chdir(directory.c_str()) == 0) {
      execv(argv[0], argv.data());
    }
    _exit(127);
  }
  outcome result;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
  result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return result;
}

class mbf_list : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    directory_ = fs::temp_directory_path() / ("mbf-list-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  const fs::path& dir() const { return directory_; }

 private:
  fs::path directory_;
};

TEST_F(mbf_list, crlf_gives_the_interpreters_own_listing) {
  const std::string expected = read_file(fixtures / "RANDFILE.txt");
  const outcome to_file =
      run({"list", "--crlf", "-o", "RANDFILE.LST", (fixtures / "RANDFILE.BAS").string()}, dir());
  EXPECT_EQ(to_file.exit, 0);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(to_file.err, "");
  EXPECT_EQ(read_file(dir() / "RANDFILE.LST"), expected);

  const outcome piped = run({"list", "--crlf", "-"}, dir(), fixtures / "RANDFILE.PRO.BAS");
  EXPECT_EQ(piped.exit, 0);
  EXPECT_EQ(piped.out, expected);
}

TEST_F(mbf_list, text_goes_out_as_utf8_with_lf) {
  // The interpreter's listing, converted: CP437 to UTF-8, CR LF to LF, no final 0x1A.
  std::string listing = read_file(fixtures / "CP437.txt");
  ASSERT_EQ(listing.back(), '\x1A');
  listing.pop_back();
  std::string expected;
  const msbin::code_page cp437("CP437");
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = listing.find("\r\n", at);
    cp437.decode(listing.substr(at, end - at), expected);
    expected += '\n';
    at = end + 2;
  }
  ASSERT_NE(expected.find("\u2554\u2550\u2557"), std::string::npos);  // box drawing

  const outcome listed = run({"list", (fixtures / "CP437.BAS").string()}, dir());
  EXPECT_EQ(listed.exit, 0);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.out, expected);

  const outcome latin =
      run({"list", "--encoding", "CP850", (fixtures / "HELLO.BAS").string()}, dir());
  EXPECT_EQ(latin.exit, 0);
  EXPECT_EQ(latin.out.substr(0, 10), "10 REM Hel");
}

TEST_F(mbf_list, plain_text_passes_through_unchanged) {
  const std::string text = read_file(fixtures / "source" / "CP437.ASC");
  write_file(dir() / "CP437.ASC", text);
  for (const bool crlf : {false, true}) {
    std::vector<std::string> args{"list", "CP437.ASC"};
    if (crlf) args.push_back("--crlf");
    const outcome listed = run(args, dir());
    EXPECT_EQ(listed.exit, 0);
    EXPECT_EQ(listed.out, text);
  }
}

TEST_F(mbf_list, a_damaged_program_is_one_line_exit_1_and_no_output) {
  std::string program = read_file(fixtures / "HELLO.BAS");
  program.resize(60);  // inside line 30
  write_file(dir() / "HELLO.BAS", program);
  write_file(dir() / "old.txt", "kept\n");
  for (const char* output : {"new.txt", "old.txt", "-"}) {
    SCOPED_TRACE(output);
    const outcome listed = run({"list", "-o", output, "HELLO.BAS"}, dir());
    EXPECT_EQ(listed.exit, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "mbf: HELLO.BAS: offset 46 (line 30): the file ends inside the line\n");
  }
  EXPECT_FALSE(fs::exists(dir() / "new.txt"));
  EXPECT_EQ(read_file(dir() / "old.txt"), "kept\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 2);
}

TEST_F(mbf_list, command_line_faults) {
  const outcome missing = run({"list", "NOPE.BAS"}, dir());
  EXPECT_EQ(missing.exit, 1);
  EXPECT_EQ(missing.err, "mbf: NOPE.BAS: No such file or directory\n");
  const outcome encoding = run({"list", "--encoding", "NOPE", "-"}, dir());
  EXPECT_EQ(encoding.exit, 1);
  EXPECT_EQ(encoding.err, "mbf: encoding: unknown encoding \"NOPE\" (see iconv --list)\n");
  const outcome two = run({"list", "A.BAS", "B.BAS"}, dir());
  EXPECT_EQ(two.exit, 2);
  EXPECT_EQ(two.out, "");
}

}  // namespace
