// Faults of the system in the middle of a run (a full disk, a file-size limit, permissions):
// one line naming the file and the cause, and the old target as it was.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

// The three commands that write files, each with an input of its own: enough records that the
// output passes the tool's 1 MiB buffer, so the fault strikes in the middle of the run.
struct writing_command {
  const char* name;
  strings args;  // without -o and the input
  const char* input;
};

const writing_command writing_commands[] = {
    {"dump", {"dump", "--layout", price_layout}, "in.dat"},
    {"load", {"load", "--layout", price_layout}, "in.csv"},
    {"recode", {"recode", "--layout", price_layout, "--to", "ieee"}, "in.dat"},
};

enum class fault_kind {
  device_full,          // -o /dev/full
  stdout_full,          // -o - with standard output on /dev/full
  file_system_full,     // a target in a tmpfs smaller than the output
  file_size_limit,      // RLIMIT_FSIZE below the output's size
  directory_read_only,  // a target in a directory of mode 0500
  input_unreadable,     // an input of mode 0000
};

struct fault {
  const char* name;
  fault_kind kind;
  const char* output;  // the -o argument
  const char* named;   // the file the message names; nullptr for the input
  const char* cause;   // the system's words for the error
};

void PrintTo(const fault& f, std::ostream* os) { *os << f.name; }

const fault faults[] = {
    {"output_to_dev_full", fault_kind::device_full, "/dev/full", "/dev/full",
     "No space left on device"},
    {"standard_output_on_dev_full", fault_kind::stdout_full, "-", "standard output",
     "No space left on device"},
    {"a_full_file_system", fault_kind::file_system_full, "small/out", "small/out",
     "No space left on device"},
    {"a_file_size_limit", fault_kind::file_size_limit, "out", "out", "File too large"},
    {"a_directory_not_writable", fault_kind::directory_read_only, "locked/out", "locked/out",
     "Permission denied"},
    {"an_input_not_readable", fault_kind::input_unreadable, "out", nullptr, "Permission denied"},
};

// Enters a mount namespace of the test process's own, once, with every mount private to it, so
// that what the tests mount there never reaches the host. Returns why not, or "".
std::string private_mount_namespace() {
  static const std::string refused = []() -> std::string {
    // unshare refuses a new mount namespace to a process of more than one thread.
    if (unshare(CLONE_NEWNS) != 0) {
      return "unshare(CLONE_NEWNS): "s + std::strerror(errno) +
             (errno == EPERM ? " (mounting needs root)" : "");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return "making the mounts private: "s + std::strerror(errno);
    }
    return "";
  }();
  return refused;
}

class faulty : public mbf_test, public testing::WithParamInterface<fault> {
 protected:
  void TearDown() override {
    if (mounted_) umount2((dir_ / "small").c_str(), MNT_DETACH);
    // Mode bits that would keep a non-root user from cleaning up.
    std::error_code ignored;
    if (has("locked")) fs::permissions(dir_ / "locked", fs::perms::owner_all, ignored);
    mbf_test::TearDown();
  }

  // Mounts a tmpfs of the given size on the directory "small"; returns why not, or "".
  std::string mount_small_file_system(std::size_t size) {
    fs::create_directory(dir_ / "small");
    if (std::string refused = private_mount_namespace(); !refused.empty()) return refused;
    const std::string options = "size=" + std::to_string(size) + ",mode=0755";
    if (mount("tmpfs", (dir_ / "small").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
      return "mounting a tmpfs: "s + std::strerror(errno);
    }
    mounted_ = true;
    return "";
  }

  // Every name under the test's directory, with the size of each regular file.
  std::string tree() const {
    std::string text;
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      std::string name = fs::relative(entry.path(), dir_).string();
      if (entry.is_regular_file()) name += " (" + std::to_string(entry.file_size()) + " bytes)";
      found.insert(name);
    }
    for (const std::string& name : found) text += name + "\n";
    return text;
  }

  bool mounted_ = false;
};

// A write, a new file or an input that the system refuses ends the run with one line naming
// the file and the cause, and leaves neither a partial output nor a temporary file, nor a
// changed target.
TEST_P(faulty, run_fails_with_one_line_and_leaves_the_old_target) {
  const fault& f = GetParam();
  const std::string record = price_records().substr(0, 22);
  std::string records;
  std::string rows = csv_header;
  for (int i = 0; i < 60000; ++i) {
    records += record;
    rows += good_row;
  }
  put("in.dat", records);
  put("in.csv", rows);
  ASSERT_GT(records.size(), std::size_t{1} << 20) << "each output passes the tool's buffer";

  child_setup setup;
  switch (f.kind) {
    case fault_kind::device_full:
    case fault_kind::stdout_full:
      if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
      if (f.kind == fault_kind::stdout_full) setup.stdout_path = "/dev/full";
      break;
    case fault_kind::file_system_full:
      // Far smaller than any of the outputs, so the temporary file fills it.
      if (std::string refused = mount_small_file_system(64 << 10); !refused.empty()) {
        GTEST_SKIP() << "cannot mount a small file system: " << refused;
      }
      break;
    case fault_kind::file_size_limit:
      setup.file_size_limit = 64 << 10;
      break;
    case fault_kind::directory_read_only:
      fs::create_directory(dir_ / "locked");
      break;
    case fault_kind::input_unreadable:
      break;
  }
  const bool has_target = f.kind != fault_kind::device_full && f.kind != fault_kind::stdout_full;
  if (has_target) put(f.output, "earlier output\n");
  if (f.kind == fault_kind::directory_read_only) {
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  if (f.kind == fault_kind::input_unreadable || f.kind == fault_kind::directory_read_only) {
    setup.bound_by_mode_bits = true;  // as root too
  }

  for (const writing_command& c : writing_commands) {
    SCOPED_TRACE(c.name);
    if (f.kind == fault_kind::input_unreadable) fs::permissions(dir_ / c.input, fs::perms::none);
    const auto before = tree();
    strings args = c.args;
    args.insert(args.end(), {"-o", f.output, c.input});
    const outcome run = mbf(args, setup);
    if (run.exit == cannot_drop_capabilities) GTEST_SKIP() << run.err;
    if (f.kind == fault_kind::input_unreadable)
      fs::permissions(dir_ / c.input, fs::perms::owner_read);

    EXPECT_EQ(run.exit, 1) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string named = f.named != nullptr ? f.named : c.input;
    EXPECT_TRUE(one_line_naming(run.err, {"mbf: " + named + ": ", f.cause}));
    EXPECT_EQ(tree(), before) << "no temporary file, the target as it was";
    if (has_target) {
      EXPECT_EQ(get(f.output), "earlier output\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, faulty, testing::ValuesIn(faults),
                         [](const testing::TestParamInfo<fault>& row) { return row.param.name; });

}  // namespace
}  // namespace msbin::test
