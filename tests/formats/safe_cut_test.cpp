// Where text cuts safely for readers of their own: what parallel loading relies on. A reader
// of each piece must read the rows a reader of the whole does.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "msbin/row_reader.hpp"

namespace msbin::test {
namespace {

using cells = std::vector<std::string>;

std::vector<cells> rows_of(row_format format, std::string_view text) {
  const layout fields = parse_layout("a:s4,b:s4");
  std::istringstream in{std::string(text)};
  const auto reader = make_row_reader(format, fields, in, false);
  std::vector<cells> rows;
  row r;
  while (reader->next(r)) rows.emplace_back(r.cells.begin(), r.cells.end());
  return rows;
}

TEST(safe_cut, cases) {
  struct row {
    const char* guards;
    row_format format;
    std::string text;
    bool at_end;
    std::size_t cut;
  };
  const row cases[] = {
      {"after the last line end with more to come", row_format::tsv, "a\tb\nc\td\ne", false, 8},
      {"a line end as the last byte is no cut: what follows is unknown", row_format::tsv,
       "a\tb\nc\td\n", false, 4},
      {"at the end, all of it", row_format::tsv, "a\tb\nc\td", true, 7},
      {"not before a byte order mark's first byte", row_format::jsonl, "{}\n{}\n\xEF\xBB\xBF{}",
       false, 3},
      {"not before a UTF-16 mark's", row_format::tsv, "a\n\xFF\xFE\n", false, 0},
      {"CSV only before its first quote", row_format::csv, "a,b\nc,\"d\ne\"\nf,g\n", true, 4},
      {"CSV with a quote on its first line", row_format::csv, "\"a\nb\",c\nd,e\n", true, 0},
      {"a quote is only a CSV thing", row_format::tsv, "\"a\tb\nc\td\n", true, 9},
      {"CR LF ends a line, a cut after its LF", row_format::tsv, "a\tb\r\nc\td\r\ne", false, 10},
      {"no line end", row_format::tsv, "a\tb", false, 0},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.guards);
    EXPECT_EQ(safe_cut(c.format, c.text, c.at_end), c.cut);
  }
}

TEST(count_lines, as_the_readers_count_them) {
  EXPECT_EQ(count_lines(""), 0U);
  EXPECT_EQ(count_lines("a"), 0U);
  EXPECT_EQ(count_lines("a\nb\r\nc\rd"), 3U);
  EXPECT_EQ(count_lines("a\r"), 1U);
  EXPECT_EQ(count_lines("\r\r\n\n"), 3U);
}

// Long texts of line ends and other bytes, whose line ends fall at every place in and across
// the 16 bytes counted at a time: a TSV reader, for which every line is a row, gives one row
// more than the count for the text and one more byte.
TEST(count_lines, long_texts_as_the_reader_counts_them) {
  const layout fields = parse_layout("a:s300");
  std::mt19937 random(31);
  for (int trial = 0; trial < 2000; ++trial) {
    std::string text;
    const auto size = random() % 300;
    for (std::uint32_t i = 0; i < size; ++i) text += "\n\ra"[random() % 3];
    std::istringstream in(text + "a");
    const auto reader = make_row_reader(row_format::tsv, fields, in, false);
    row r;
    std::uint64_t rows = 0;
    while (reader->next(r)) ++rows;
    EXPECT_EQ(count_lines(text) + 1, rows) << "trial " << trial;
  }
}

// Random rows with every awkward byte in their cells: the pieces read as the whole does, and
// their lines add up to the whole's.
TEST(safe_cut, pieces_read_as_the_whole) {
  const char alphabet[] = {'a', ',', '"', '\t', '\n', '\r', ' ', '\\'};
  std::mt19937 random(29);
  for (const row_format format : {row_format::csv, row_format::tsv}) {
    for (int trial = 0; trial < 200; ++trial) {
      std::string text;
      for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 2; ++c) {
          std::string cell;
          for (std::uint32_t n = random() % 4; n > 0; --n) cell += alphabet[random() % 8];
          if (format == row_format::csv) {
            std::string quoted = "\"";
            for (const char ch : cell)
              quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            text +=
                random() % 2
                    ? quoted + "\""
                    : std::string(cell.find_first_of(",\"\n\r") == std::string::npos ? cell : "a");
          } else {
            for (const char ch : cell) {
              text += ch == '\t'   ? "\\t"
                      : ch == '\n' ? "\\n"
                      : ch == '\r' ? "\\r"
                      : ch == '\\' ? "\\\\"
                                   : std::string(1, ch);
            }
          }
          text += c == 0 ? (format == row_format::csv ? "," : "\t") : random() % 2 ? "\n" : "\r\n";
        }
      }
      const std::size_t end = random() % (text.size() + 1);
      const std::string_view read_so_far = std::string_view(text).substr(0, end);
      const std::size_t cut = safe_cut(format, read_so_far, end == text.size());
      if (cut == 0) continue;
      SCOPED_TRACE(text);
      std::vector<cells> pieces = rows_of(format, text.substr(0, cut));
      const std::vector<cells> rest = rows_of(format, text.substr(cut));
      pieces.insert(pieces.end(), rest.begin(), rest.end());
      EXPECT_EQ(pieces, rows_of(format, text));
      EXPECT_EQ(count_lines(text.substr(0, cut)) + count_lines(text.substr(cut)),
                count_lines(text));
    }
  }
}

}  // namespace
}  // namespace msbin::test
