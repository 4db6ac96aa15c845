// The CSV reader splits a line without quotes itself: every table row here is read as given and
// again with each of its cells quoted, which only libcsv reads, and the two must give the same
// rows on the same lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "msbin/record_error.hpp"
#include "msbin/row_reader.hpp"

namespace msbin::test {
namespace {

// The rows of text, each with its line, or "error: " and the message.
std::string read_rows(const std::string& text, const char* layout_text, char delimiter) {
  const layout fields = parse_layout(layout_text);
  std::istringstream in(text);
  row_options options;
  options.header = false;
  options.delimiter = delimiter;
  try {
    const auto reader = make_row_reader(row_format::csv, fields, in, options);
    row r;
    std::string rows;
    while (reader->next(r)) {
      rows += "line " + std::to_string(r.line) + ":";
      for (const std::string_view cell : r.cells) rows += " [" + std::string(cell) + "]";
      rows += "\n";
    }
    return rows;
  } catch (const record_error& e) {
    return std::string("error: ") + e.what();
  }
}

// The same text with every cell quoted: split at the delimiter between line ends.
std::string quoted(const std::string& text, char delimiter) {
  std::string out;
  bool in_cell = false;
  for (const char c : text) {
    const bool ends = c == delimiter || c == '\n' || c == '\r';
    if (!in_cell && !ends) {
      out += '"';
      in_cell = true;
    }
    if (in_cell && ends) {
      out += '"';
      in_cell = false;
    }
    if (!in_cell && c == delimiter && (out.empty() || out.back() != '"')) out += "\"\"";
    out += c;
  }
  if (in_cell) out += '"';
  return out;
}

TEST(csv_fast_path, reads_what_libcsv_reads_of_quoted_cells) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    const char* layout;
    char delimiter;
  } cases[] = {
      {"1,2,3\n4,5,6\n", "a:i2,b:i2,c:i2", ','},
      {" 1 , x y ,\t3\r\n-4,5e3,6", "a:i2,b:s4,c:s4", ','},
      {"1,2,3\n\n\n4,5,6\r7,8,9\r\n", "a:i2,b:i2,c:i2", ','},
      {"1;2,5;3\n", "a:i2,b:s4,c:i2", ';'},
      {"a\0b,\xC3\xBC,\x7F\n"s, "a:s4,b:s4,c:s4", ','},
      {"1,2\n1,2,3,4\n", "a:i2,b:i2,c:i2", ','},
      {"just one\n", "a:s9", ','},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string rows = read_rows(c.text, c.layout, c.delimiter);
    EXPECT_EQ(rows, read_rows(quoted(c.text, c.delimiter), c.layout, c.delimiter));
    EXPECT_NE(rows, "");
  }
  // Cells left empty: the quoting above writes "" for them.
  EXPECT_EQ(read_rows(",x,\n", "a:s1,b:s1,c:s1", ','), "line 1: [] [x] []\n");
  EXPECT_EQ(read_rows("\"\",\"x\",\"\"\n", "a:s1,b:s1,c:s1", ','), "line 1: [] [x] []\n");
}

// A quoted row among plain ones: libcsv takes over from its first line, and the plain rows after
// it are split again.
TEST(csv_fast_path, hands_a_quoted_row_to_libcsv_and_takes_the_next) {
  EXPECT_EQ(read_rows("1,a\n2,\"b\nc\"\n3,d\n", "n:i2,s:s4", ','),
            "line 1: [1] [a]\nline 2: [2] [b\nc]\nline 4: [3] [d]\n");
  EXPECT_EQ(read_rows("1,a\"b\n", "n:i2,s:s4", ','), read_rows("1,a\"b\n", "n:i2,s:s4", ','));
  EXPECT_EQ(read_rows("1,a\"b\n", "n:i2,s:s4", ',').substr(0, 7), "error: ");
}

}  // namespace
}  // namespace msbin::test
