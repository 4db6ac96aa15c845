// mbf show explains values given as MBF bytes or as decimals and judges each conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

class show : public mbf_test {};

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

TEST_F(show, explains_values_and_judges_each_conversion) {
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

// Issue 20: the largest values of both sizes are what BASIC stores on an overflow, and show
// says so; BASIC's printed text of the single's reads down to it, and the D exponent of a
// double's text is read as BASIC writes it.
TEST_F(show, names_basic_s_overflow_values) {
  const struct {
    const char* value;
    const char* label;
    const char* line;
  } cases[] = {
      {"FF FF 7F FF", "MBF single",
       "  MBF single   FF FF 7F FF              exact       sign 0  exponent FF  fraction 7FFFFF "
       "(2^126), BASIC's overflow value"},
      {"FFFFFFFF", "MBF single",
       "  MBF single   FF FF FF FF              exact       sign 1  exponent FF  fraction 7FFFFF "
       "(2^126), BASIC's overflow value"},
      {"FF FF FF FF FF FF 7F FF", "MBF double",
       "  MBF double   FF FF FF FF FF FF 7F FF  exact       sign 0  exponent FF  fraction "
       "7FFFFFFFFFFFFF (2^126), BASIC's overflow value"},
      {"1.701412E+38", "MBF single",
       "  MBF single   FF FF 7F FF              lossy       sign 0  exponent FF  fraction 7FFFFF "
       "(2^126), BASIC's overflow value, read down to the largest (BASIC prints it "
       "1.701412E+38)"},
      {"1.701411834604692D+38", "MBF double",
       "  MBF double   F3 FF FF FF FF FF 7F FF  lossy       sign 0  exponent FF  fraction "
       "7FFFFFFFFFFFF3 (2^126), rounded to nearest"},
      {"FE FF 7F FF", "MBF single",
       "  MBF single   FE FF 7F FF              exact       sign 0  exponent FF  fraction 7FFFFE "
       "(2^126)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const outcome run = mbf({"show", c.value});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(show_line(show_block(run.out, 0), c.label), c.line);
  }
}

TEST_F(show, takes_negative_values_that_look_like_options) {
  const outcome run = mbf({"show", "-inf", "-1.5"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("-inf: decimal"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("-1.5: decimal"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("MBF single   00 00 C0 81"), std::string::npos) << run.out;
}

TEST_F(show, refuses_what_is_neither_hex_bytes_nor_a_number) {
  // Everything after show is a value, so an option-like word is refused as a value.
  for (const char* value : {"xyz", "03B249", "03 B2 49", "1e", "0x10", "--bogus"}) {
    SCOPED_TRACE(value);
    const outcome run = mbf({"show", value});
    EXPECT_EQ(run.exit, 1);
    EXPECT_TRUE(one_line_naming(run.err, {value}));
  }
}

}  // namespace
}  // namespace msbin::test
