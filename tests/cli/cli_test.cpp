// Runs the real mbf binary as a child process, each case in a fresh directory, on data files the
// test generates, and checks what it writes, says and leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "msbin/msbin.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using strings = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Running the tool

struct outcome {
  int exit = -1;  // exit status; 128 + the signal number if the tool was killed
  std::string out;
  std::string err;
};

std::string read_all(std::FILE* capture) {
  std::rewind(capture);
  std::string text;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;)
    text.append(buffer, n);
  return text;
}

// What the tool's process gets besides its arguments and directory.
struct child_setup {
  std::string stdin_path;                  // "" for /dev/null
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

// In the child before exec: takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of the bounding
// and inheritable sets, so that the program it runs lacks them even as root and the owner's
// mode bits apply. A process that lacks them already needs nothing done.
bool drop_dac_capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  constexpr std::uint32_t dac = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;
  if (((data[0].permitted | data[0].inheritable) & dac) == 0 && geteuid() != 0) return true;
  if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
      prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0) {
    return false;
  }
  // Inheritable capabilities would survive exec whatever the bounding set says.
  data[0].inheritable &= ~dac;
  return syscall(SYS_capset, &header, data) == 0;
}

child_setup stdin_setup(const std::string& stdin_path) {
  child_setup setup;
  setup.stdin_path = stdin_path;
  return setup;
}

// mbf started in a directory with the given arguments, standard input from stdin_path (or
// /dev/null), standard output and error captured in temporary files.
class child {
 public:
  child(const strings& args, const fs::path& directory, const std::string& stdin_path = "")
      : child(args, directory, stdin_setup(stdin_path)) {}
  child(const strings& args, const fs::path& directory, const child_setup& setup)
      : out_(std::tmpfile()), err_(std::tmpfile()) {
    std::vector<char*> argv;
    std::string program = MBF_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string cwd = directory.string();
    const std::string in_path = setup.stdin_path.empty() ? "/dev/null" : setup.stdin_path;
    const std::string& out_path = setup.stdout_path;
    if (out_ == nullptr || err_ == nullptr) {
      ADD_FAILURE() << "cannot create the capture files: " << std::strerror(errno);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec. The tool gets the default
      // dispositions and an empty mask, whatever the test runner set.
      for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
        std::signal(signal_number, SIG_DFL);
      }
      for (int signal_number : setup.ignored_signals) std::signal(signal_number, SIG_IGN);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (dup2(fileno(err_), 2) != 2) _exit(127);
      if (setup.bound_by_mode_bits && !drop_dac_capabilities()) {
        const char line[] =
            "cannot drop CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH (which needs CAP_SETPCAP), "
            "without which root ignores the mode bits\n";
        [[maybe_unused]] const ssize_t ignored = ::write(2, line, sizeof line - 1);
        _exit(cannot_drop_capabilities);
      }
      // Signals that dump core would otherwise leave a core file in the test's directory.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      const rlimit size_limit{setup.file_size_limit, setup.file_size_limit};
      if (setup.file_size_limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &size_limit) != 0) {
        _exit(127);
      }
      if (chdir(cwd.c_str()) == 0) {
        // A FIFO opens only when its writer does, so stdin is opened after the chdir.
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = out_path.empty() ? fileno(out_)
                                         : open(out_path.c_str(),
                                                O_WRONLY | (setup.stdout_append ? O_APPEND : 0));
        const bool placed = setup.stdin_offset == 0 || lseek(in, setup.stdin_offset, SEEK_SET) >= 0;
        if (in >= 0 && out >= 0 && placed && dup2(in, 0) == 0 && dup2(out, 1) == 1) {
          execv(argv[0], argv.data());
        }
      }
      _exit(127);
    }
    if (pid_ < 0) ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
  }
  ~child() {
    if (pid_ > 0 && !waited_) wait();
    if (out_ != nullptr) std::fclose(out_);
    if (err_ != nullptr) std::fclose(err_);
  }
  child(const child&) = delete;
  child& operator=(const child&) = delete;

  pid_t pid() const { return pid_; }

  outcome wait() {
    outcome result;
    int status = 0;
    if (pid_ <= 0) return result;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        ADD_FAILURE() << "cannot wait for mbf: " << std::strerror(errno);
        return result;
      }
    }
    waited_ = true;
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_all(out_);
    result.err = read_all(err_);
    return result;
  }

 private:
  std::FILE* out_;
  std::FILE* err_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

// ---------------------------------------------------------------------------------------------
// Bytes, files and text

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary).write(content.data(), std::ssize(content));
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string from_hex(const char* digits) {
  std::string out;
  for (const char* p = digits; *p != '\0';) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

std::string hex(std::string_view data) {
  std::string out;
  char byte[4];
  for (const char c : data) {
    std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(c));
    out += byte;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

template <typename T>
std::string bytes_of(T value) {
  std::string out(sizeof value, '\0');
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

template <typename T>
T value_of(std::string_view bytes) {
  T value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// Compares two files of records; a mismatch names the first record that differs and shows it.
testing::AssertionResult same_records(const std::string& actual, const std::string& expected,
                                      std::size_t record_size) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t start = at / record_size * record_size;
  return testing::AssertionFailure()
         << actual.size() << " bytes, expected " << expected.size() << "; first difference in "
         << "record " << start / record_size + 1 << " (byte " << at << "):\n  actual   "
         << hex(actual.substr(start, record_size)) << "\n  expected "
         << hex(expected.substr(start, record_size));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Whether text is exactly one line, ending in a newline, that contains every one of words.
testing::AssertionResult one_line_naming(const std::string& text, const strings& words) {
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1)
    return testing::AssertionFailure() << "not one line: \"" << text << "\"";
  for (const std::string& word : words) {
    if (text.find(word) == std::string::npos)
      return testing::AssertionFailure() << "\"" << word << "\" missing from \"" << text << "\"";
  }
  return testing::AssertionSuccess();
}

// A fresh directory for each test, with the names it holds.
class mbf_test : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "msbin-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  outcome mbf(const strings& args, const std::string& stdin_name = "") const {
    child tool(args, dir_, stdin_name.empty() ? "" : (dir_ / stdin_name).string());
    return tool.wait();
  }
  outcome mbf(const strings& args, const child_setup& setup) const {
    child tool(args, dir_, setup);
    return tool.wait();
  }
  void put(const std::string& name, const std::string& content) const {
    write_file(dir_ / name, content);
  }
  std::string get(const std::string& name) const { return read_file(dir_ / name); }
  bool has(const std::string& name) const { return fs::exists(dir_ / name); }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.insert(entry.path().filename());
    return found;
  }
  void remove(const std::string& name) const { fs::remove(dir_ / name); }

  fs::path dir_;
};

