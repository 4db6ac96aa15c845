// Where the commands read and write: standard input and layout files, links, devices,
// descriptors and long names for the output, files that change size, and an output that would
// replace the input.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

class files : public mbf_test {};

TEST_F(files, reads_standard_input_and_a_layout_file) {
  put("prices.dat", price_records());
  // White space around every token and a final newline, as an editor leaves a file.
  put("prices.layout", "  name:s8,\n\tqty : i2 ,\r\n price:mbf4, total:mbf8\n");
  const outcome from_file = mbf({"dump", "--layout", "@prices.layout", "prices.dat"});
  EXPECT_EQ(from_file.exit, 0) << from_file.err;
  const outcome from_stdin = mbf({"dump", "--layout", price_layout, "-"}, "prices.dat");
  EXPECT_EQ(from_stdin.exit, 0) << from_stdin.err;
  EXPECT_EQ(from_file.out, from_stdin.out);
  EXPECT_EQ(lines_of(from_file.out).size(), 4u);

  put("prices.csv", from_file.out);
  const outcome loaded = mbf({"load", "--layout", "@prices.layout", "-o", "-"}, "prices.csv");
  EXPECT_EQ(loaded.exit, 0) << loaded.err;
  EXPECT_TRUE(same_records(loaded.out, price_records(), 22));
}

