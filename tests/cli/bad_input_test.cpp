// Data, layouts and options that the commands refuse: one line naming the place, status 1, and
// nothing left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mbf_test.hpp"
#include "msbin/test/naming.hpp"

namespace msbin::test {
namespace {

struct bad_input {
  const char* guards;
  std::vector<std::pair<std::string, std::string>> files;  // written before the run
  strings args;                                            // writes to "out"
  strings named;                                           // words the one line must hold
};

void PrintTo(const bad_input& c, std::ostream* os) { *os << c.guards; }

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
  EXPECT_EQ(joined(names()), joined(inputs)) << "no output and no temporary file";

  // An existing target stays as it was.
  put("out", "earlier output\n");
  inputs.insert("out");
  EXPECT_EQ(mbf(c.args, from_stdin ? "in.dat" : "").exit, 1);
  EXPECT_EQ(get("out"), "earlier output\n");
  EXPECT_EQ(joined(names()), joined(inputs));
  for (const auto& [name, content] : c.files) EXPECT_EQ(get(name), content) << name;
}

INSTANTIATE_TEST_SUITE_P(, bad, testing::ValuesIn(bad_inputs()),
                         [](const testing::TestParamInfo<bad_input>& row) {
                           return snake_case_name(row.param.guards);
                         });

}  // namespace
}  // namespace msbin::test
