// The command line itself: help, version, and what does not parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mbf_test.hpp"
#include "msbin/sessions.hpp"

namespace msbin::test {
namespace {

// Runs mbf with arguments that ask for help, ask for the version or do not parse, and checks the
// status, the output and the error line. Help is matched by words it must contain, so its wording
// and layout may change, while the version line is compared whole. The list table_flags from the
// sessions header is held against the help of dump and migrate, so a flag added there without an
// option of the command fails here.
class command_line : public mbf_test {};

TEST_F(command_line, help_and_version) {
  const struct {
    strings args;
    strings words;  // the usage line and the options it must list
  } cases[] = {
      {{"--help"}, {"Usage: mbf", "dump", "load", "recode", "show", "--version"}},
      {{"dump", "--help"},
       {"Usage: mbf dump", "--layout", "--skip", "--format", "--encoding", "--no-header",
        "--ignore-trailing", "--record-numbers", "--skip-empty", "--glyphs", "--fixed", "--numbers",
        "--trim", "--bom", "--delimiter", "-o"}},
      {{"migrate", "--help"},
       {"Usage: mbf migrate", "--format", "--encoding", "--no-header", "--record-numbers",
        "--skip-empty", "--glyphs", "--fixed", "--numbers", "--trim", "--bom", "--jobs", "-o"}},
      {{"load", "--help"},
       {"Usage: mbf load", "--layout", "--format", "--encoding", "--no-header", "--truncate",
        "-o"}},
      {{"recode", "--help"},
       {"Usage: mbf recode", "--layout", "--to", "--skip", "--impossible", "--ignore-trailing",
        "-o"}},
      {{"show", "--help"}, {"Usage: mbf show", "VALUE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const outcome run = mbf(c.args);
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.err, "");
    for (const std::string& word : c.words)
      EXPECT_NE(run.out.find(word), std::string::npos) << word << " in\n" << run.out;
    // Plain text for a terminal: no control characters but line ends.
    const auto control = std::find_if(run.out.begin(), run.out.end(), [](char ch) {
      // The cast keeps bytes from 0x80 up out of the test, since as negative chars they would
      // count as below 0x20.
      return static_cast<unsigned char>(ch) < 0x20 && ch != '\n';
    });
    // The streamed part is evaluated only when the check fails, so *control is not read when it is
    // the end iterator.
    EXPECT_TRUE(control == run.out.end()) << "control character 0x" << hex(std::string(1, *control))
                                          << " at byte " << (control - run.out.begin());
  }
  const outcome version = mbf({"--version"});
  EXPECT_EQ(version.exit, 0);
  EXPECT_EQ(version.out, "mbf 0.2.0\n");
  EXPECT_EQ(version.err, "");
}

// The table flags the page and the package read from the sessions' list are the command's
// options of dump and migrate, spelt as the command spells them.
TEST_F(command_line, dump_and_migrate_take_every_table_flag) {
  for (const char* command : {"dump", "migrate"}) {
    SCOPED_TRACE(command);
    const outcome help = mbf({command, "--help"});
    ASSERT_EQ(help.exit, 0);
    for (const table_flag& flag : table_flags) {
      std::string option(flag.name);
      std::replace(option.begin(), option.end(), '_', '-');
      // The flag header is on by default and its option turns it off, hence --no-header; a name
      // such as skip_empty just becomes --skip-empty.
      option = flag.name == "header" ? "--no-header" : "--" + option;
      // The spaces on both sides make the whole option match, so that a longer option beginning
      // with the same letters does not count.
      EXPECT_NE(help.out.find("  " + option + " "), std::string::npos) << option;
    }
  }
}

TEST_F(command_line, that_does_not_parse_gets_one_line_and_status_2) {
  // This is the one file the test creates, which the check of names() at the end of the loop
  // relies on.
  put("in.dat", price_records());
  const struct {
    strings args;
    strings named;  // words the line must hold
  } cases[] = {
      {{"--bogus"}, {"--bogus"}},
      {{"frob"}, {"frob"}},
      {{"dump", "--layout", price_layout, "--bogus", "in.dat"}, {"--bogus"}},
      {{"dump", "--layout", price_layout, "--format", "xml", "in.dat"}, {"xml", "jsonl"}},
      {{"recode", "--layout", price_layout, "--to", "vax", "in.dat"}, {"vax", "ieee"}},
      {{"recode", "--layout", price_layout, "--to", "mbf", "--impossible", "nan", "in.dat"},
       {"nan"}},
      {{"dump", "--layout", price_layout, "--skip", "-3", "in.dat"}, {"--skip"}},
      {{"recode", "--layout", price_layout, "--to", "ieee", "--skip", "99999999999999999999",
        "in.dat"},
       {"--skip", "99999999999999999999"}},
      {{"dump", "in.dat"}, {"--layout"}},
      {{"load", "--layout", price_layout, "in.csv"}, {"-o"}},
      {{}, {"subcommand"}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const outcome run = mbf(c.args);
    // Status 2 marks a command line that does not parse; output must stay empty so that a pipe
    // gets no partial data.
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(one_line_naming(run.err, c.named));
    // A refused command must not have created an output file.
    EXPECT_EQ(joined(names()), "in.dat");
  }
}

}  // namespace
}  // namespace msbin::test
