// Row writers: CSV quoting, TSV escapes, JSON string escapes and number text, headers.
#include "msbin/row_writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "msbin/layout.hpp"

namespace msbin::test {
namespace {

// One row of a number cell and a string cell.
std::string number_and_text(row_format format, std::string_view number, std::string_view text) {
  // Both fields are visible, so each row takes exactly one number and one text, in this order
  // between begin_row and end_row.
  const layout fields = parse_layout("n:mbf4,s:s8");
  row_writer out(format, fields);
  out.begin_row();
  out.number(number);
  out.text(text);
  out.end_row();
  // Returned as a string of its own, because the writer that holds the rows ends with this
  // function.
  return std::string(out.data());
}

// The text given to the writer, what must come out, and the point of the case, which is shown when
// it fails.
struct text_case {
  const char* text;
  const char* written;
  const char* guards;
};

// Quotes appear for a comma, a quote, LF or CR. A lone quote becomes four: the pair around the
// cell and the doubled one inside.
TEST(row_writer, csv_quotes_only_what_needs_it) {
  const text_case cases[] = {
      {"plain", "1,plain\n", "no quotes needed"},
      {"", "1,\n", "an empty cell among others stays bare"},
      {" padded ", "1, padded \n", "spaces are data and need no quotes"},
      {"a,b", "1,\"a,b\"\n", "comma"},
      {"say \"hi\"", "1,\"say \"\"hi\"\"\"\n", "quotes doubled"},
      {"\"", "1,\"\"\"\"\n", "a lone quote"},
      {"two\nlines", "1,\"two\nlines\"\n", "LF kept inside quotes"},
      {"cr\r", "1,\"cr\r\"\n", "CR kept inside quotes"},
      {"tab\there", "1,tab\there\n", "a tab needs no quotes"},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.guards);
    EXPECT_EQ(number_and_text(row_format::csv, "1", c.text), c.written);
  }
}

TEST(row_writer, csv_row_of_one_empty_cell_is_not_a_blank_line) {
  // x2 is hidden, which leaves one visible cell. Written bare, an empty one would make a blank
  // line, and the CSV reader skips those, so the row would be lost. The one writer collects all
  // three rows.
  const layout fields = parse_layout("name:s4,x2");
  row_writer out(row_format::csv, fields);
  for (const char* text : {"", "a", ""}) {
    out.begin_row();
    out.text(text);
    out.end_row();
  }
  EXPECT_EQ(out.data(), "\"\"\na\n\"\"\n");
}

// The backslash has to be escaped too: the two characters \t in the text would otherwise read back
// as a tab.
TEST(row_writer, tsv_escapes_tab_newline_cr_and_backslash) {
  const text_case cases[] = {
      {"plain, \"quoted\"", "1\tplain, \"quoted\"\n", "commas and quotes are plain"},
      {"a\tb", "1\ta\\tb\n", "tab"},
      {"a\nb", "1\ta\\nb\n", "LF"},
      {"a\rb", "1\ta\\rb\n", "CR"},
      {"C:\\DOS\\", "1\tC:\\\\DOS\\\\\n", "backslash"},
      {"\\t", "1\t\\\\t\n", "a backslash before t is not a tab"},
      {"", "1\t\n", "empty"},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.guards);
    EXPECT_EQ(number_and_text(row_format::tsv, "1", c.text), c.written);
  }
}

TEST(row_writer, jsonl_string_escapes) {
  const text_case cases[] = {
      {"plain", "{\"n\":1,\"s\":\"plain\"}\n", "no escapes"},
      {"say \"hi\"", "{\"n\":1,\"s\":\"say \\\"hi\\\"\"}\n", "quote"},
      {"C:\\", "{\"n\":1,\"s\":\"C:\\\\\"}\n", "backslash"},
      {"\b\f\n\r\t", "{\"n\":1,\"s\":\"\\b\\f\\n\\r\\t\"}\n", "short escapes"},
      {"\x01\x1F", "{\"n\":1,\"s\":\"\\u0001\\u001f\"}\n", "other control characters"},
      {"\x7F/\u00E9\u2591", "{\"n\":1,\"s\":\"\x7F/\u00E9\u2591\"}\n", "DEL, slash, non-ASCII"},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.guards);
    EXPECT_EQ(number_and_text(row_format::jsonl, "1", c.text), c.written);
  }
  // This case stands apart from the table because the length must be given: a plain C string would
  // end at the NUL.
  EXPECT_EQ(number_and_text(row_format::jsonl, "1", std::string_view("a\0b", 3)),
            "{\"n\":1,\"s\":\"a\\u0000b\"}\n");
}

