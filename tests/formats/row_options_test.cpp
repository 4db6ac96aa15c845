// Row options both ways: the CSV delimiter, header columns matched by name, the record number
// column, and the ^Z that ends a DOS text file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "msbin/layout.hpp"
#include "msbin/record_error.hpp"
#include "msbin/row_format.hpp"
#include "msbin/row_reader.hpp"
#include "msbin/row_writer.hpp"

namespace msbin::test {
namespace {

using rows = std::vector<std::vector<std::string>>;

// Cells and lines grow together, one entry for each row read. Rows read before an error stay in
// place beside its message, and an empty error means the input was read to its end.
struct read_result {
  rows cells;
  std::vector<std::uint64_t> lines;
  std::string error;  // the record_error's message, when one ended the reading
};

// parse_layout stands outside the try, so a bad layout text is not mistaken for a reading error.
// make_row_reader stands inside it, so an error thrown while the reader is made lands in error
// like one thrown by next.
read_result read_all(row_format format, const char* layout_text, std::string_view input,
                     const row_options& options) {
  const layout fields = parse_layout(layout_text);
  std::istringstream in{std::string(input)};
  read_result result;
  try {
    const auto reader = make_row_reader(format, fields, in, options);
    row r;
    while (reader->next(r)) {
      // The cells are copied into strings of their own, because the same row object is handed to
      // next again for the following row.
      result.cells.emplace_back(r.cells.begin(), r.cells.end());
      result.lines.push_back(r.line);
    }
  } catch (const record_error& e) {
    result.error = e.what();
  }
  return result;
}

// Only the delimiter changes. The header option keeps its default, so a caller that reads input
// without a header row has to turn it off itself.
row_options with_delimiter(char delimiter) {
  row_options options;
  options.delimiter = delimiter;
  return options;
}

// A row of cells written by a row writer: number cells, then one text cell.
std::string written(row_format format, const char* layout_text, const row_options& options,
                    const std::vector<std::string>& numbers, std::string_view text) {
  const layout fields = parse_layout(layout_text);
  row_writer out(format, fields, options);
  out.begin_row();
  // The numbers go out before the text, so the layout must have its number fields first and one
  // string field last, with as many numbers given as it has number fields.
  for (const std::string& n : numbers) out.number(n);
  out.text(text);
  out.end_row();
  return std::string(out.data());
}

// Each case is written, compared byte for byte, then read back with the same delimiter. With '1'
// as the delimiter, the cells 12, 3 and 1 become "12" in quotes, a bare 3 and "1" in quotes,
// joined by two bare 1s.
TEST(row_options, csv_delimiter_both_ways) {
  const struct {
    char delimiter;
    std::vector<std::string> numbers;
    const char* text;
    const char* line;
    const char* guards;
  } cases[] = {
      {';', {"1.5", "-2"}, "a,b", "1.5;-2;a,b\n", "a comma needs no quotes with ;"},
      {';', {"1.5", "-2"}, "a;b", "1.5;-2;\"a;b\"\n", "the delimiter in text is quoted"},
      {'|', {"0", "1e+10"}, "", "0|1e+10|\n", "an empty last cell"},
      {'\t', {"3", "4"}, "x y", "3\t4\tx y\n", "a tab as CSV's delimiter"},
      // Number text holds digits, signs, points, e and the letters of nan and inf: with such a
      // delimiter a number is quoted too, or it would split.
      {'.', {"1.5", "2"}, "t", "\"1.5\".2.t\n", "a point"},
      {'-', {"-0", "7"}, "t", "\"-0\"-7-t\n", "a minus"},
      {'e', {"1e+10", "2"}, "t", "\"1e+10\"e2et\n", "an exponent letter"},
      {'a', {"nan", "-inf"}, "t", "\"nan\"a-infat\n", "a letter of nan"},
      {'1', {"12", "3"}, "1", "\"12\"131\"1\"\n", "a digit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    const row_options options = with_delimiter(c.delimiter);
    const std::string line =
        written(row_format::csv, "a:mbf4,b:mbf8,s:s4", options, c.numbers, c.text);
    EXPECT_EQ(line, c.line);
    row_options reading = options;
    // written() never calls header(), so the line holds data only. With the header option left on,
    // the reader would take this one row for column names.
    reading.header = false;
    const read_result back = read_all(row_format::csv, "a:mbf4,b:mbf8,s:s4", line, reading);
    EXPECT_EQ(back.error, "");
    // The comparison is on text, not on values: 1e+10 and -0 must come back spelled as they were
    // given.
    EXPECT_EQ(back.cells, (rows{{c.numbers[0], c.numbers[1], c.text}}));
  }
}

// With the comma as delimiter, 1;2 is one cell where the layout wants two, and this is the case
// that earns the hint. The row 1;2,3 splits into two cells, so its message stays plain although a
// ';' is in it.
TEST(row_options, one_cell_holding_semicolons_gets_a_hint) {
  row_options options;
  options.header = false;
  EXPECT_EQ(read_all(row_format::csv, "a:i2,b:i2", "1;2\n", options).error,
            "line 1: expected 2 fields, found 1 (the row holds ';': are the values separated by "
            "semicolons?)");
  // No hint for a row of one cell without ';', for a row of several cells, or when ';' is
  // the delimiter already.
  EXPECT_EQ(read_all(row_format::csv, "a:i2,b:i2", "1\n", options).error,
            "line 1: expected 2 fields, found 1");
  EXPECT_EQ(read_all(row_format::csv, "a:i2,b:i2,c:i2", "1;2,3\n", options).error,
            "line 1: expected 3 fields, found 2");
  options.delimiter = ';';
  EXPECT_EQ(read_all(row_format::csv, "a:i2,b:i2", "1;2\n", options).cells, (rows{{"1", "2"}}));
}

TEST(row_options, by_name_puts_the_columns_in_layout_order) {
  for (const row_format format : {row_format::csv, row_format::tsv}) {
    SCOPED_TRACE(format == row_format::csv ? "csv" : "tsv");
    const std::string sep = format == row_format::csv ? "," : "\t";
    // Builds input for either format from one spelling: '|' stands for the separator and each line
    // gets an LF. The replacing loop searches from the start each time, and it ends because
    // neither separator contains a '|'.
    const auto text = [&](std::initializer_list<const char*> lines) {
      std::string out;
      for (const char* line : lines) {
        std::string l = line;
        for (std::size_t at; (at = l.find('|')) != std::string::npos;) l.replace(at, 1, sep);
        out += l + "\n";
      }
      return out;
    };
    row_options options;
    options.by_name = true;
    // The x2 field is hidden, so rows have three cells for four fields. It still counts in the
    // numbering, which is why the last error case below calls it f2.
    const char* layout = "a:i2,x2,b$:s4,c:mbf4";
    const read_result read = read_all(format, layout, text({"c|a|b$", "3|1|x", "6|4|y"}), options);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.cells, (rows{{"1", "x", "3"}, {"4", "y", "6"}}));
    EXPECT_EQ(read.lines, (std::vector<std::uint64_t>{2, 3}));

    const struct {
      std::string input;
      const char* error;
    } errors[] = {
        {text({"c|a|foo", "1|2|3"}),
         "line 1: header column 3 is \"foo\", which is no field of the layout"},
        {text({"c|a|c", "1|2|3"}), "line 1: header column 3 names \"c\" again"},
        {text({"c|a", "1|2"}), "line 1, field b$: no column of the header names it"},
        {text({"c|a|b$", "1|2"}), "line 2: expected 3 fields, found 2"},
        // A hidden field has no column.
        {text({"c|a|b$|f2", "1|2|3|4"}),
         "line 1: header column 4 is \"f2\", which is no field of the layout"},
    };
    for (const auto& e : errors) {
      SCOPED_TRACE(e.input);
      EXPECT_EQ(read_all(format, layout, e.input, options).error, e.error);
    }
  }
}

TEST(row_options, the_number_column_is_written_first_and_passed_over_on_reading) {
  const char* layout = "a:i2,s:s4";
  row_options options;
  options.number_column = "record";
  const struct {
    row_format format;
    const char* text;  // as the writer writes a header and the row of record 12
  } cases[] = {
      {row_format::csv, "record,a,s\n12,5,x\n"},
      {row_format::tsv, "record\ta\ts\n12\t5\tx\n"},
      {row_format::jsonl, "{\"record\":12,\"a\":5,\"s\":\"x\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    row_writer out(c.format, parse_layout(layout), options);
    out.header();
    out.begin_row();
    // The record number is an ordinary number cell that the caller supplies first, ahead of the
    // layout's own fields. The writer is not asked to count: 12 is written because it is passed
    // here.
    out.number("12");
    out.number("5");
    out.text("x");
    out.end_row();
    EXPECT_EQ(out.data(), c.text);
    const read_result read = read_all(c.format, layout, c.text, options);
    EXPECT_EQ(read.error, "");
    // Reading with the same options drops the 12, so the cells match the layout's two fields
    // again.
    EXPECT_EQ(read.cells, (rows{{"5", "x"}}));
  }
  // With by_name the number column may stand anywhere.
  row_options by_name = options;
  // Here the header order is s, record, a: x goes to s, 12 is passed over, and 5 goes to a.
  by_name.by_name = true;
  EXPECT_EQ(read_all(row_format::csv, layout, "s,record,a\nx,12,5\n", by_name).cells,
            (rows{{"5", "x"}}));
  // Once a number column is named, input without it is an error. The layout has two fields, so
  // three columns are expected in CSV. JSON Lines has no columns to count and reports the missing
  // key instead.
  EXPECT_EQ(read_all(row_format::csv, layout, "a,s\n5,x\n", options).error,
            "line 1: expected 3 fields, found 2");
  EXPECT_EQ(read_all(row_format::csv, layout, "n,a,s\n1,5,x\n", options).error,
            "line 1: header column 1 is \"n\", the layout says \"record\"");
  EXPECT_EQ(read_all(row_format::jsonl, layout, "{\"a\":5,\"s\":\"x\"}\n", options).error,
            "line 1, field record: missing");
}

TEST(row_options, a_final_ctrl_z_is_no_part_of_the_text) {
  // In the case with ^Z before a digit, the literal is cut in two, because a hex escape takes in
  // all hex digits that follow and would swallow the 1. In the last case only the second ^Z is
  // dropped, and the first becomes a row of its own without a line end.
  const struct {
    row_format format;
    const char* input;
    rows cells;
    const char* error;
  } cases[] = {
      {row_format::csv, "a\n1\n2\n\x1A", {{"1"}, {"2"}}, ""},
      {row_format::csv, "a\n1\n2\x1A", {{"1"}, {"2"}}, ""},
      {row_format::csv, "a\r\n1\r\n\x1A", {{"1"}}, ""},
      {row_format::tsv, "a\n1\n\x1A", {{"1"}}, ""},
      {row_format::jsonl, "{\"a\":\"1\"}\n\x1A", {{"1"}}, ""},
      // Only the last byte: one before other text is data.
      {row_format::csv,
       "a\n\x1A"
       "1\n",
       {{"\x1A"
         "1"}},
       ""},
      {row_format::csv, "a\n1\n\x1A\x1A", {{"1"}, {"\x1A"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Default options expect a header, so the line "a" of the CSV and TSV inputs is no data row.
    // The JSON Lines input has no such line.
    const read_result read = read_all(c.format, "a:s2", c.input, row_options{});
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(read.cells, c.cells);
  }
}

}  // namespace
}  // namespace msbin::test