std::string set_text(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

const char* const formats[] = {"csv", "tsv", "jsonl"};

// ---------------------------------------------------------------------------------------------
// Generated records of every field type

constexpr const char* every_type =
    "m4:mbf4,m8:mbf8,f4:f4,f8:f8,i1:i1,i2:i2,i4:i4,u1:u1,u2:u2,u4:u4,s:s10,x:x3";
constexpr std::size_t every_type_size = 4 + 8 + 4 + 8 + 1 + 2 + 4 + 1 + 2 + 4 + 10 + 3;

// MBF values as stored, least significant byte first: the edges of the range, the signed zero,
// the two exponent bytes that are subnormal as IEEE singles, and low-order bits that an IEEE
// double cannot hold.
const char* const mbf4_edges[] = {
    "00 00 00 01",  // 2^-128, the smallest
    "FF FF 7F FF",  // the largest
    "FF FF FF FF",  // the most negative
    "00 00 80 00",  // -0
    "00 00 00 00",  // 0
    "01 00 00 01",  // exponent byte 1 with the lowest fraction bit
    "03 00 80 01",  // exponent byte 1, negative, two low bits
    "FF FF 7F 01",  // the largest with exponent byte 1
    "01 00 00 02",  // exponent byte 2 with the lowest fraction bit
    "FF FF FF 02",  //
    "00 00 00 81",  // 1
    "00 00 80 81",  // -1
    "03 B2 49 82",  // 3.15149
};
const char* const mbf8_edges[] = {
    "00 00 00 00 00 00 00 01",  // 2^-128
    "FF FF FF FF FF FF 7F FF",  // the largest
    "FF FF FF FF FF FF FF FF",  // the most negative
    "00 00 00 00 00 00 80 00",  // -0
    "00 00 00 00 00 00 00 00",  // 0
    "07 00 00 00 00 00 00 81",  // 1 + 7 * 2^-56: three low bits an IEEE double drops
    "01 00 00 00 00 00 80 01",  // the lowest bit at the bottom of the range
    "01 00 00 00 00 00 00 02",  //
    "FF FF FF FF FF FF 7F 02",  //
    "05 00 00 00 F9 02 15 A2",  // 1e10 and a little
    "50 F2 EA 1C 03 B2 49 82",  // 3.15149 as a double, 17 digits
    "00 00 00 00 00 00 00 BB",  // 2^58: from here to 2^60, 19-digit integers
    "ED 96 F1 79 8C FA 78 BC",  //
};
const std::uint32_t f4_edges[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000,
                                  0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x3F800000};
const std::uint64_t f8_edges[] = {0x0000000000000000, 0x8000000000000000, 0x0000000000000001,
                                  0x000FFFFFFFFFFFFF, 0x0010000000000000, 0x7FEFFFFFFFFFFFFF,
                                  0xFFEFFFFFFFFFFFFF, 0x7FF0000000000000, 0xFFF0000000000000,
                                  0x3FB999999999999A};

// Random valid records of every_type, seeded so that a failure can be replayed. The first
// records carry the edge values; the x field holds zeros, as load writes them.
std::string every_type_records(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  auto random_bytes = [&random](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(random() & 0xFF));
    return out;
  };
  std::string file;
  for (std::size_t r = 0; r < count; ++r) {
    std::string m4 = random_bytes(4);
    std::string m8 = random_bytes(8);
    if (m4[3] == 0) m4[3] = 1;  // exponent byte 0 is a zero, canonical or not: tested apart
    if (m8[7] == 0) m8[7] = 1;
    if (r < std::size(mbf4_edges)) m4 = from_hex(mbf4_edges[r]);
    if (r < std::size(mbf8_edges)) m8 = from_hex(mbf8_edges[r]);

    std::uint32_t f4 = static_cast<std::uint32_t>(random());
    if ((f4 & 0x7F800000) == 0x7F800000) f4 &= 0xBFFFFFFF;  // no NaN: its payload is not kept
    std::uint64_t f8 = random();
    if ((f8 & 0x7FF0000000000000) == 0x7FF0000000000000) f8 &= 0xBFFFFFFFFFFFFFFF;
    if (r < std::size(f4_edges)) f4 = f4_edges[r];
    if (r < std::size(f8_edges)) f8 = f8_edges[r];

    // Integers: the ends of each range in the first records, then anything.
    std::string integers = random_bytes(1 + 2 + 4 + 1 + 2 + 4);
    if (r < 2) integers = std::string(integers.size(), r == 0 ? '\x00' : '\xFF');
    if (r == 2) integers = from_hex("80 00 80 00 00 00 80 7F FF 7F FF FF FF 7F");

    // Any of the 256 bytes, then pad spaces as LSET leaves them after a shorter string.
    std::string s = random_bytes(10);
    const std::size_t length = random() % 11;
    std::fill(s.begin() + static_cast<std::ptrdiff_t>(length), s.end(), ' ');

    file += m4 + m8 + bytes_of(f4) + bytes_of(f8) + integers + s + std::string(3, '\0');
  }
  return file;
}

// ---------------------------------------------------------------------------------------------
// dump -> load round trips

class round_trip : public mbf_test, public testing::WithParamInterface<const char*> {};