// Standard input from a regular file that something read the start of first, as
// `{ read -r line; mbf load -; } < file` leaves it: the tool takes the rest, whichever way it
// reads (read for dump and load, mappings for recode).
TEST_F(files, standard_input_part_read_already_gives_the_rest) {
  const std::string records = price_records();
  put("prices.dat", records);
  const std::string csv = mbf({"dump", "--layout", price_layout, "prices.dat"}).out;
  put("prices.csv", csv);
  put("rest.dat", records.substr(22));
  put("rest.csv", csv.substr(csv.find('\n') + 1));
  const struct {
    strings args;
    const char* input;
    off_t offset;
    const char* rest;
  } cases[] = {
      {{"dump", "--layout", price_layout, "--no-header"}, "prices.dat", 22, "rest.dat"},
      {{"load", "--layout", price_layout, "--no-header", "-o", "-"},
       "prices.csv",
       static_cast<off_t>(csv.find('\n') + 1),
       "rest.csv"},
      {{"recode", "--layout", price_layout, "--to", "ieee"}, "prices.dat", 22, "rest.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    strings args = c.args;
    args.push_back("-");
    child_setup setup = stdin_setup((dir_ / c.input).string());
    setup.stdin_offset = c.offset;
    const outcome part = run(mbf_program(), args, dir_, setup);
    args.back() = c.rest;
    const outcome whole = mbf(args);
    EXPECT_EQ(part.exit, 0) << part.err;
    EXPECT_EQ(whole.exit, 0) << whole.err;
    EXPECT_TRUE(part.out == whole.out) << "the same output as from the rest alone";
  }
}

// Outputs that are not plain paths of regular files: a descriptor's name under >>, where
// only the descriptor itself appends; a link to a file not made yet, which makes it and stays
// a link; a name as long as a file name may be, longer than its temporary file's could be.
TEST_F(files, output_through_a_descriptor_a_dangling_link_or_a_long_name) {
  put("in.csv", "v\n1.5\n");
  const std::string record = from_hex("00 00 40 81");

  put("log.csv", "precious\n");
  put("in.dat", record);
  child_setup appending;
  appending.stdout_path = (dir_ / "log.csv").string();
  appending.stdout_append = true;
  const outcome appended =
      run(mbf_program(), {"dump", "--layout", "v:mbf4", "-o", "/dev/stdout", "in.dat"}, dir_,
          appending);
  EXPECT_EQ(appended.exit, 0) << appended.err;
  EXPECT_EQ(get("log.csv"), "precious\nv\n1.5\n");

  fs::create_symlink("made.dat", dir_ / "link");
  const outcome linked = mbf({"load", "--layout", "v:mbf4", "-o", "link", "in.csv"});
  EXPECT_EQ(linked.exit, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(get("made.dat"), record);

  const std::string long_name(250, 'n');
  const outcome long_named = mbf({"load", "--layout", "v:mbf4", "-o", long_name, "in.csv"});
  EXPECT_EQ(long_named.exit, 0) << long_named.err;
  EXPECT_EQ(get(long_name), record);
  EXPECT_EQ(joined(names()),
            joined({"in.csv", "in.dat", "link", "log.csv", "made.dat", long_name}));
}

// A regular file whose size reads as 0 may still hold bytes, as those under /proc do: every
// command reads it to its end.
TEST_F(files, a_file_whose_size_reads_as_zero_is_read_to_its_end) {
  const strings args = {
      "recode", "--layout", "v:mbf4", "--to", "ieee", "--ignore-trailing", "/proc/self/cmdline"};
  std::string cmdline = std::string(mbf_program()) + '\0';
  for (const std::string& arg : args) cmdline += arg + '\0';
  const outcome run = mbf(args);
  EXPECT_EQ(run.exit, 0) << run.err;
  ASSERT_EQ(run.out.size(), cmdline.size()) << "every byte of the file, converted or copied";
  const std::size_t tail = cmdline.size() % 4;
  EXPECT_EQ(run.out.substr(run.out.size() - tail), cmdline.substr(cmdline.size() - tail));
}

// The output may not replace the input, however the path spells it.
TEST_F(files, output_naming_the_input_is_refused) {
  const std::string record = price_records().substr(0, 22);
  put("in.dat", record);
  put("in.csv", csv_header + good_row);
  fs::create_directory(dir_ / "sub");
  fs::create_hard_link(dir_ / "in.dat", dir_ / "link.dat");
  fs::create_hard_link(dir_ / "in.csv", dir_ / "link.csv");
  fs::create_symlink("in.dat", dir_ / "sym.dat");
  const std::string absolute = (dir_ / "in.dat").string();
  const struct {
    strings args;
    const char* output;
  } cases[] = {
      {{"dump", "--layout", price_layout, "in.dat"}, "in.dat"},
      {{"dump", "--layout", price_layout, "in.dat"}, "./in.dat"},
      {{"dump", "--layout", price_layout, "in.dat"}, "sub/../in.dat"},
      {{"dump", "--layout", price_layout, "in.dat"}, absolute.c_str()},
      {{"dump", "--layout", price_layout, "in.dat"}, "link.dat"},
      {{"dump", "--layout", price_layout, "in.dat"}, "sym.dat"},
      {{"load", "--layout", price_layout, "in.csv"}, "in.csv"},
      {{"load", "--layout", price_layout, "in.csv"}, "./link.csv"},
      {{"recode", "--layout", price_layout, "--to", "ieee", "in.dat"}, "./in.dat"},
      {{"recode", "--layout", price_layout, "--to", "ieee", "in.dat"}, "link.dat"},
  };
  const std::set<std::string> before = names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " -o " + c.output);
    strings args = c.args;
    args.insert(args.end() - 1, {"-o", c.output});
    const outcome run = mbf(args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_TRUE(one_line_naming(run.err, {c.output}));
    EXPECT_EQ(get("in.dat"), record);
    EXPECT_EQ(get("in.csv"), csv_header + good_row);
    EXPECT_EQ(joined(names()), joined(before));
    EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
  }
}

// The output's target may be a link, a device or no name at all; only a regular file (or the
// file a link names) is replaced through a temporary file.
TEST_F(files, output_through_a_link_to_a_device_or_to_nothing) {
  put("in.csv", "v\n1.5\n");
  put("real.dat", "old");
  fs::create_symlink("real.dat", dir_ / "link.dat");
  const outcome linked = mbf({"load", "--layout", "v:mbf4", "-o", "link.dat", "in.csv"});
  EXPECT_EQ(linked.exit, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.dat"));
  EXPECT_EQ(hex(get("real.dat")), "00 00 40 81");

  const outcome null = mbf({"load", "--layout", "v:mbf4", "-o", "/dev/null", "in.csv"});
  EXPECT_EQ(null.exit, 0) << null.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const outcome empty = mbf({"load", "--layout", "v:mbf4", "-o", "", "in.csv"});
  EXPECT_EQ(empty.exit, 1);
  EXPECT_EQ(empty.err, "mbf: the output file name is empty\n");

  fs::create_directory(dir_ / "keep");
  const outcome directory = mbf({"load", "--layout", "v:mbf4", "-o", "keep", "in.csv"});
  EXPECT_EQ(directory.exit, 1);
  EXPECT_EQ(directory.err, "mbf: keep: Is a directory\n");
  // Nothing but what the test made.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 4u);
}

// An input that another program truncates in the middle of the run. recode reads it through
// mappings, where touching a page past the new end raises SIGBUS; dump and load read it, and
// see the end come before the size the file had at the start. Either way the output would be
// short, so the run fails.
TEST_F(files, an_input_cut_short_during_the_run_fails_and_leaves_the_old_target) {
  const std::string record = price_records().substr(0, 22);
  const struct {
    strings args;
    std::string head;
    std::string unit;
  } cases[] = {
      {{"dump", "--layout", price_layout, "-o", "out", "big"}, "", record},
      {{"load", "--layout", price_layout, "-o", "out", "big"}, csv_header, good_row},
      {{"recode", "--layout", price_layout, "--to", "ieee", "-o", "out", "big"}, "", record},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    write_repeated(dir_ / "big", c.head, c.unit, large_input);
    put("out", "earlier output\n");
    const std::set<std::string> before = names();

    child tool(mbf_program(), c.args, dir_);
    ASSERT_NE(wait_for_output(dir_, before), "") << "no temporary file appeared";
    // Whole records or rows, so that what is left is a well-formed file.
    fs::resize_file(dir_ / "big", c.head.size() + 1000 * c.unit.size());
    const outcome run = tool.wait();

    EXPECT_EQ(run.exit, 1) << run.err;
    EXPECT_TRUE(one_line_naming(run.err, {"mbf: big: ", "cut short"}));
    EXPECT_TRUE(get("out") == "earlier output\n") << "the old target, as it was";
    EXPECT_EQ(joined(names()), joined(before)) << "the temporary file is removed";
  }
}

}  // namespace
}  // namespace msbin::test
