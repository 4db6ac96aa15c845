// The JSON Lines reader takes the flat objects dump writes without its JSON parser: every line
// here is read as given and again with a space after the brace, which the fast path never takes,
// and the two must give the same cells, or the same error.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "msbin/record_error.hpp"
#include "msbin/row_reader.hpp"

namespace msbin::test {
namespace {

// The cells of the one row of text, or "error: " and the message, its column left out (the
// added space moves it).
std::string read_line(const std::string& line, const row_options& options) {
  const layout fields = parse_layout("n:i2,s:s4,x:f4,h:h2");
  std::istringstream in(line + "\n");
  try {
    const auto reader = make_row_reader(row_format::jsonl, fields, in, options);
    row r;
    std::string cells;
    while (reader->next(r)) {
      cells += "line " + std::to_string(r.line) + ":";
      for (const std::string_view cell : r.cells) cells += " [" + std::string(cell) + "]";
    }
    return cells;
  } catch (const record_error& e) {
    return "error: " + std::regex_replace(e.what(), std::regex("column [0-9]+"), "column N");
  }
}

struct scan_case {
  const char* line;
  const char* cells;  // nullptr for an error
};

const scan_case scan_cases[] = {
    // What dump writes: fields in order, keys in any order, numbers at the edges.
    {R"j({"n":1,"s":"ab","x":2.5,"h":"0A0B"})j", "line 1: [1] [ab] [2.5] [0A0B]"},
    {R"j({"h":"ff00","x":-0,"s":"","n":-32768})j", "line 1: [-32768] [] [-0] [ff00]"},
    {R"j({"n":7,"s":"a~\u007f","x":"nan(0x400001)","h":"00"})j",
     "line 1: [7] [a~\x7F] [nan(0x400001)] [00]"},
    {"{\"n\":7,\"s\":\"a~\x7F\",\"x\":\"nan(0x400001)\",\"h\":\"00\"}",
     "line 1: [7] [a~\x7F] [nan(0x400001)] [00]"},
    {R"j({"n":0,"s":"x","x":1.7014118e+38,"h":"00"})j", "line 1: [0] [x] [1.7014118e+38] [00]"},
    {R"j({"n":0,"s":"x","x":5E-45,"h":"00"})j", "line 1: [0] [x] [5E-45] [00]"},
    {R"j({"n":0,"s":"x","x":1e39,"h":"00"})j", "line 1: [0] [x] [1e39] [00]"},
    {R"j({"n":0,"s":"x","x":-inf,"h":"00"})j", nullptr},
    // Valid, but for the parser: white space, escapes, non-ASCII text.
    {R"j({"n":1 , "s":"ab","x":2,"h":"00"}  )j", "line 1: [1] [ab] [2] [00]"},
    {R"j({"n":1,"s":"a\"b","x":2,"h":"00"})j", "line 1: [1] [a\"b] [2] [00]"},
    {R"j({"n":1,"s":"\u0041\n","x":2,"h":"00"})j", "line 1: [1] [A\n] [2] [00]"},
    {"{\"n\":1,\"s\":\"\xC3\xBC\",\"x\":2,\"h\":\"00\"}", "line 1: [1] [\xC3\xBC] [2] [00]"},
    {R"j({"n":1,"s":"ab","x":1e400,"h":"00"})j", nullptr},
    {R"j({"n":123456789012345678901234567890,"s":"ab","x":2,"h":"00"})j",
     "line 1: [123456789012345678901234567890] [ab] [2] [00]"},
    // Not what the layout takes.
    {"{\"n\":1,\"s\":\"\xFF\",\"x\":2,\"h\":\"00\"}", nullptr},
    {"{\"n\":1,\"s\":\"a\tb\",\"x\":2,\"h\":\"00\"}", nullptr},
    {R"j({"n":1,"s":"ab","x":2})j", nullptr},
    {R"j({"n":1,"n":2,"s":"ab","x":2,"h":"00"})j", nullptr},
    {R"j({"n":1,"s":"ab","x":2,"h":"00","y":3})j", nullptr},
    {R"j({"n":"1","s":"ab","x":2,"h":"00"})j", nullptr},
    {R"j({"n":1,"s":2,"x":2,"h":"00"})j", nullptr},
    {R"j({"n":01,"s":"ab","x":2,"h":"00"})j", nullptr},
    {R"j({"n":1.,"s":"ab","x":2,"h":"00"})j", nullptr},
    {R"j({"n":-,"s":"ab","x":2,"h":"00"})j", nullptr},
    {R"j({"n":1e+,"s":"ab","x":2,"h":"00"})j", nullptr},
    {R"j({"n":null,"s":"ab","x":2,"h":"00"})j", nullptr},
    {R"j({"n":true,"s":"ab","x":2,"h":"00"})j", nullptr},
    {R"j({"n":[1],"s":"ab","x":2,"h":"00"})j", nullptr},
    {R"j({"n":{},"s":"ab","x":2,"h":"00"})j", nullptr},
    {R"j({"n":1,"s":"ab","x":2,"h":"00",})j", nullptr},
    {R"j({"n":1,"s":"ab","x":2,"h":"00"}x)j", nullptr},
    {R"j({"n":1,"s":"ab","x":2,"h":"00"}{})j", nullptr},
    {R"j({"n":1,"s":"ab","x":2,"h":"00")j", nullptr},
    {R"j({"n":1,"s":"ab,"x":2,"h":"00"})j", nullptr},
    {R"j({})j", nullptr},
    {R"j({)j", nullptr},
};

TEST(jsonl_scan, gives_what_the_parser_gives_for_every_line) {
  row_options plain;
  row_options numbered;
  numbered.number_column = "record";
  for (const scan_case& c : scan_cases) {
    SCOPED_TRACE(c.line);
    const std::string line = c.line;
    const std::string parsed = "{ " + line.substr(1);
    const std::string fast = read_line(line, plain);
    EXPECT_EQ(fast, read_line(parsed, plain));
    if (c.cells != nullptr) {
      EXPECT_EQ(fast, c.cells);
    } else {
      EXPECT_EQ(fast.substr(0, 7), "error: ") << fast;
    }
    // With a record number first, which the reader takes and leaves out of the cells.
    const std::string with_number = "{\"record\":12," + line.substr(1);
    EXPECT_EQ(read_line(with_number, numbered), read_line("{ " + with_number.substr(1), numbered));
  }
}

}  // namespace
}  // namespace msbin::test
