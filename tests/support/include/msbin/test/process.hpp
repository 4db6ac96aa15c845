// Runs a program of the project as a child process, in a directory of the test's choosing,
// with standard output and error captured, and tells how it ended.
#ifndef MSBIN_TEST_PROCESS_HPP
#define MSBIN_TEST_PROCESS_HPP

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace msbin::test {

struct outcome {
  int exit = -1;  // exit status; 128 + the signal number if the program was killed
  std::string out;
  std::string err;
  bool operator==(const outcome&) const = default;
};

void PrintTo(const outcome& o, std::ostream* os);

// What the child gets besides its arguments and directory.
struct child_setup {
  std::string stdin_path;                  // "" for /dev/null; relative to the directory
  off_t stdin_offset = 0;                  // where standard input starts out positioned
  std::string stdout_path;                 // "" to capture standard output
  bool stdout_append = false;              // stdout_path opened as >> opens it
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE, as ulimit -f sets it
  bool bound_by_mode_bits = false;         // even as root, the files' mode bits apply
  std::vector<int> ignored_signals;        // as nohup or a shell's background job has them
};

// The exit status of a child that could not be bound by the mode bits, with a line on its
// standard error saying why.
constexpr int cannot_drop_capabilities = 125;

// program started in directory with args (not counting argv[0]). The child gets the default
// dispositions of the signals that end a run and an empty signal mask, whatever the test
// runner set, and writes no core file. Throws std::system_error when it cannot be started.
class child {
 public:
  child(const std::string& program, const std::vector<std::string>& args,
        const std::filesystem::path& directory, const child_setup& setup = {});
  ~child();
  child(const child&) = delete;
  child& operator=(const child&) = delete;

  pid_t pid() const { return pid_; }

  // Waits for the child to end; what it wrote, and how it ended. Call it once.
  outcome wait();

 private:
  std::FILE* out_;
  std::FILE* err_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

// Starts program and waits for it.
outcome run(const std::string& program, const std::vector<std::string>& args,
            const std::filesystem::path& directory, const child_setup& setup = {});

}  // namespace msbin::test

#endif
