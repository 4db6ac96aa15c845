// mbf tokenise run on the sources of the BASIC fixtures, each case in a fresh directory: the
// bytes the interpreter saved, message and exit status compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_page_tables.hpp"
#include "mbf_test.hpp"
#include "msbin/code_page.hpp"

namespace msbin::test {
namespace {

const fs::path fixtures = MSBIN_BASIC_FIXTURES;

class tokenise : public mbf_test {};

TEST_F(tokenise, gives_the_interpreters_own_save_in_both_forms) {
  const std::string source = (fixtures / "source" / "RANDFILE.ASC").string();
  const outcome plain = mbf({"tokenise", "-o", "RANDFILE.BAS", source});
  EXPECT_EQ(plain.exit, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(get("RANDFILE.BAS"), read_file(fixtures / "RANDFILE.BAS"));

  const outcome hidden = mbf({"tokenise", "--protect", "-"}, stdin_setup(source));
  EXPECT_EQ(hidden.exit, 0);
  EXPECT_EQ(hidden.out, read_file(fixtures / "RANDFILE.PRO.BAS"));
}

TEST_F(tokenise, refuses_a_tokenised_program_and_leaves_out_unnumbered_lines) {
  const outcome again = mbf({"tokenise", (fixtures / "HELLO.BAS").string()});
  EXPECT_EQ(again.exit, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_NE(again.err.find("already tokenised; mbf list gives its text"), std::string::npos);

  put("DIRECT.BAS", "10 PRINT 1\r\nPRINT 2\r\n\x1A");
  const outcome direct = mbf({"tokenise", "DIRECT.BAS"});
  EXPECT_EQ(direct.exit, 0);
  EXPECT_EQ(direct.out, std::string("\xFF\x76\x12\x0A\x00\x91\x20\x12\x00\x00\x00\x1A", 12));
  EXPECT_EQ(direct.err, "mbf: DIRECT.BAS: 1 line without a line number left out\n");
}

// A tokenised program of lines (number, tokenised text), with links counted as SAVE counts them.
std::string program_of(const std::vector<std::pair<unsigned, std::string>>& lines) {
  std::string out = "\xFF";
  unsigned address = 0x126E;
  for (const auto& [number, text] : lines) {
    address += static_cast<unsigned>(text.size()) + 5;
    out += static_cast<char>(address & 0xFF);
    out += static_cast<char>(address >> 8);
    out += static_cast<char>(number & 0xFF);
    out += static_cast<char>(number >> 8);
    out += text;
    out += '\0';
  }
  return out + std::string("\0\0\x1A", 3);
}

// Every byte a listing holds as itself, in a string and in a comment: all but the line ends of
// the text (CR, LF), NUL and the constant prefixes (0B to 1F but 10 and 1E), which end or make a
// tokenised line rather than stand in it. In each code page the tool knows by itself, the program
// listed in UTF-8 and tokenised back is the same program; so it is through the page's own bytes
// (--crlf both ways).
TEST_F(tokenise, reads_back_every_character_list_writes_in_every_code_page) {
  std::string held;
  for (unsigned b = 1; b <= 0xFF; ++b) {
    const bool prefix = b >= 0x0B && b <= 0x1F && b != 0x10 && b != 0x1E;
    if (b != '\r' && b != '\n' && !prefix) held += static_cast<char>(b);
  }
  std::size_t pages = 0;
  for (const detail::code_page_table& table : detail::code_page_tables()) {
    const std::string name(table.names[0]);
    SCOPED_TRACE(name);
    const code_page page(name);
    std::string in_page;  // the bytes the page has characters for
    for (const char c : held) {
      std::string ignored;
      try {
        page.decode(std::string(1, c), ignored);
        in_page += c;
      } catch (const encoding_error&) {
      }
    }
    std::string in_string = in_page;
    std::erase(in_string, '"');
    const std::string program =
        program_of({{10, "\x91 \"" + in_string + "\""}, {20, "\x8F " + in_page}});
    put("P.BAS", program);
    const outcome listed = mbf({"list", "--encoding", name, "-o", "P.TXT", "P.BAS"});
    ASSERT_EQ(listed.exit, 0) << listed.err;
    std::string expected;
    page.decode("10 PRINT \"" + in_string + "\"", expected);
    expected += '\n';
    page.decode("20 REM " + in_page, expected);
    expected += '\n';
    ASSERT_EQ(get("P.TXT"), expected);
    const outcome back = mbf({"tokenise", "--encoding", name, "P.TXT"});
    EXPECT_EQ(back.exit, 0);
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(back.out, program);

    ASSERT_EQ(mbf({"list", "--crlf", "-o", "P.ASC", "P.BAS"}).exit, 0);
    const outcome raw = mbf({"tokenise", "--crlf", "P.ASC"});
    EXPECT_EQ(raw.exit, 0);
    EXPECT_EQ(raw.out, program);
    ++pages;
  }
  EXPECT_GT(pages, 1u);
}

// The reproduction: a program of box drawing and accents, listed, tokenised from its listing,
// is the program again; the interpreter's own text of it is read with --crlf.
TEST_F(tokenise, a_listing_of_cp437_comes_back_as_the_program) {
  const std::string program = read_file(fixtures / "CP437.BAS");
  ASSERT_EQ(mbf({"list", "-o", "CP437.TXT", (fixtures / "CP437.BAS").string()}).exit, 0);
  const outcome back = mbf({"tokenise", "CP437.TXT"});
  EXPECT_EQ(back.exit, 0);
  EXPECT_EQ(back.out, program);
  const outcome own = mbf({"tokenise", "--crlf", (fixtures / "source" / "CP437.ASC").string()});
  EXPECT_EQ(own.exit, 0);
  EXPECT_EQ(own.out, program);
  // An editor's byte order mark before the first line is no part of it.
  put("MARKED.TXT", "\xEF\xBB\xBF" + get("CP437.TXT"));
  EXPECT_EQ(mbf({"tokenise", "MARKED.TXT"}).out, program);
}

// Text that does not read as asked is refused, naming the line, and nothing is written.
TEST_F(tokenise, text_that_does_not_read_is_refused_by_its_line) {
  struct bad_case {
    std::string text;
    strings options;
    std::string err;
  };
  const bad_case cases[] = {
      {"10 PRINT 1\n20 PRINT \"\xC9\xCD\xBB\"\n",
       {},
       "mbf: BAD.TXT: line 20 (line 2 of the file): text is not valid UTF-8 (text in the code "
       "page's own bytes, as SAVE \"X\",A and mbf list --crlf write it, is read with --crlf)\n"},
      {"10 PRINT 1\n\n\xFF\n",
       {},
       "mbf: BAD.TXT: line 3 of the file: text is not valid UTF-8 (text in the code page's own "
       "bytes, as SAVE \"X\",A and mbf list --crlf write it, is read with --crlf)\n"},
      {"10 PRINT \"\u20AC\"\n",
       {},
       "mbf: BAD.TXT: line 10 (line 1 of the file): character '\u20AC' (U+20AC) has no byte in "
       "CP437\n"},
      {"10 PRINT \"\u00E9\"\n",
       {"--encoding", "ASCII"},
       "mbf: BAD.TXT: line 10 (line 1 of the file): character '\u00E9' (U+00E9) has no byte in "
       "ASCII\n"},
      {"10 PRINT \"a\0b\"\n"s,
       {},
       "mbf: BAD.TXT: line 10 (line 1 of the file): holds a NUL character, which would end the "
       "line where it stands\n"},
      {"10 PRINT \"a\0b\"\n"s,
       {"--crlf"},
       "mbf: BAD.TXT: line 10 (line 1 of the file): holds a NUL character, which would end the "
       "line where it stands\n"},
      // What follows the name says where the code pages come from, which the build decides.
      {"10 PRINT 1\n", {"--encoding", "NOPE"}, "mbf: encoding: unknown encoding \"NOPE\" ("},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.err);
    put("BAD.TXT", c.text);
    strings args{"tokenise", "-o", "OUT.BAS", "BAD.TXT"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const outcome refused = mbf(args);
    EXPECT_EQ(refused.exit, 1);
    if (c.err.ends_with("\n")) {
      EXPECT_EQ(refused.err, c.err);
    } else {
      EXPECT_TRUE(refused.err.starts_with(c.err)) << refused.err;
    }
    EXPECT_FALSE(has("OUT.BAS"));
  }
}

}  // namespace
}  // namespace msbin::test