TEST_P(round_trip, reproduces_every_field_type_byte_for_byte) {
  const std::string format = GetParam();
  const std::string records = every_type_records(3000, 0x6D6266);
  const std::string header = "HEADER RECORD\x1A\x00\x01\xFF"s;
  const struct {
    bool header_row;
    std::size_t skip;
  } cases[] = {{true, 0}, {false, 0}, {true, header.size()}, {false, header.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(format + (c.header_row ? " with" : " without") + " header row, skip " +
                 std::to_string(c.skip));
    put("in.dat", c.skip == 0 ? records : header + records);
    strings dump = {"dump", "--layout", every_type, "--format", format, "-o", "rows", "in.dat"};
    strings load = {"load", "--layout", every_type, "--format", format, "-o", "out.dat", "rows"};
    if (!c.header_row) {
      dump.push_back("--no-header");
      load.push_back("--no-header");
    }
    if (c.skip != 0) dump.insert(dump.end(), {"--skip", std::to_string(c.skip)});

    const outcome dumped = mbf(dump);
    ASSERT_EQ(dumped.exit, 0) << dumped.err;
    EXPECT_EQ(dumped.err, "");
    const outcome loaded = mbf(load);
    ASSERT_EQ(loaded.exit, 0) << loaded.err;
    EXPECT_EQ(loaded.err, "");
    // load writes records only; the skipped header is not part of the text.
    EXPECT_TRUE(same_records(get("out.dat"), records, every_type_size));
  }
}

// Exponent byte 0 is a zero whatever the other bits say. Only the sign-only zero keeps its
// bytes; every other one comes back as the canonical zero.
TEST_P(round_trip, non_canonical_zeros_dump_as_zero_and_load_canonical) {
  const std::string format = GetParam();
  const struct {
    const char* mbf4;
    const char* mbf8;
    const char* text;
    const char* loaded4;
    const char* loaded8;
  } zeros[] = {
      {"00 00 00 00", "00 00 00 00 00 00 00 00", "0", "00 00 00 00", "00 00 00 00 00 00 00 00"},
      {"00 00 80 00", "00 00 00 00 00 00 80 00", "-0", "00 00 80 00", "00 00 00 00 00 00 80 00"},
      {"12 34 56 00", "12 34 56 78 9A BC 5E 00", "0", "00 00 00 00", "00 00 00 00 00 00 00 00"},
      {"01 00 80 00", "00 00 00 00 00 01 80 00", "0", "00 00 00 00", "00 00 00 00 00 00 00 00"},
      {"FF FF FF 00", "FF FF FF FF FF FF FF 00", "0", "00 00 00 00", "00 00 00 00 00 00 00 00"},
  };
  std::string file, loaded, text;
  for (const auto& z : zeros) {
    file += from_hex(z.mbf4) + from_hex(z.mbf8);
    loaded += from_hex(z.loaded4) + from_hex(z.loaded8);
    const std::string t = z.text;
    text += format == "csv"   ? t + "," + t + "\n"
            : format == "tsv" ? t + "\t" + t + "\n"
                              : "{\"a\":" + t + ",\"b\":" + t + "}\n";
  }
  put("in.dat", file);
  const outcome dumped =
      mbf({"dump", "--layout", "a:mbf4,b:mbf8", "--format", format, "--no-header", "in.dat"});
  ASSERT_EQ(dumped.exit, 0) << dumped.err;
  EXPECT_EQ(dumped.out, text);
  put("rows", dumped.out);
  const outcome back = mbf({"load", "--layout", "a:mbf4,b:mbf8", "--format", format, "--no-header",
                            "-o", "out.dat", "rows"});
  ASSERT_EQ(back.exit, 0) << back.err;
  EXPECT_TRUE(same_records(get("out.dat"), loaded, 12));
}

// All 256 byte values of the DOS code page become UTF-8 text and come back as they were.
TEST_P(round_trip, keeps_all_256_bytes_of_a_cp437_string) {
  const std::string format = GetParam();
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  const std::string file = every_byte + std::string(every_byte.rbegin(), every_byte.rend());
  put("in.dat", file);
  const outcome dumped = mbf({"dump", "--layout", "s:s256", "--format", format, "in.dat"});
  ASSERT_EQ(dumped.exit, 0) << dumped.err;
  EXPECT_NE(dumped.out.find("\xC3\xBC"), std::string::npos) << "0x81 is u with diaeresis";
  EXPECT_NE(dumped.out.find("\xE2\x96\x88"), std::string::npos) << "0xDB is the full block";
  put("rows", dumped.out);
  const outcome loaded =
      mbf({"load", "--layout", "s:s256", "--format", format, "-o", "out.dat", "rows"});
  ASSERT_EQ(loaded.exit, 0) << loaded.err;
  EXPECT_TRUE(same_records(get("out.dat"), file, 256));
}

INSTANTIATE_TEST_SUITE_P(, round_trip, testing::ValuesIn(formats));

// ---------------------------------------------------------------------------------------------
// A small fixture with its exact text in each format

constexpr const char* price_layout = "name:s8,qty:i2,price:mbf4,total:mbf8";

// Three records: a name that needs CSV quoting and holds CP437 0x81; a tab and the smallest
// MBF values; a backslash and the sign-only zeros BASIC writes for -0.
std::string price_records() {
  return "ab,\"c\x81  "s + from_hex("01 00 03 B2 49 82 50 F2 EA 1C 03 B2 49 82") + "tab\there"s +
         from_hex("FF FF 00 00 00 01 00 00 00 00 00 00 00 01") +  //
         "\\x      "s + from_hex("00 80 00 00 80 00 00 00 00 00 00 00 80 00");
}

TEST_F(mbf_test, dump_writes_the_exact_text_of_each_format) {
  const struct {
    const char* format;
    std::string text;
  } cases[] = {
      {"csv",
       "name,qty,price,total\n"
       "\"ab,\"\"c\xC3\xBC\",1,3.15149,3.1514899999999999\n"
       "tab\there,-1,2.938736e-39,2.9387358770557188e-39\n"
       "\\x,-32768,-0,-0\n"},
      {"tsv",
       "name\tqty\tprice\ttotal\n"
       "ab,\"c\xC3\xBC\t1\t3.15149\t3.1514899999999999\n"
       "tab\\there\t-1\t2.938736e-39\t2.9387358770557188e-39\n"
       "\\\\x\t-32768\t-0\t-0\n"},
      {"jsonl",
       "{\"name\":\"ab,\\\"c\xC3\xBC\",\"qty\":1,\"price\":3.15149,\"total\":3.1514899999999999}\n"
       "{\"name\":\"tab\\there\",\"qty\":-1,\"price\":2.938736e-39,"
       "\"total\":2.9387358770557188e-39}\n"
       "{\"name\":\"\\\\x\",\"qty\":-32768,\"price\":-0,\"total\":-0}\n"},
  };
  put("prices.dat", price_records());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const outcome dumped =
        mbf({"dump", "--layout", price_layout, "--format", c.format, "prices.dat"});
    EXPECT_EQ(dumped.exit, 0);
    EXPECT_EQ(dumped.err, "");
    EXPECT_EQ(dumped.out, c.text);

    put("prices.txt", c.text);
    const outcome loaded = mbf(
        {"load", "--layout", price_layout, "--format", c.format, "-o", "back.dat", "prices.txt"});
    EXPECT_EQ(loaded.exit, 0) << loaded.err;
    EXPECT_TRUE(same_records(get("back.dat"), price_records(), 22));
  }
}

TEST_F(mbf_test, reads_standard_input_and_a_layout_file) {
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
TEST_F(mbf_test, standard_input_part_read_already_gives_the_rest) {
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
    const outcome part = child(args, dir_, setup).wait();
    args.back() = c.rest;
    const outcome whole = mbf(args);
    EXPECT_EQ(part.exit, 0) << part.err;
    EXPECT_EQ(whole.exit, 0) << whole.err;
    EXPECT_TRUE(part.out == whole.out) << "the same output as from the rest alone";
  }
}

