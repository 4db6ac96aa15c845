// Row readers: CSV through libcsv, TSV escapes, JSON Lines keys and number text, line numbers
// and every error with its message.
#include "msbin/row_reader.hpp"

#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "msbin/record_error.hpp"

namespace msbin::test {
namespace {

// A row as the tests compare it: its cells and the line it starts on. The defaulted comparison
// lets whole vectors of rows be checked in one expectation.
struct read_row {
  std::uint64_t line;
  std::vector<std::string> cells;
  bool operator==(const read_row&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and uses it to print rows when a
// comparison fails. The brackets make empty cells and outer spaces visible.
std::ostream& operator<<(std::ostream& out, const read_row& r) {
  out << "line " << r.line << ":";
  for (const std::string& cell : r.cells) out << " [" << cell << "]";
  return out;
}

// A record_error is not caught here and reaches the caller. error_of relies on that, while a test
// that expects rows fails on the exception.
std::vector<read_row> read_all(row_format format, const char* layout_text, std::string_view input,
                               bool header = true) {
  const layout fields = parse_layout(layout_text);
  std::istringstream in{std::string(input)};
  const auto reader = make_row_reader(format, fields, in, header);
  std::vector<read_row> rows;
  row r;
  while (reader->next(r)) rows.push_back({r.line, {r.cells.begin(), r.cells.end()}});
  return rows;
}

std::string error_of(row_format format, const char* layout_text, std::string_view input,
                     bool header = false) {
  try {
    read_all(format, layout_text, input, header);
  } catch (const record_error& e) {
    // The error must be placed by its line, whatever the message says, so this check runs for each
    // error case in addition to the comparison of the text.
    EXPECT_EQ(e.where(), record_error::place::line);
    return e.what();
  }
  // A case that wrongly succeeds returns this text, which then shows up as a plain mismatch with
  // the expected message.
  return "no error";
}

struct error_case {
  const char* input;
  const char* message;
};

// Each case's input, read in format with the layout, fails with the case's message.
void expect_errors(row_format format, const char* layout_text, std::span<const error_case> cases) {
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(error_of(format, layout_text, c.input), c.message);
  }
}

TEST(csv_reader, quoted_fields_and_the_lines_rows_start_on) {
  const auto rows = read_all(row_format::csv, "a:s9,b:s9",
                             "a,b\n"
                             "plain,\"with, comma\"\n"
                             "\"two\nlines\",\"say \"\"hi\"\"\"\n"
                             " spaced , \n"
                             "\n"
                             ",\"\"\n"
                             "last,row");
  const std::vector<read_row> expected{{2, {"plain", "with, comma"}},
                                       {3, {"two\nlines", "say \"hi\""}},
                                       {5, {" spaced ", " "}},
                                       {7, {"", ""}},
                                       {8, {"last", "row"}}};
  EXPECT_EQ(rows, expected);
}

TEST(csv_reader, crlf_and_lone_cr_end_lines) {
  const auto rows =
      read_all(row_format::csv, "a:s9,b:i2", "1,2\r\n\"x\r\ny\",3\r\n4,5\r6,7\r", false);
  const std::vector<read_row> expected{
      {1, {"1", "2"}}, {2, {"x\r\ny", "3"}}, {4, {"4", "5"}}, {5, {"6", "7"}}};
  EXPECT_EQ(rows, expected);
}

TEST(csv_reader, one_field_rows_and_empty_input) {
  // With one field, a row holding only a pair of quotes is an empty cell, not a blank line to
  // skip. The writer's quoting of a lone empty cell depends on this.
  const std::vector<read_row> expected{{1, {""}}, {2, {"a"}}, {3, {""}}};
  EXPECT_EQ(read_all(row_format::csv, "s:s4", "\"\"\na\n\"\"\n", false), expected);
  EXPECT_EQ(read_all(row_format::csv, "s:s4", "\"q,\"", false),
            (std::vector<read_row>{{1, {"q,"}}}));
  // These two expect a header: input with no bytes at all is accepted without one, and a header
  // with nothing after it gives no rows.
  EXPECT_TRUE(read_all(row_format::csv, "s:s4", "").empty());
  EXPECT_TRUE(read_all(row_format::csv, "s:s4", "s\n").empty());
}

TEST(csv_reader, errors) {
  const error_case cases[] = {
      {"1,2\n3\n", "line 2: expected 2 fields, found 1"},
      {"1,2\n3,4,5\n", "line 2: expected 2 fields, found 3"},
      {"1,2\n\"open,2\n3,4\n", "line 2: quoted field not closed before the end of the input"},
      {"1,2\nab\"c,2\n",
       "line 2: bad quoting (a quote inside an unquoted field, or text after a closing quote)"},
      {"1,\"two\nlines\"x,3\n",
       "line 2: bad quoting (a quote inside an unquoted field, or text after a closing quote)"},
  };
  expect_errors(row_format::csv, "a:s9,b:s9", cases);
}

// Runaway text is stopped at 8 MiB for a small layout, and later only for a layout whose rows
// can be longer; the message gives the limit. An unclosed quote runs across lines in CSV; a
// line with no end does the same in every format.
TEST(row_reader, a_row_longer_than_the_layout_can_make_is_refused) {
  struct long_case {
    row_format format;
    const char* layout;
    std::string input;
    const char* message;
  };
  const std::string mib(std::size_t{1} << 20, 'x');
  std::string open_quote = "1,\"";
  std::string no_end = "{\"a\":\"";
  // Both texts pass 8 MiB with nine pieces of 1 MiB. open_quote has line ends inside its unclosed
  // quote, while no_end has no line end at all, which makes it one endless line in TSV and in JSON
  // Lines.
  for (int i = 0; i < 9; ++i) open_quote += mib + "\n", no_end += mib;
  // Eighteen pieces in all, enough to pass the 15 MiB limit of the wide layout as well.
  std::string longer = open_quote;
  for (int i = 0; i < 9; ++i) longer += mib + "\n";
  // The fourth case gives the 9 MiB input to a layout with a string of 1048000 bytes. Its limit is
  // 15 MiB, so reading goes on to the end of the input and the unclosed quote is the error
  // reported.
  const long_case cases[] = {
      {row_format::csv, "a:s9,b:s9", open_quote,
       "line 1: row longer than 8 MiB, more than any record needs (a quote not closed?)"},
      {row_format::tsv, "a:s9,b:s9", no_end,
       "line 1: row longer than 8 MiB, more than any record needs (a quote not closed?)"},
      {row_format::jsonl, "a:s9", no_end,
       "line 1: row longer than 8 MiB, more than any record needs (a quote not closed?)"},
      {row_format::csv, "a:s9,b:s1048000", open_quote,
       "line 1: quoted field not closed before the end of the input"},
      {row_format::csv, "a:s9,b:s1048000", longer,
       "line 1: row longer than 15 MiB, more than any record needs (a quote not closed?)"},
  };
  for (const long_case& c : cases) {
    // The trace names the layout and the size, because the input itself would put megabytes into
    // the test log.
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.input.size()));
    EXPECT_EQ(error_of(c.format, c.layout, c.input), c.message);
  }
}

TEST(delimited_reader, header_must_name_the_visible_fields_in_order) {
  for (const row_format format : {row_format::csv, row_format::tsv}) {
    const char* sep = format == row_format::csv ? "," : "\t";
    // The hidden x2 has no column, so the header names just a and f3. A header that named every
    // field of the layout would have one column too many.
    EXPECT_EQ(read_all(format, "a:i2,x2,f3:u1", std::string("a") + sep + "f3\n1" + sep + "2\n"),
              (std::vector<read_row>{{2, {"1", "2"}}}));
    EXPECT_EQ(error_of(format, "a:i2,b:i2", std::string("a") + sep + "c\n", true),
              "line 1: header column 2 is \"c\", the layout says \"b\"");
    EXPECT_EQ(error_of(format, "a:i2,b:i2", "a\n", true), "line 1: expected 2 fields, found 1");
    // A header in another encoding is shown by its bytes; UTF-8 as it stands. The cut after
    // 40 bytes goes through the last "é" here, whose first byte is then shown as a code.
    EXPECT_EQ(error_of(format, "a:i2,b:i2",
                       std::string("a") + sep +
                           "\xFF\xFE"
                           "b\n",
                       true),
              "line 1: header column 2 is \"\\xFF\\xFEb\", the layout says \"b\"");
    EXPECT_EQ(error_of(format, "a:i2,b:i2", std::string("a") + sep + "pri\xC3\xA9\n", true),
              "line 1: header column 2 is \"pri\xC3\xA9\", the layout says \"b\"");
    EXPECT_EQ(error_of(format, "a:i2,b:i2",
                       std::string("a") + sep + std::string(39, 'e') + "\xC3\xA9\n", true),
              "line 1: header column 2 is \"" + std::string(39, 'e') +
                  "\\xC3\"..., the layout says \"b\"");
  }
}

// The CR of a CR LF is not part of the last header name, or b would not match. Quotes and commas
// are plain text in TSV; only the backslash pairs are turned back into single characters.
TEST(tsv_reader, escapes_and_lines) {
  const auto rows = read_all(row_format::tsv, "a:s9,b:s9",
                             "a\tb\r\n"
                             "x\\ty\tC:\\\\DOS\n"
                             "\\n\\r\t\"quoted\",comma\n"
                             "\t\n",
                             true);
  const std::vector<read_row> expected{
      {2, {"x\ty", "C:\\DOS"}}, {3, {"\n\r", "\"quoted\",comma"}}, {4, {"", ""}}};
  EXPECT_EQ(rows, expected);
  // A blank line is a row here, with one empty cell, whereas the CSV reader skips it. With two
  // fields the same line is an error, as the last case of the next test shows.
  EXPECT_EQ(read_all(row_format::tsv, "s:s4", "a\n\nb", false),
            (std::vector<read_row>{{1, {"a"}}, {2, {""}}, {3, {"b"}}}));
}

// The second case ends in a lone backslash with nothing after it to escape. It is refused as a bad
// escape, not kept as text.
TEST(tsv_reader, errors) {
  const error_case cases[] = {
      {"1\t2\n3\\q\t4\n", "line 2, field a: bad escape \"\\\\q\" (known: \\t \\n \\r \\\\)"},
      {"1\t2\\", "line 1, field b: bad escape \"\\\\\" (known: \\t \\n \\r \\\\)"},
      {"1\t2\t3\n", "line 1: expected 2 fields, found 3"},
      {"1\t2\n\n", "line 2: expected 2 fields, found 1"},
  };
  expect_errors(row_format::tsv, "a:s9,b:s9", cases);
}

// Cells come out in layout order whatever the order of the keys, and x4 has no key. Number text is
// passed on untouched: 1.50 keeps its zero, and the 23 digits are not rounded through a double.
// The blank second line is skipped but counted.
TEST(jsonl_reader, keys_in_any_order_and_numbers_as_written) {
  const auto rows =
      read_all(row_format::jsonl, "a:mbf8,x4,b:i2,s:s9,f:f4",
               "{\"a\":-0,\"b\":7,\"s\":\"x\",\"f\":1.50}\n"
               "\n"
               "{\"f\":\"nan\", \"s\":\"-1\", \"b\":-32768,\t"
               " \"a\":12345678901234567890123e-40}\r\n"
               "{\"s\":\"tab\\t\\u0000\\\"\\ud83d\\ude00\",\"a\":1E+2,\"b\":0,\"f\":-1e-400}");
  // A number field accepts "nan" as a string, while the string "-1" stays the text of field s. The
  // length 10 keeps the NUL inside the expected cell: three letters, tab, NUL, quote and the four
  // UTF-8 bytes that the surrogate pair stands for.
  const std::vector<read_row> expected{
      {1, {"-0", "7", "x", "1.50"}},
      {3, {"12345678901234567890123e-40", "-32768", "-1", "nan"}},
      {4, {"1E+2", "0", std::string("tab\t\0\"\U0001F600", 10), "-1e-400"}}};
  EXPECT_EQ(rows, expected);
}

TEST(jsonl_reader, errors) {
  const error_case cases[] = {
      {"{\"a\":1,\"s\":\"x\",\"z\":2}", "line 1: unknown field \"z\""},
      {"{\"a\":1}", "line 1, field s: missing"},
      {"{\"a\":1,\"s\":\"x\",\"a\":2}", "line 1, field a: given twice"},
      {"{\"a\":\"1\",\"s\":\"x\"}", "line 1, field a: expected a number, found a string"},
      {"{\"a\":1,\"s\":2}", "line 1, field s: expected a string, found a number"},
      {"{\"a\":null,\"s\":\"x\"}", "line 1, field a: expected a number, found null"},
      {"{\"a\":true,\"s\":\"x\"}", "line 1, field a: expected a number, found true"},
      {"{\"a\":[1],\"s\":\"x\"}", "line 1, field a: expected a number, found an array"},
      {"{\"a\":1,\"s\":{}}", "line 1, field s: expected a string, found an object"},
      {"[1,\"x\"]", "line 1: expected one JSON object on the line"},
      {"5", "line 1: expected one JSON object on the line"},
      {"{\"a\":1,\"s\":\"x\"}\n{\"a\":tru,\"s\":\"x\"}",
       "line 2: invalid JSON: column 9: syntax error while parsing value - invalid literal; "
       "last read: '\"a\":tru,'"},
      {"{\"a\":1,\"s\":\"x\"} {}",
       "line 1: invalid JSON: column 17: syntax error while parsing value - unexpected '{'; "
       "expected end of input"},
      {"{\"a\":1,\"s\":\"\xFF\"}",
       "line 1: invalid JSON: column 13: syntax error while parsing value - invalid string: "
       "ill-formed UTF-8 byte; last read: '\"\xFF'"},
  };
  expect_errors(row_format::jsonl, "a:mbf4,s:s4", cases);
}

// These numbers are valid JSON that no double can hold, so the error must come from the field and
// not from the parser. Each kind of field answers in its own way: out of range for MBF, not an
// integer for i2, and the wrong type for a string.
TEST(jsonl_reader, numbers_beyond_a_double_are_out_of_range_not_invalid_json) {
  EXPECT_EQ(error_of(row_format::jsonl, "a:mbf8,b:i2", "{\"b\":1,\"a\":-1e400}"),
            "line 1, field a: -1e400 has no 8-byte MBF form");
  EXPECT_EQ(error_of(row_format::jsonl, "a:f8,b:i2", "{\"a\":1,\"b\":2e999}"),
            "line 1, field b: \"2e999\" is not an integer");
  EXPECT_EQ(error_of(row_format::jsonl, "a:s4", "{\"a\":2e999}"),
            "line 1, field a: expected a string, found a number");
}

}  // namespace
}  // namespace msbin::test
