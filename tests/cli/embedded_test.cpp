// Runs the subcommands inside this process, as a program embedding them does, and checks that
// the signal handlers it had set survive a run.
#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "msbin/test/scratch.hpp"

namespace {

namespace fs = std::filesystem;

extern "C" void embedder_handler(int) {}

using handler = void (*)(int);

handler disposition(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler;
}

void set_disposition(int signal_number, handler what) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = what;
  sigaction(signal_number, &action, nullptr);
}

// libFuzzer, for one, times its inputs out with SIGALRM: a command that replaced the handler
// ended the fuzzer at its first alarm. Signals left at their default are the tool's to take,
// so that an interrupted run removes its temporary output; SIGBUS is always its own, since
// only it knows the mapping of the input.
TEST(embedded_commands, keep_the_handlers_their_program_set) {
  set_disposition(SIGALRM, embedder_handler);
  set_disposition(SIGUSR1, SIG_IGN);
  set_disposition(SIGTERM, SIG_DFL);
  set_disposition(SIGBUS, embedder_handler);

  {
    const msbin::test::scratch_dir dir("msbin-embedded");
    dir.put("in.dat", std::string_view("\x00\x00\x00\x81", 4));  // 1.0 as an MBF single
    mbf::recode_options options;
    options.layout = "price:mbf4";
    options.input = (dir / "in.dat").string();
    options.output = (dir / "out.dat").string();
    EXPECT_EQ(mbf::recode(options), 0);
    EXPECT_EQ(fs::file_size(dir / "out.dat"), 4u);
  }

  EXPECT_EQ(disposition(SIGALRM), &embedder_handler);
  EXPECT_EQ(disposition(SIGUSR1), SIG_IGN);
  EXPECT_NE(disposition(SIGTERM), SIG_DFL);
  EXPECT_NE(disposition(SIGTERM), &embedder_handler);
  EXPECT_NE(disposition(SIGBUS), &embedder_handler);
}

}  // namespace