// What spreadsheets write: a UTF-8 byte order mark first and CR LF line ends.
TEST_F(mbf_test, load_takes_a_byte_order_mark_and_crlf_lines) {
  put("in.csv", "\xEF\xBB\xBFname,qty,price,total\r\nab,7,1,-1\r\n");
  const outcome run = mbf({"load", "--layout", price_layout, "-o", "out.dat", "in.csv"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(hex(get("out.dat")),
            hex("ab      "s + from_hex("07 00 00 00 00 81 00 00 00 00 00 00 80 81")));
}

TEST_F(mbf_test, load_truncates_a_long_string_only_when_asked) {
  put("in.csv", "name,qty,price,total\nabcdefghij,7,1,-1\n");
  const outcome refused = mbf({"load", "--layout", price_layout, "-o", "out.dat", "in.csv"});
  EXPECT_EQ(refused.exit, 1);
  EXPECT_TRUE(one_line_naming(refused.err, {"in.csv", "line 2", "name"}));
  EXPECT_FALSE(has("out.dat"));

  const outcome cut =
      mbf({"load", "--layout", price_layout, "--truncate", "-o", "out.dat", "in.csv"});
  EXPECT_EQ(cut.exit, 0) << cut.err;
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(hex(get("out.dat")),
            hex("abcdefgh"s + from_hex("07 00 00 00 00 81 00 00 00 00 00 00 80 81")));
}

// ---------------------------------------------------------------------------------------------
// recode

// The bytes recode must leave for one MBF or IEEE field, as the conversion functions give them.
std::string to_ieee(std::string_view mbf, bool& lossy) {
  if (mbf.size() == 4) {
    const float source = value_of<float>(mbf);
    float result = 0;
    _fmsbintoieee(&source, &result);
    // A nonzero MBF single that does not come back from its IEEE form lost bits on the way.
    float back = 0;
    lossy = mbf[3] != 0 && (_fieeetomsbin(&result, &back) != 0 || bytes_of(back) != mbf);
    return bytes_of(result);
  }
  const double source = value_of<double>(mbf);
  double result = 0;
  lossy = _dmsbintoieee(&source, &result) != 0;
  return bytes_of(result);
}

std::string to_mbf(std::string_view ieee, bool& impossible) {
  if (ieee.size() == 4) {
    const float source = value_of<float>(ieee);
    float result = 0;
    impossible = _fieeetomsbin(&source, &result) != 0;
    return bytes_of(result);
  }
  const double source = value_of<double>(ieee);
  double result = 0;
  // -0.0 comes out as the MBF zero with its sign, which is what BASIC writes for -0.
  impossible = _dieeetomsbin(&source, &result) != 0 && !(source == 0 && std::signbit(source));
  return bytes_of(result);
}

// Random bits for the floating-point fields: any exponent for MBF; for IEEE only values with an
// MBF form, their range edges and both zeros among them.
std::string random_float_records(std::size_t count, bool mbf, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string file;
  for (std::size_t r = 0; r < count; ++r) {
    std::string a, b;
    if (mbf) {
      a = bytes_of(static_cast<std::uint32_t>(random()));
      b = bytes_of(random());
      if (r < std::size(mbf4_edges)) a = from_hex(mbf4_edges[r]);
      if (r < std::size(mbf8_edges)) b = from_hex(mbf8_edges[r]);
      if (r == 20) a = from_hex("12 34 D6 00"), b = from_hex("12 34 56 78 9A BC DE 00");
    } else {
      // IEEE single exponents 1 to 253 and double exponents 895 to 1149 are inside the range.
      const std::uint32_t e4 = 1 + static_cast<std::uint32_t>(random() % 253);
      a = bytes_of((static_cast<std::uint32_t>(random()) & 0x807FFFFF) | e4 << 23);
      const std::uint64_t e8 = 895 + random() % 255;
      b = bytes_of((random() & 0x800FFFFFFFFFFFFF) | e8 << 52);
      const std::uint32_t singles[] = {0x00000000, 0x80000000, 0x00200000, 0x80200001,
                                       0x007FFFFF, 0x7EFFFFFF, 0xFEFFFFFF};
      const std::uint64_t doubles[] = {0x0000000000000000, 0x8000000000000000, 0x37F0000000000000,
                                       0xB7F0000000000001, 0x47DFFFFFFFFFFFFF, 0xC7DFFFFFFFFFFFFF};
      if (r < std::size(singles)) a = bytes_of(singles[r]);
      if (r < std::size(doubles)) b = bytes_of(doubles[r]);
    }
    file += a + b;
  }
  return file;
}

// The layout: the converted pair, then the other kind of float and fields of every other kind,
// which recode must copy as they are.
std::string recode_file(const std::string& floats, std::size_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string file;
  for (std::size_t r = 0; r < count; ++r) {
    std::string other;
    for (int i = 0; i < 4 + 8 + 2 + 3 + 2; ++i) other.push_back(static_cast<char>(random()));
    file += floats.substr(r * 12, 12) + other;
  }
  return file;
}
constexpr std::size_t recode_record = 12 + 4 + 8 + 2 + 3 + 2;

TEST_F(mbf_test, recode_to_ieee_converts_as_the_functions_do) {
  constexpr std::size_t count = 2000;
  const std::string layout = "a:mbf4,b:mbf8,c:f4,d:f8,e:i2,f:s3,g:x2";
  const std::string records = recode_file(random_float_records(count, true, 41), count, 42);
  const std::string header = "12345678";
  const std::string trailing = "\x01\x02\x03";
  std::string expected = header;
  std::uint64_t lossy_a = 0, lossy_b = 0;
  for (std::size_t r = 0; r < count; ++r) {
    const std::string record = records.substr(r * recode_record, recode_record);
    bool lossy = false;
    expected += to_ieee(record.substr(0, 4), lossy);
    lossy_a += lossy;
    expected += to_ieee(record.substr(4, 8), lossy);
    lossy_b += lossy;
    expected += record.substr(12);
  }
  expected += trailing;
  ASSERT_GT(lossy_a, 0u);
  ASSERT_GT(lossy_b, 0u);

  put("in.dat", header + records + trailing);
  const outcome run = mbf({"recode", "--layout", layout, "--to", "ieee", "--skip", "8",
                           "--ignore-trailing", "-o", "out.dat", "in.dat"});
  EXPECT_EQ(run.exit, 0);
  // The header and trailing bytes go over untouched, as do the fields recode does not convert.
  EXPECT_EQ(hex(get("out.dat").substr(0, 8)), hex(header));
  EXPECT_TRUE(same_records(get("out.dat").substr(8), expected.substr(8), recode_record));
  // One line for each field that lost bits, with the count.
  const std::vector<std::string> lines = lines_of(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_TRUE(one_line_naming(lines[0] + "\n", {"in.dat", "field a", std::to_string(lossy_a)}));
  EXPECT_TRUE(one_line_naming(lines[1] + "\n", {"in.dat", "field b", std::to_string(lossy_b)}));

  // A regular file is read through mappings, standard input as a stream: the same bytes.
  const outcome piped = mbf({"recode", "--layout", layout, "--to", "ieee", "--skip", "8",
                             "--ignore-trailing", "-o", "piped.dat", "-"},
                            "in.dat");
  EXPECT_EQ(piped.exit, 0) << piped.err;
  EXPECT_TRUE(get("piped.dat") == get("out.dat"));
}

// A record of one field is converted straight from the input to the output.
TEST_F(mbf_test, recode_of_a_one_field_record_converts_as_the_functions_do) {
  const std::string records = random_float_records(3000, true, 43);
  std::string mbf8;
  std::string expected;
  for (std::size_t r = 0; r < 3000; ++r) {
    const std::string value = records.substr(r * 12 + 4, 8);  // the mbf8 half of each pair
    bool lossy = false;
    mbf8 += value;
    expected += to_ieee(value, lossy);
  }
  put("in.dat", mbf8);
  for (const char* input : {"in.dat", "-"}) {
    SCOPED_TRACE(input);
    const outcome run =
        mbf({"recode", "--layout", "v:mbf8", "--to", "ieee", "-o", "out.dat", input}, "in.dat");
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_TRUE(same_records(get("out.dat"), expected, 8));
  }
}

TEST_F(mbf_test, recode_to_mbf_converts_as_the_functions_do) {
  constexpr std::size_t count = 2000;
  const std::string layout = "a:f4,b:f8,c:mbf4,d:mbf8,e:i2,f:s3,g:x2";
  const std::string records = recode_file(random_float_records(count, false, 43), count, 44);
  std::string expected;
  for (std::size_t r = 0; r < count; ++r) {
    const std::string record = records.substr(r * recode_record, recode_record);
    bool impossible = false;
    expected += to_mbf(record.substr(0, 4), impossible);
    ASSERT_FALSE(impossible) << "record " << r + 1;
    expected += to_mbf(record.substr(4, 8), impossible);
    ASSERT_FALSE(impossible) << "record " << r + 1;
    expected += record.substr(12);
  }
  put("in.dat", records);
  const outcome run = mbf({"recode", "--layout", layout, "--to", "mbf", "-o", "out.dat", "in.dat"});
  EXPECT_EQ(run.exit, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(same_records(get("out.dat"), expected, recode_record));
}

// A value without MBF form fails the run, naming the file, record and field, unless zeros are
// asked for: then each becomes the MBF zero with the value's sign.
TEST_F(mbf_test, recode_refuses_values_without_mbf_form_or_writes_signed_zeros) {
  const struct {
    const char* field;  // a: f4, b: f8
    std::uint64_t bits;
    const char* zero;
  } cases[] = {
      {"a", 0x7FC00000, "00 00 00 00"},                      // NaN
      {"a", 0xFFC00001, "00 00 80 00"},                      // negative NaN
      {"a", 0x7F800000, "00 00 00 00"},                      // inf
      {"a", 0xFF800000, "00 00 80 00"},                      // -inf
      {"a", 0x7F000000, "00 00 00 00"},                      // 2^127
      {"a", 0x801FFFFF, "00 00 80 00"},                      // just below 2^-128 in magnitude
      {"b", 0x7E43C0B8BD96A8D7, "00 00 00 00 00 00 00 00"},  // 1e300
      {"b", 0xFE43C0B8BD96A8D7, "00 00 00 00 00 00 80 00"},  // -1e300
      {"b", 0x47E0000000000000, "00 00 00 00 00 00 00 00"},  // 2^127
      {"b", 0x01A56E1FC2F8F359, "00 00 00 00 00 00 00 00"},  // 1e-300
      {"b", 0xFFF8000000000000, "00 00 00 00 00 00 80 00"},  // -NaN
      {"b", 0xFFF0000000000000, "00 00 00 00 00 00 80 00"},  // -inf
  };
  const std::string one = bytes_of(1.0f) + bytes_of(1.0) + "zz";
  const std::string one_mbf = from_hex("00 00 00 81 00 00 00 00 00 00 00 81") + "zz";
  for (const auto& c : cases) {
    const bool single = c.field[0] == 'a';
    SCOPED_TRACE(std::string(c.field) + " " +
                 hex(single ? bytes_of(std::uint32_t(c.bits)) : bytes_of(c.bits)));
    std::string bad = one;
    std::string zeroed = one_mbf;
    const std::string value =
        single ? bytes_of(static_cast<std::uint32_t>(c.bits)) : bytes_of(c.bits);
    bad.replace(single ? 0 : 4, value.size(), value);
    zeroed.replace(single ? 0 : 4, value.size(), from_hex(c.zero));
    put("in.dat", one + one + bad + one);
    put("out.dat", "earlier output\n");

    const strings args = {"recode", "--layout", "a:f4,b:f8,c:s2", "--to",
                          "mbf",    "-o",       "out.dat",        "in.dat"};
    const outcome refused = mbf(args);
    EXPECT_EQ(refused.exit, 1);
    EXPECT_TRUE(
        one_line_naming(refused.err, {"in.dat", "record 3", std::string("field ") + c.field}));
    EXPECT_EQ(get("out.dat"), "earlier output\n");
    EXPECT_EQ(names(), (std::set<std::string>{"in.dat", "out.dat"}));

    strings zero_args = args;
    zero_args.insert(zero_args.begin() + 1, {"--impossible", "zero"});
    const outcome zeros = mbf(zero_args);
    EXPECT_EQ(zeros.exit, 0);
    EXPECT_TRUE(one_line_naming(zeros.err, {"in.dat", std::string("field ") + c.field, "1"}));
    EXPECT_TRUE(same_records(get("out.dat"), one_mbf + one_mbf + zeroed + one_mbf, 14));
  }
}

// ---------------------------------------------------------------------------------------------
// show

// The lines of show's report on one value: its heading first.
std::vector<std::string> show_block(const std::string& out, std::size_t index) {
  std::vector<std::string> block;
  std::size_t seen = 0;
  for (const std::string& line : lines_of(out)) {
    if (line.empty()) {
      ++seen;
      continue;
    }
    if (seen == index) block.push_back(line);
  }
  return block;
}

// The line of a block that starts with label ("  MBF single"), or "" when there is none.
std::string show_line(const std::vector<std::string>& block, const std::string& label) {
  for (const std::string& line : block) {
    if (line.rfind("  " + label, 0) == 0) return line;
  }
  return "";
}

TEST_F(mbf_test, show_explains_values_and_judges_each_conversion) {
  struct expectation {
    const char* label;
    const char* bytes;  // "" for an impossible conversion
    const char* verdict;
  };
  const struct {
    const char* value;
    const char* heading;
    const char* shown;  // what the value line says, or "" when not checked
    std::vector<expectation> lines;
  } cases[] = {
      {"03B24982",
       "MBF single",
       "3.15149",
       {{"MBF single", "03 B2 49 82", "exact"},
        {"MBF double", "00 00 00 00 03 B2 49 82", "exact"},
        {"IEEE single", "03 B2 49 40", "exact"},
        {"IEEE double", "00 00 00 60 40 36 09 40", "exact"}}},
      {"03 B2 49 82", "MBF single", "3.15149", {{"MBF single", "03 B2 49 82", "exact"}}},
      {"3.15149",
       "3.15149",
       "",
       {{"MBF single", "03 B2 49 82", "lossy"},
        {"MBF double", "52 F2 EA 1C 03 B2 49 82", "lossy"},
        {"IEEE single", "03 B2 49 40", "lossy"},
        {"IEEE double", "4A 5E 9D 63 40 36 09 40", "lossy"}}},
      {"1e39",
       "1e39",
       "",
       {{"MBF single", "", "impossible"},
        {"MBF double", "", "impossible"},
        {"IEEE single", "", "impossible"},
        {"IEEE double", "", "lossy"}}},
      {"-0",
       "-0",
       "",
       {{"MBF single", "00 00 80 00", "exact"},
        {"MBF double", "00 00 00 00 00 00 80 00", "exact"},
        {"IEEE single", "00 00 00 80", "exact"}}},
      {"nan", "nan", "", {{"MBF single", "", "impossible"}, {"MBF double", "", "impossible"}}},
      {"50F2EA1C03B24982",
       "MBF double",
       "3.1514899999999999",
       {{"MBF double", "50 F2 EA 1C 03 B2 49 82", "exact"},
        {"MBF single", "03 B2 49 82", "lossy"},
        {"IEEE double", "4A 5E 9D 63 40 36 09 40", "exact"}}},
      // Three low bits set: the IEEE double drops them.
      {"07 00 00 00 F9 02 15 A2",
       "MBF double",
       "",
       {{"MBF double", "07 00 00 00 F9 02 15 A2", "exact"},
        {"IEEE double", "00 00 00 20 5F A0 02 42", "lossy"}}},
  };
  strings args = {"show"};
  for (const auto& c : cases) args.push_back(c.value);
  const outcome run = mbf(args);
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].value);
    const std::vector<std::string> block = show_block(run.out, i);
    ASSERT_FALSE(block.empty());
    // The heading says how the value was taken: hex digits are MBF bytes of their length.
    EXPECT_NE(block[0].find(cases[i].heading), std::string::npos) << block[0];
    if (*cases[i].shown != '\0') {
      const std::string line = show_line(block, "value");
      EXPECT_EQ(line.substr(std::min(line.size(), line.find_first_not_of(' ', 7))), cases[i].shown)
          << line;
    }
    for (const expectation& e : cases[i].lines) {
      const std::string line = show_line(block, e.label);
      EXPECT_NE(line.find(e.verdict), std::string::npos) << line;
      if (*e.bytes != '\0') {
        EXPECT_NE(line.find(e.bytes), std::string::npos) << line;
      }
    }
  }
}

TEST_F(mbf_test, show_takes_negative_values_that_look_like_options) {
  const outcome run = mbf({"show", "-inf", "-1.5"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("-inf: decimal"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("-1.5: decimal"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("MBF single   00 00 C0 81"), std::string::npos) << run.out;
}

TEST_F(mbf_test, show_refuses_what_is_neither_hex_bytes_nor_a_number) {
  // Everything after show is a value, so an option-like word is refused as a value.
  for (const char* value : {"xyz", "03B249", "03 B2 49", "1e", "0x10", "--bogus"}) {
    SCOPED_TRACE(value);
    const outcome run = mbf({"show", value});
    EXPECT_EQ(run.exit, 1);
    EXPECT_TRUE(one_line_naming(run.err, {value}));
  }
}

// ---------------------------------------------------------------------------------------------
// Bad input: one line, status 1, nothing left behind

struct bad_input {
  const char* guards;
  std::vector<std::pair<std::string, std::string>> files;  // written before the run
  strings args;                                            // writes to "out"
  strings named;                                           // words the one line must hold
};

void PrintTo(const bad_input& c, std::ostream* os) { *os << c.guards; }

const std::string csv_header = "name,qty,price,total\n";
const std::string good_row = "ab,1,2.5,-3\n";

std::vector<bad_input> bad_inputs() {
  const std::string record = price_records().substr(0, 22);
  auto load = [](const char* format = "csv") {
    return strings{"load", "--layout", price_layout, "--format", format, "-o", "out", "in.txt"};
  };
  auto load_row = [&](const char* guards, const std::string& row, strings named) {
    return bad_input{guards, {{"in.txt", csv_header + good_row + row}}, load(), std::move(named)};
  };
  std::vector<bad_input> cases = {
      {"dump: bytes after the last whole record",
       {{"in.dat", record + record + "abc"}},
       {"dump", "--layout", price_layout, "-o", "out", "in.dat"},
       {"in.dat", "record 2", "3 bytes"}},
      {"dump: bytes after the last record of a stream",
       {{"in.dat", record + record + "abc"}},
       {"dump", "--layout", price_layout, "-o", "out", "-"},
       {"standard input", "record 2", "3 bytes"}},
      {"recode: bytes after the last whole record",
       {{"in.dat", record + "a"}},
       {"recode", "--layout", price_layout, "--to", "ieee", "-o", "out", "in.dat"},
       {"in.dat", "record 1", "1 byte "}},
      {"load: a row longer than any record (a quote not closed)",
       {{"in.txt", "v\n\"" + std::string(std::size_t{9} << 20, 'x') + "\n"}},
       {"load", "--layout", "v:s4", "-o", "out", "in.txt"},
       {"in.txt", "line 2", "MiB"}},
      {"load: text in UTF-16, as Windows writes \"Unicode\" text",
       {{"in.txt", "\xFF\xFEn\0a\0m\0e\0"s}},
       load(),
       {"in.txt", "UTF-16", "iconv"}},
      {"recode: a layout with nothing to convert, before the bytes it leaves over",
       {{"in.dat", record + "abc"}},
       {"recode", "--layout", price_layout, "--to", "mbf", "-o", "out", "in.dat"},
       {"layout", "f4"}},
      {"dump: --skip longer than the file",
       {{"in.dat", record}},
       {"dump", "--layout", price_layout, "--skip", "23", "-o", "out", "in.dat"},
       {"in.dat", "23"}},
      {"dump: a byte the code page has no character for",
       {{"in.dat", record}},
       {"dump", "--layout", price_layout, "--encoding", "ASCII", "-o", "out", "in.dat"},
       {"in.dat", "record 1", "name"}},
      load_row("load: a row with too few fields", "ab,1,2\n", {"in.txt", "line 3"}),
      load_row("load: a row with too many fields", "ab,1,2,3,4\n", {"in.txt", "line 3"}),
      load_row("load: a number that does not parse", "ab,1,2.5x,3\n",
               {"in.txt", "line 3", "price"}),
      load_row("load: an empty number", "ab,1,,3\n", {"in.txt", "line 3", "price"}),
      load_row("load: 1e39 for mbf4", "ab,1,1e39,3\n", {"in.txt", "line 3", "price"}),
      load_row("load: 1e-39 for mbf4", "ab,1,1e-39,3\n", {"in.txt", "line 3", "price"}),
      load_row("load: 1e39 for mbf8", "ab,1,1,1e39\n", {"in.txt", "line 3", "total"}),
      load_row("load: nan for mbf4", "ab,1,nan,3\n", {"in.txt", "line 3", "price"}),
      load_row("load: inf for mbf4", "ab,1,inf,3\n", {"in.txt", "line 3", "price"}),
      load_row("load: -Infinity for mbf8", "ab,1,1,-Infinity\n", {"in.txt", "line 3", "total"}),
      load_row("load: 70000 for i2", "ab,70000,1,3\n", {"in.txt", "line 3", "qty"}),
      load_row("load: -32769 for i2", "ab,-32769,1,3\n", {"in.txt", "line 3", "qty"}),
      load_row("load: a fraction for i2", "ab,1.5,1,3\n", {"in.txt", "line 3", "qty"}),
      load_row("load: a string longer than its field", "abcdefghi,1,1,3\n",
               {"in.txt", "line 3", "name"}),
      load_row("load: a character the code page lacks", "\xE2\x82\xAC,1,1,3\n",
               {"in.txt", "line 3", "name"}),
      {"load: a header of other names",
       {{"in.txt", "name,qty,cost,total\n" + good_row}},
       load(),
       {"in.txt", "line 1"}},
      {"load: the line number counts from the first row without a header",
       {{"in.txt", good_row + "ab,1,x,3\n"}},
       {"load", "--layout", price_layout, "--no-header", "-o", "out", "in.txt"},
       {"in.txt", "line 2", "price"}},
      {"load: a TSV row with too few fields",
       {{"in.txt", "name\tqty\tprice\ttotal\nab\t1\t2\n"}},
       load("tsv"),
       {"in.txt", "line 2"}},
      {"load: a JSON Lines row without one of the fields",
       {{"in.txt", "{\"name\":\"ab\",\"qty\":1,\"price\":2}\n"}},
       load("jsonl"),
       {"in.txt", "line 1", "total"}},
      {"load: a JSON Lines row that does not parse",
       {{"in.txt", "{\"name\":\"ab\",\"qty\":1,\"price\":2,\"total\":3}\n{\"name\":\n"}},
       load("jsonl"),
       {"in.txt", "line 2"}},
      {"layout: an unknown type",
       {{"in.dat", record}},
       {"dump", "--layout", "name:s8,qty:i3", "-o", "out", "in.dat"},
       {"layout", "column 13", "i3"}},
      {"layout: an empty field",
       {{"in.dat", record}},
       {"dump", "--layout", "a:mbf4,,b:i2", "-o", "out", "in.dat"},
       {"layout", "column 8"}},
      {"layout: a string of no bytes",
       {{"in.dat", record}},
       {"dump", "--layout", "a:s0", "-o", "out", "in.dat"},
       {"layout", "s0"}},
      {"layout: a name used twice",
       {{"in.dat", record}},
       {"dump", "--layout", "a:i2,a:i2", "-o", "out", "in.dat"},
       {"layout", "column 6", "a"}},
      {"layout: a file that does not parse",
       {{"in.dat", record}, {"bad.layout", "a:i2,\nb:mbf5\n"}},
       {"dump", "--layout", "@bad.layout", "-o", "out", "in.dat"},
       {"layout: line 2, column 3:", "mbf5"}},
      {"layout: white space in a name",
       {{"in.dat", record}},
       {"dump", "--layout", "last name:s8", "-o", "out", "in.dat"},
       {"layout: column 5: white space in name"}},
      {"layout: a file that is missing",
       {{"in.dat", record}},
       {"load", "--layout", "@no.layout", "-o", "out", "in.dat"},
       {"layout file no.layout"}},
      {"layout: @ without a file name",
       {{"in.dat", record}},
       {"dump", "--layout", "@", "-o", "out", "in.dat"},
       {"layout", "no file name after @"}},
      {"an empty encoding name",
       {{"in.dat", record}},
       {"dump", "--layout", price_layout, "--encoding", "", "-o", "out", "in.dat"},
       {"encoding", "empty"}},
      {"an unknown encoding",
       {{"in.dat", record}},
       {"dump", "--layout", price_layout, "--encoding", "NO-SUCH-PAGE", "-o", "out", "in.dat"},
       {"NO-SUCH-PAGE"}},
      {"dump: a missing input file",
       {},
       {"dump", "--layout", price_layout, "-o", "out", "missing.dat"},
       {"missing.dat"}},
      {"load: a missing input file",
       {},
       {"load", "--layout", price_layout, "-o", "out", "missing.csv"},
       {"missing.csv"}},
      {"recode: a missing input file",
       {},
       {"recode", "--layout", price_layout, "--to", "mbf", "-o", "out", "missing.dat"},
       {"missing.dat"}},
  };
  return cases;
}

class bad : public mbf_test, public testing::WithParamInterface<bad_input> {};

TEST_P(bad, input_gets_one_line_status_1_and_leaves_nothing_behind) {
  const bad_input& c = GetParam();
  std::set<std::string> inputs;
  for (const auto& [name, content] : c.files) {
    put(name, content);
    inputs.insert(name);
  }
  const bool from_stdin = std::find(c.args.begin(), c.args.end(), "-") != c.args.end();

  const outcome run = mbf(c.args, from_stdin ? "in.dat" : "");
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(one_line_naming(run.err, c.named));
  EXPECT_EQ(set_text(names()), set_text(inputs)) << "no output and no temporary file";

  // An existing target stays as it was.
  put("out", "earlier output\n");
  inputs.insert("out");
  EXPECT_EQ(mbf(c.args, from_stdin ? "in.dat" : "").exit, 1);
  EXPECT_EQ(get("out"), "earlier output\n");
  EXPECT_EQ(set_text(names()), set_text(inputs));
  for (const auto& [name, content] : c.files) EXPECT_EQ(get(name), content) << name;
}

INSTANTIATE_TEST_SUITE_P(, bad, testing::ValuesIn(bad_inputs()),
                         [](const testing::TestParamInfo<bad_input>& row) {
                           std::string name = row.param.guards;
                           for (char& ch : name) {
                             if (std::isalnum(static_cast<unsigned char>(ch)) == 0) ch = '_';
                           }
                           return name;
                         });

// Outputs that are not plain paths of regular files: a descriptor's name under >>, where
// only the descriptor itself appends; a link to a file not made yet, which makes it and stays
// a link; a name as long as a file name may be, longer than its temporary file's could be.
TEST_F(mbf_test, output_through_a_descriptor_a_dangling_link_or_a_long_name) {
  put("in.csv", "v\n1.5\n");
  const std::string record = from_hex("00 00 40 81");

  put("log.csv", "precious\n");
  put("in.dat", record);
  child_setup appending;
  appending.stdout_path = (dir_ / "log.csv").string();
  appending.stdout_append = true;
  const outcome appended =
      child({"dump", "--layout", "v:mbf4", "-o", "/dev/stdout", "in.dat"}, dir_, appending).wait();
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
  EXPECT_EQ(set_text(names()),
            set_text({"in.csv", "in.dat", "link", "log.csv", "made.dat", long_name}));
}

// A regular file whose size reads as 0 may still hold bytes, as those under /proc do: every
// command reads it to its end.
TEST_F(mbf_test, a_file_whose_size_reads_as_zero_is_read_to_its_end) {
  const strings args = {
      "recode", "--layout", "v:mbf4", "--to", "ieee", "--ignore-trailing", "/proc/self/cmdline"};
  std::string cmdline = std::string(MBF_PATH) + '\0';
  for (const std::string& arg : args) cmdline += arg + '\0';
  const outcome run = mbf(args);
  EXPECT_EQ(run.exit, 0) << run.err;
  ASSERT_EQ(run.out.size(), cmdline.size()) << "every byte of the file, converted or copied";
  const std::size_t tail = cmdline.size() % 4;
  EXPECT_EQ(run.out.substr(run.out.size() - tail), cmdline.substr(cmdline.size() - tail));
}

// The output may not replace the input, however the path spells it.
TEST_F(mbf_test, output_naming_the_input_is_refused) {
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
    EXPECT_EQ(set_text(names()), set_text(before));
    EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
  }
}

// ---------------------------------------------------------------------------------------------
// Faults of the system: a full disk, a file-size limit, permissions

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

// ---------------------------------------------------------------------------------------------
// SIGINT or SIGTERM in the middle of a run

// Waits up to a few seconds for a name other than the given ones to appear in directory.
std::string wait_for_new_name(const fs::path& directory, const std::set<std::string>& known) {
  for (int tries = 0; tries < 1000; ++tries) {
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename();
      if (known.count(name) == 0) return name;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return "";
}

// Opens a FIFO for writing once its reader has it open: without blocking, so that a tool that
// never opens its input cannot hang the test. Returns -1 if the reader never comes.
int open_fifo_writer(const fs::path& path) {
  int fifo = -1;
  for (int tries = 0; fifo < 0 && tries < 1000; ++tries) {
    fifo = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fifo < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (fifo >= 0) fcntl(fifo, F_SETFL, fcntl(fifo, F_GETFL) & ~O_NONBLOCK);
  return fifo;
}

// Writes all of data, or as much as the reader takes before it goes.
void write_to(int fd, std::string_view data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// The output's target may be a link, a device or no name at all; only a regular file (or the
// file a link names) is replaced through a temporary file.
TEST_F(mbf_test, output_through_a_link_to_a_device_or_to_nothing) {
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

// The input comes through a FIFO that the test keeps open, so the run is sure to be under way
// when the signal arrives: its temporary file exists and it waits for more input.
TEST_F(mbf_test, sigint_or_sigterm_leaves_no_partial_output_and_the_old_target_intact) {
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
    SCOPED_TRACE(c.args[0] + (c.signal_number == SIGINT ? " SIGINT" : " SIGTERM"));
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0) << std::strerror(errno);
    put("out", "earlier output\n");
    const std::set<std::string> before = names();

    child tool(c.args, dir_);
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
    EXPECT_EQ(set_text(names()), set_text(before)) << "the temporary file is removed";
    remove("fifo");
    remove("out");
  }
  sigaction(SIGPIPE, &saved, nullptr);
}

// A signal ignored when the tool starts, as nohup ignores SIGHUP and a shell ignores SIGINT for
// a background job, stays ignored: the run goes on to the end and its output takes its place.
TEST_F(mbf_test, signals_ignored_at_the_start_stay_ignored) {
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
  child tool(args, dir_, setup);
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
  EXPECT_EQ(set_text(names()), set_text(before));
}

// A file of about size bytes: head, then unit over and over.
void write_repeated(const fs::path& path, const std::string& head, const std::string& unit,
                    std::size_t size) {
  std::string block;
  while (block.size() < (std::size_t{1} << 20)) block += unit;
  std::ofstream file(path, std::ios::binary);
  file << head;
  for (std::size_t done = head.size(); done < size; done += block.size()) file << block;
}

constexpr std::size_t large_input = std::size_t{64} << 20;

// Waits up to a few seconds for the output under way in directory to hold something; returns
// the temporary file's name, or "" if none appeared.
std::string wait_for_output(const fs::path& directory, const std::set<std::string>& known) {
  const std::string temporary = wait_for_new_name(directory, known);
  std::error_code error;
  for (int tries = 0;
       !temporary.empty() && tries < 5000 && fs::file_size(directory / temporary, error) == 0;
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return temporary;
}

// A large regular file takes the tool's other ways in: read() a mebibyte at a time for dump,
// the text stream for load, mappings of the page cache for recode. The signal comes once the
// temporary file holds output, well before the end of the input.
TEST_F(mbf_test, a_signal_in_a_large_run_from_a_regular_file_leaves_the_old_target_intact) {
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
      SCOPED_TRACE(c.args[0] + (signal_number == SIGINT ? " SIGINT" : " SIGTERM"));
      put("out", "earlier output\n");
      const std::set<std::string> before = names();

      child tool(c.args, dir_);
      ASSERT_NE(wait_for_output(dir_, before), "") << "no temporary file appeared";
      ASSERT_EQ(kill(tool.pid(), signal_number), 0);
      const outcome run = tool.wait();

      EXPECT_EQ(run.exit, 128 + signal_number) << "stopped before the end; " << run.err;
      EXPECT_TRUE(get("out") == "earlier output\n") << "the old target, as it was";
      EXPECT_EQ(set_text(names()), set_text(before)) << "the temporary file is removed";
    }
  }
}

// An input that another program truncates in the middle of the run. recode reads it through
// mappings, where touching a page past the new end raises SIGBUS; dump and load read it, and
// see the end come before the size the file had at the start. Either way the output would be
// short, so the run fails.
TEST_F(mbf_test, an_input_cut_short_during_the_run_fails_and_leaves_the_old_target) {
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

    child tool(c.args, dir_);
    ASSERT_NE(wait_for_output(dir_, before), "") << "no temporary file appeared";
    // Whole records or rows, so that what is left is a well-formed file.
    fs::resize_file(dir_ / "big", c.head.size() + 1000 * c.unit.size());
    const outcome run = tool.wait();

    EXPECT_EQ(run.exit, 1) << run.err;
    EXPECT_TRUE(one_line_naming(run.err, {"mbf: big: ", "cut short"}));
    EXPECT_TRUE(get("out") == "earlier output\n") << "the old target, as it was";
    EXPECT_EQ(set_text(names()), set_text(before)) << "the temporary file is removed";
  }
}

// ---------------------------------------------------------------------------------------------
// The command line itself

TEST_F(mbf_test, help_and_version) {
  const struct {
    strings args;
    strings words;  // the usage line and the options it must list
  } cases[] = {
      {{"--help"}, {"Usage: mbf", "dump", "load", "recode", "show", "--version"}},
      {{"dump", "--help"},
       {"Usage: mbf dump", "--layout", "--skip", "--format", "--encoding", "--no-header",
        "--ignore-trailing", "-o"}},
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
      return static_cast<unsigned char>(ch) < 0x20 && ch != '\n';
    });
    EXPECT_TRUE(control == run.out.end()) << "control character 0x" << hex(std::string(1, *control))
                                          << " at byte " << (control - run.out.begin());
  }
  const outcome version = mbf({"--version"});
  EXPECT_EQ(version.exit, 0);
  EXPECT_EQ(version.out, "mbf 0.2.0\n");
  EXPECT_EQ(version.err, "");
}

TEST_F(mbf_test, a_command_line_that_does_not_parse_gets_one_line_and_status_2) {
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
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(one_line_naming(run.err, c.named));
    EXPECT_EQ(set_text(names()), "in.dat ");
  }
}

}  // namespace
