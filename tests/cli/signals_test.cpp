// Signals that end a run take its temporary output with them and leave the old target; those
// ignored when the tool starts stay ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>
#include <string_view>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

class signals : public mbf_test {};

// A signal as the shell names it: "SIGQUIT" for SIGQUIT.
std::string signal_name(int signal_number) {
  const char* abbreviation = sigabbrev_np(signal_number);
  return abbreviation != nullptr ? "SIG"s + abbreviation
                                 : "signal " + std::to_string(signal_number);
}

// The input comes through a FIFO that the test keeps open, so the run is sure to be under way
// when the signal arrives: its temporary file exists and it waits for more input.
TEST_F(signals, one_that_ends_a_run_leaves_no_partial_output_and_the_old_target_intact) {
  const std::string record = price_records().substr(0, 22);
  std::string csv_rows = csv_header;
  for (int i = 0; i < 20000; ++i) csv_rows += good_row;
  std::string records;
  for (int i = 0; i < 20000; ++i) records += record;
  const struct {
    strings args;
    const std::string* input;
    int signal_number;
  } cases[] = {
      {{"dump", "--layout", price_layout, "-o", "out", "fifo"}, &records, SIGINT},
      {{"load", "--layout", price_layout, "-o", "out", "fifo"}, &csv_rows, SIGINT},
      {{"recode", "--layout", price_layout, "--to", "ieee", "-o", "out", "fifo"}, &records, SIGINT},
      {{"dump", "--layout", price_layout, "-o", "out", "fifo"}, &records, SIGTERM},
      {{"load", "--layout", price_layout, "-o", "out", "fifo"}, &csv_rows, SIGTERM},
      {{"recode", "--layout", price_layout, "--to", "ieee", "-o", "out", "fifo"},
       &records,
       SIGTERM},
      // The other signals that end a process by default: Ctrl-\, the CPU-time limit, and
      // those a program may send.
      {{"load", "--layout", price_layout, "-o", "out", "fifo"}, &csv_rows, SIGQUIT},
      {{"dump", "--layout", price_layout, "-o", "out", "fifo"}, &records, SIGXCPU},
      {{"recode", "--layout", price_layout, "--to", "ieee", "-o", "out", "fifo"},
       &records,
       SIGUSR1},
      {{"load", "--layout", price_layout, "-o", "out", "fifo"}, &csv_rows, SIGALRM},
  };
  // A write to the FIFO after the tool is gone must fail, not stop the test.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + signal_name(c.signal_number));
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0) << std::strerror(errno);
    put("out", "earlier output\n");
    const std::set<std::string> before = names();

    child tool(mbf_program(), c.args, dir_);
    const int fifo = open_fifo_writer(dir_ / "fifo");
    ASSERT_GE(fifo, 0) << std::strerror(errno);
    // More than the tool reads at once, less than all it needs.
    write_to(fifo, *c.input);
    const std::string temporary = wait_for_new_name(dir_, before);
    EXPECT_NE(temporary, "") << "no temporary file appeared";
    EXPECT_EQ(temporary.find(".out"), 0u) << temporary << " is not beside the target";
    ASSERT_EQ(kill(tool.pid(), c.signal_number), 0);
    const outcome run = tool.wait();
    close(fifo);

    EXPECT_EQ(run.exit, 128 + c.signal_number) << "ended by the signal it was sent";
    EXPECT_EQ(get("out"), "earlier output\n");
    EXPECT_EQ(joined(names()), joined(before)) << "the temporary file is removed";
    remove("fifo");
    remove("out");
  }
  sigaction(SIGPIPE, &saved, nullptr);
}

// A signal ignored when the tool starts, as nohup ignores SIGHUP and a shell ignores SIGINT for
// a background job, stays ignored: the run goes on to the end and its output takes its place.
TEST_F(signals, ignored_at_the_start_stay_ignored) {
  std::string rows = csv_header;
  for (int i = 0; i < 100000; ++i) rows += good_row;
  put("in.csv", rows);
  const strings args = {"load", "--layout", price_layout, "-o", "out", "fifo"};
  const outcome whole = mbf({"load", "--layout", price_layout, "-o", "expected.dat", "in.csv"});
  ASSERT_EQ(whole.exit, 0) << whole.err;
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0) << std::strerror(errno);
  put("out", "earlier output\n");
  const std::set<std::string> before = names();

  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  child_setup setup;
  setup.ignored_signals = {SIGINT, SIGTERM, SIGHUP};
  child tool(mbf_program(), args, dir_, setup);
  const int fifo = open_fifo_writer(dir_ / "fifo");
  ASSERT_GE(fifo, 0) << std::strerror(errno);
  const std::size_t half = rows.size() / 2;
  write_to(fifo, std::string_view(rows).substr(0, half));
  EXPECT_NE(wait_for_new_name(dir_, before), "") << "no temporary file appeared";
  // Each is handled, if at all, before the tool's read of the FIFO returns.
  for (int signal_number : setup.ignored_signals) EXPECT_EQ(kill(tool.pid(), signal_number), 0);
  write_to(fifo, std::string_view(rows).substr(half));
  close(fifo);
  const outcome run = tool.wait();
  sigaction(SIGPIPE, &saved, nullptr);

  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(get("out") == get("expected.dat")) << "the whole output";
  EXPECT_EQ(joined(names()), joined(before));
}

// A large regular file takes the tool's other ways in: read() a mebibyte at a time for dump,
// the text stream for load, mappings of the page cache for recode. The signal comes once the
// temporary file holds output, well before the end of the input.
TEST_F(signals, in_a_large_run_from_a_regular_file_leave_the_old_target_intact) {
  write_repeated(dir_ / "big.dat", "", price_records().substr(0, 22), large_input);
  write_repeated(dir_ / "big.csv", csv_header, good_row, large_input);
  const struct {
    strings args;
  } cases[] = {
      {{"dump", "--layout", price_layout, "-o", "out", "big.dat"}},
      {{"load", "--layout", price_layout, "-o", "out", "big.csv"}},
      {{"recode", "--layout", price_layout, "--to", "ieee", "-o", "out", "big.dat"}},
  };
  for (const int signal_number : {SIGINT, SIGTERM}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args[0] + " " + signal_name(signal_number));
      put("out", "earlier output\n");
      const std::set<std::string> before = names();

      child tool(mbf_program(), c.args, dir_);
      ASSERT_NE(wait_for_output(dir_, before), "") << "no temporary file appeared";
      ASSERT_EQ(kill(tool.pid(), signal_number), 0);
      const outcome run = tool.wait();

      EXPECT_EQ(run.exit, 128 + signal_number) << "stopped before the end; " << run.err;
      EXPECT_TRUE(get("out") == "earlier output\n") << "the old target, as it was";
      EXPECT_EQ(joined(names()), joined(before)) << "the temporary file is removed";
    }
  }
}

}  // namespace
}  // namespace msbin::test
