// The layout grammar: every type, names given and made up, white space, and each error with
// the column it points at.
#include "msbin/layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace msbin::test {
namespace {

// The values expected of one parsed field, with size and offset in bytes from the start of the
// record. The right_aligned flag has no place here, so a layout that uses it has to check it
// apart, as right_aligned_text does.
struct expected_field {
  const char* name;
  field_type type;
  std::size_t size;
  std::size_t offset;
};

// The ASSERT on the count keeps the loop from indexing past the parsed fields. It leaves only this
// helper, so the calling test goes on to its next line after a mismatch.
void expect_fields(const layout& parsed, const std::vector<expected_field>& expected) {
  ASSERT_EQ(parsed.fields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Counted from 1, like the made-up names f1, f2 and the field numbers in the parser's
    // messages.
    SCOPED_TRACE("field " + std::to_string(i + 1));
    EXPECT_EQ(parsed.fields[i].name, expected[i].name);
    EXPECT_EQ(parsed.fields[i].type, expected[i].type);
    EXPECT_EQ(parsed.fields[i].size, expected[i].size);
    EXPECT_EQ(parsed.fields[i].offset, expected[i].offset);
  }
}

TEST(layout, every_type_with_sizes_and_offsets) {
  const layout parsed =
      parse_layout("a:mbf4,b:mbf8,c:f4,d:f8,e:i1,f:i2,g:i4,h:u1,i:u2,j:u4,k:s7,l:x3,m:s1");
  // Each offset is the sum of the sizes before it, with no alignment: e is one byte at 24, so the
  // two-byte f starts at the odd offset 25 and g at 27.
  expect_fields(parsed, {{"a", field_type::mbf4, 4, 0},
                         {"b", field_type::mbf8, 8, 4},
                         {"c", field_type::f4, 4, 12},
                         {"d", field_type::f8, 8, 16},
                         {"e", field_type::i1, 1, 24},
                         {"f", field_type::i2, 2, 25},
                         {"g", field_type::i4, 4, 27},
                         {"h", field_type::u1, 1, 31},
                         {"i", field_type::u2, 2, 32},
                         {"j", field_type::u4, 4, 34},
                         {"k", field_type::str, 7, 38},
                         {"l", field_type::skip, 3, 45},
                         {"m", field_type::str, 1, 48}});
  // The last field starts at 48 and takes one byte.
  EXPECT_EQ(parsed.record_size, 49u);
  // Holds indexes into fields, not a renumbering: l at index 11 is an xN field and is left out,
  // while m after it keeps index 12.
  const std::vector<std::size_t> visible{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
  EXPECT_EQ(parsed.visible, visible);
}

TEST(layout, unnamed_fields_are_named_by_position_counting_hidden_ones) {
  const layout parsed = parse_layout("i2,x4,qty:s3,u1");
  // The hidden x4 uses up the name f2, and qty uses up the third position, so the last field is f4
  // and not f2 or f3.
  expect_fields(parsed, {{"f1", field_type::i2, 2, 0},
                         {"f2", field_type::skip, 4, 2},
                         {"qty", field_type::str, 3, 6},
                         {"f4", field_type::u1, 1, 9}});
}

TEST(layout, white_space_around_tokens_and_a_final_newline) {
  // A line break after a comma is only white space, so it makes no empty field, and neither does
  // the one at the end. The size in s010 is read as decimal 10, leading zero and all, which puts
  // the next field at 8 + 10 = 18.
  const layout parsed = parse_layout("  date : mbf4 ,\n\tclose:mbf4,\r\n  s010 , x2\n");
  expect_fields(parsed, {{"date", field_type::mbf4, 4, 0},
                         {"close", field_type::mbf4, 4, 4},
                         {"f3", field_type::str, 10, 8},
                         {"f4", field_type::skip, 2, 18}});
}

TEST(layout, names_take_letters_digits_and_underscore_dollar_dot_dash) {
  // A name may start with a digit or be nothing else: the colon after 9 is what makes it a name.
  const layout parsed = parse_layout("A$:s2,x.y-z_9:i2,9:u1");
  EXPECT_EQ(parsed.fields[0].name, "A$");
  EXPECT_EQ(parsed.fields[1].name, "x.y-z_9");
  EXPECT_EQ(parsed.fields[2].name, "9");
}

// A layout file as people write one: a field a line, comments, blank lines, BASIC's names.
TEST(layout, one_field_a_line_with_comments_suffixes_and_either_case) {
  // A '#' right after a name's letters is BASIC's suffix for a double, as in total#, while one
  // after white space or at the start of a line begins a comment. A line break separates fields as
  // a comma does, and both appear here. Types are read in either case, but NAME$ keeps its
  // capitals. Blank and comment lines take no position, so the unnamed X2 is f6.
  const layout parsed = parse_layout(
      "# stock file, 30 bytes\n"
      "\n"
      "NAME$:S20   # LSET NAME$\n"
      "qty%:I2\r\n"
      "price!:Mbf4 # MKS$\n"
      "total#:mbf8, raw:H2\n"
      "X2 # pad\n");
  expect_fields(parsed, {{"NAME$", field_type::str, 20, 0},
                         {"qty%", field_type::i2, 2, 20},
                         {"price!", field_type::mbf4, 4, 22},
                         {"total#", field_type::mbf8, 8, 26},
                         {"raw", field_type::hex, 2, 34},
                         {"f6", field_type::skip, 2, 36}});
}

// sNr is text the program right-aligns with RSET: an sN field with the mark, in either case.
TEST(layout, right_aligned_text) {
  const msbin::layout l = msbin::parse_layout("a:s10r,b:s3,c:S2R");
  ASSERT_EQ(l.fields.size(), 3u);
  EXPECT_EQ(l.fields[0].type, msbin::field_type::str);
  // The mark is not part of the size: s10r takes 10 bytes, just as s10 does.
  EXPECT_EQ(l.fields[0].size, 10u);
  EXPECT_TRUE(l.fields[0].right_aligned);
  EXPECT_FALSE(l.fields[1].right_aligned);
  EXPECT_TRUE(l.fields[2].right_aligned);
  EXPECT_EQ(l.record_size, 15u);
  // In turn: a mark with no size, a mark after size 0, marks on the hidden and hex kinds, which
  // take none, and a second mark.
  for (const char* refused : {"sr", "s0r", "x4r", "h2r", "s4rr"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(msbin::parse_layout(refused), msbin::layout_error);
  }
}

TEST(layout, the_largest_record) {
  // The limit is inclusive: 1048575 + 1 is 1048576 bytes. The error table has the case one byte
  // past it.
  EXPECT_EQ(parse_layout("s1048575,u1").record_size, max_record_size);
}

// A layout text that must be refused. The column counts from 1 through the whole text and does not
// start again on a new line; the message is the part without the "column N: " prefix.
struct error_case {
  const char* text;
  std::size_t column;
  const char* message;
};

// The column is that of the offending part, not of its field: s0 points at its digit, 2. In the
// case with a comment, the first line and its break take 16 columns, so the 'u' of the second line
// is at 20, and the comma inside the comment separates nothing. A missing last field points one
// past the end, as 5 for "i2, ". White space is blamed on a name only when a colon follows;
// without one, "last" is read as a type. A size too long for any integer type is quoted digit for
// digit.
constexpr error_case error_cases[] = {
    {"", 1, "layout is empty"},
    {" \n", 1, "layout is empty"},
    {"mbf3", 1, "unknown type \"mbf3\" (types: mbf4 mbf8 f4 f8 i1 i2 i4 u1 u2 u4 sN hN xN)"},
    {"a:mbf4, b:MBF3", 11,
     "unknown type \"MBF3\" (types: mbf4 mbf8 f4 f8 i1 i2 i4 u1 u2 u4 sN hN xN)"},
    {"s1x", 1, "unknown type \"s1x\" (types: mbf4 mbf8 f4 f8 i1 i2 i4 u1 u2 u4 sN hN xN)"},
    {"a:b:i2", 3, "unknown type \"b:i2\" (types: mbf4 mbf8 f4 f8 i1 i2 i4 u1 u2 u4 sN hN xN)"},
    {"s", 1, "missing size after 's'"},
    {"i2,pad:x", 8, "missing size after 'x'"},
    {"s0", 2, "size 0 in 's0'"},
    {"i2,x00", 5, "size 0 in 'x00'"},
    {"s99999999999999999999999", 2, "size 99999999999999999999999 is larger than 1048576"},
    {"s1048577", 2, "size 1048577 is larger than 1048576"},
    {"s1048576,i1", 10, "record longer than 1048576 bytes"},
    {"a:i2,b:u2,a:s3", 11, "duplicate name 'a' (field 1 has it too)"},
    {"f2:i2,i4", 7, "duplicate name 'f2' (field 1 has it too)"},
    {"i2,,i4", 4, "empty field"},
    {"i2, ", 5, "empty field"},
    {",i2", 1, "empty field"},
    {"i2 i4", 4, "expected ',' or a new line before 'i'"},
    {"i2 # a note, i4\ni1 u1", 20, "expected ',' or a new line before 'u'"},
    {"a%:i2,b%c:i1", 8, "bad character '%' in name"},
    {"%:i2", 1, "bad character '%' in name"},
    {":i2", 1, "empty name before ':'"},
    {"i2, :u1", 5, "empty name before ':'"},
    {"ok:i1,a%b:i2", 8, "bad character '%' in name"},
    {"caf\xC3\xA9:i2", 4, "bad character '\xC3\xA9' in name"},
    {"\xC3:i2", 1, "bad character byte 0xC3 in name"},
    {"a b:mbf4", 2, "white space in name"},
    {"i2,last\tname :s8", 8, "white space in name"},
    {"i2,last name", 4,
     "unknown type \"last\" (types: mbf4 mbf8 f4 f8 i1 i2 i4 u1 u2 u4 sN hN xN)"},
    {"a:", 3, "missing type after 'a:'"},
    {"a:,i2", 3, "missing type after 'a:'"},
};

TEST(layout, errors_name_the_column) {
  for (const error_case& c : error_cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_layout(c.text);
      // Reached only when parse_layout returns, since a refusal jumps to the catch below.
      ADD_FAILURE() << "parsed";
    } catch (const layout_error& e) {
      EXPECT_EQ(e.column(), c.column);
      EXPECT_EQ(e.message(), c.message);
      // what() is the prefix and the message together, such as "column 2: size 0 in 's0'".
      EXPECT_EQ(std::string(e.what()), "column " + std::to_string(c.column) + ": " + c.message);
    }
  }
}

// The table of types is what the parser, the spellings, the help and every front end's "is
// it a number" read: each spelling parses back to its type and size, and only the sized kinds
// are not numbers.
TEST(field_types, each_spelling_parses_to_its_type) {
  for (const type_info& t : field_types()) {
    // The table gives the sized kinds size 0 and a spelling without digits, so a 3 is added to
    // make a whole type, such as s3.
    const std::string written = std::string(t.spelling) + (t.size == 0 ? "3" : "");
    SCOPED_TRACE(written);
    const layout parsed = parse_layout("v:" + written);
    ASSERT_EQ(parsed.fields.size(), 1U);
    EXPECT_EQ(parsed.fields[0].type, t.type);
    EXPECT_EQ(parsed.fields[0].size, t.size == 0 ? 3 : t.size);
    EXPECT_EQ(type_spelling(parsed.fields[0]), written);
    EXPECT_EQ(is_number(t.type), t.size != 0);
    // The help cannot hold the 3 added above, so it is cut off again: the comparison counts as 1
    // for a sized kind, which leaves "s" of "s3", and as 0 for the others, which leaves "mbf4"
    // whole.
    EXPECT_NE(field_types_help().find(written.substr(0, written.size() - (t.size == 0))),
              std::string::npos);
  }
}

}  // namespace
}  // namespace msbin::test
