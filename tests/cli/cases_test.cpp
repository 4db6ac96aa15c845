// The cases every front end must agree on (tests/sessions/cases.json), through the command: the
// same output byte for byte and the same lines on standard error as the page and the Python
// package give for them.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

// Turns each entry of a JSON table into one run of mbf and compares the exit status, the output
// and standard error with what the entry records. The options become an argument list in
// arguments(), and the input is written to the file "in" that the command then reads. Binary data
// is hex in the table, so from_hex and to_hex convert it on the way in and out, while delimited
// text passes unchanged.
class cases : public mbf_test {};

std::string from_hex(const std::string& hex) {
  std::string out;
  // Takes whole pairs only: "0aff" gives the bytes 0A and FF, and an odd last digit would be
  // dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Without the cast a byte from 0x80 up could be a negative char and index before the table.
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

// The command line of a case: its options as mbf spells them.
strings arguments(const nlohmann::json& c) {
  const nlohmann::json& o = c["options"];
  strings args = {c["command"], "--layout", c["layout"]};
  if (o.contains("to")) args.insert(args.end(), {"--to", o["to"]});
  if (o.contains("format")) args.insert(args.end(), {"--format", o["format"]});
  if (o.contains("skip")) args.insert(args.end(), {"--skip", std::to_string(o["skip"].get<int>())});
  if (o.contains("encoding")) args.insert(args.end(), {"--encoding", o["encoding"]});
  if (o.value("record_numbers", false)) args.push_back("--record-numbers");
  if (o.value("skip_empty", false)) args.push_back("--skip-empty");
  if (o.value("trim", false)) args.push_back("--trim");
  if (o.contains("numbers")) args.insert(args.end(), {"--numbers", o["numbers"]});
  if (o.contains("records")) {
    const nlohmann::json& range = o["records"];
    // A null end leaves the range open: [2, null] becomes "2-" and [2, 3] becomes "2-3".
    args.insert(args.end(),
                {"--records", std::to_string(range[0].get<int>()) + "-" +
                                  (range[1].is_null() ? "" : std::to_string(range[1].get<int>()))});
  }
  // load does not parse without -o; "-" sends the bytes to standard output, where run.out collects
  // them.
  if (c["command"] != "dump") args.insert(args.end(), {"-o", "-"});
  return args;
}

TEST_F(cases, every_door_agrees_through_the_command) {
  std::ifstream file(MSBIN_CASES);
  ASSERT_TRUE(file) << MSBIN_CASES;
  const nlohmann::json table = nlohmann::json::parse(file);
  for (const nlohmann::json& c : table["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>() + ": " + c["guards"].get<std::string>());
    const bool rows_in = c["command"] == "load";
    const bool rows_out = c["command"] == "dump";
    put("in", rows_in ? c["input"].get<std::string>() : from_hex(c["input"]));
    const outcome run = mbf(arguments(c), "in");
    EXPECT_EQ(run.exit, c["exit"].get<int>()) << run.err;
    EXPECT_EQ(rows_out ? run.out : to_hex(run.out), c["output"].get<std::string>());
    // An entry without messages therefore demands an empty standard error.
    std::string said;
    for (const auto& line : c["messages"]) said += line.get<std::string>() + "\n";
    EXPECT_EQ(run.err, said);
  }
}

}  // namespace
}  // namespace msbin::test