TEST(row_writer, jsonl_number_text_that_is_no_json_number_becomes_a_string) {
  // Here text is the number and written is only the start of the line. JSON's grammar wants a
  // digit on both sides of the point, no leading zero and no plus sign; number text that breaks it
  // is put in quotes, with its characters unchanged.
  const text_case cases[] = {
      {"-0", "{\"n\":-0,", "negative zero is valid JSON"},
      {"2.938736e-39", "{\"n\":2.938736e-39,", "exponent"},
      {"1E+38", "{\"n\":1E+38,", "upper-case exponent with sign"},
      {"0.5", "{\"n\":0.5,", "fraction"},
      {"nan", "{\"n\":\"nan\",", "NaN"},
      {"-inf", "{\"n\":\"-inf\",", "infinity"},
      {".5", "{\"n\":\".5\",", "no digit before the point"},
      {"5.", "{\"n\":\"5.\",", "no digit after the point"},
      {"01", "{\"n\":\"01\",", "leading zero"},
      {"1e", "{\"n\":\"1e\",", "empty exponent"},
      {"+1", "{\"n\":\"+1\",", "plus sign"},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.guards);
    EXPECT_EQ(number_and_text(row_format::jsonl, c.text, "s"),
              std::string(c.written) + "\"s\":\"s\"}\n");
  }
}

TEST(row_writer, numbers_are_written_in_place) {
  const layout fields = parse_layout("a:i2,b:i2");
  row_writer out(row_format::csv, fields);
  out.begin_row();
  // Eight characters are asked for and two are used. number_end gets the position after the last
  // one written, so the cell is 42 and the unused space does not reach the row. The separator
  // before -7 follows as it does after number().
  char* at = out.number_begin(8);
  at[0] = '4', at[1] = '2';
  out.number_end(at + 2);
  out.number("-7");
  out.end_row();
  EXPECT_EQ(out.data(), "42,-7\n");
}

TEST(row_writer, header_row_of_names_except_for_jsonl) {
  // The third field has no name and is called f3, not f2, because the hidden x2 counts in the
  // numbering though it has no column. JSON Lines gets no header, as its keys name the fields in
  // each row.
  const layout fields = parse_layout("date:mbf4,x2,s3,close:mbf8");
  for (const auto& [format, header] :
       {std::pair{row_format::csv, "date,f3,close\n"},
        std::pair{row_format::tsv, "date\tf3\tclose\n"}, std::pair{row_format::jsonl, ""}}) {
    row_writer out(format, fields);
    out.header();
    EXPECT_EQ(out.data(), header);
  }
}

TEST(row_writer, buffer_grows_keeps_its_rows_and_clears) {
  const layout fields = parse_layout("s:s200");
  row_writer out(row_format::jsonl, fields);
  const std::string cell(200, '\x01');  // 6 bytes each once escaped
  // Each row takes 6 + 1200 + 3 = 1209 bytes, so 200 of them come to 241800 bytes. Comparing the
  // whole text shows that no earlier row is lost or changed as the buffer grows.
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    out.begin_row();
    out.text(cell);
    out.end_row();
  }
  std::string one = "{\"s\":\"";
  for (int i = 0; i < 200; ++i) one += "\\u0001";
  one += "\"}\n";
  for (int i = 0; i < 200; ++i) expected += one;
  EXPECT_EQ(out.data(), expected);
  // After clear the same writer must go on with a fresh row, with nothing left of the old ones.
  out.clear();
  EXPECT_EQ(out.size(), 0u);
  out.begin_row();
  out.text("x");
  out.end_row();
  EXPECT_EQ(out.data(), "{\"s\":\"x\"}\n");
}

}  // namespace
}  // namespace msbin::test
