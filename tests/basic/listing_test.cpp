// The lister against the interpreter's own listings of the fixtures, its rules one by one on
// hand-made lines, and the damage it refuses.
#include "msbin/basic/listing.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "program.hpp"

namespace {

using msbin::basic::program_error;
using msbin::basic::program_line;
using msbin::testing::bytes;
using msbin::testing::read_fixture;
using msbin::testing::text_bytes;
using msbin::testing::tokenised;

// The lines where the interpreter's own rounding of a constant follows no rule found so far:
// they are listed one unit off in a last digit (single), or a decade off (double).
const std::set<std::pair<std::string, std::uint32_t>> quirk_lines = {
    {"NUMQUIRK", 30}, {"NUMQUIRK", 40}, {"NUMQUIRK", 50}, {"NUMQUIRK", 60}};

// Cuts the text at each CR LF pair and drops the pair. A last piece without a pair is kept, while
// a pair at the very end adds no empty line: "10 A\r\n20 B" and "10 A\r\n20 B\r\n" both give two
// lines, and empty text gives none. A lone CR or LF stays inside its line, which matters because a
// line feed in code is listed as LF then CR.
std::vector<std::string> split_crlf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The plain and the protected save of a fixture are held to the same .txt listing. Where no line
// is excepted the whole text is compared at once, line ends and closing 1A included; otherwise the
// comparison goes line by line.
TEST(listing, every_fixture_lists_as_the_interpreter_lists_it) {
  for (const std::string name : msbin::testing::fixtures) {
    const bytes expected_bytes = read_fixture(name + ".txt");
    const std::string expected(expected_bytes.begin(), expected_bytes.end());
    // An empty listing stops the test here, since the code below takes size() - 1 of it.
    ASSERT_FALSE(expected.empty()) << name;
    for (const std::string form : {".BAS", ".PRO.BAS"}) {
      SCOPED_TRACE(name + form);
      const bytes program = read_fixture(name + form);
      const std::vector<program_line> lines = msbin::basic::read_program(program);
      const std::string listing = msbin::basic::saved_text(lines);
      bool quirky = false;
      // One excepted line is enough to switch the whole fixture to the line-by-line comparison.
      // The dereference relies on tokenised lines having a number, which lines of a plain text may
      // lack.
      for (const program_line& line : lines) quirky |= quirk_lines.contains({name, *line.number});
      if (!quirky) {
        EXPECT_EQ(listing, expected);
        continue;
      }
      // Line by line, the named lines apart.
      ASSERT_EQ(listing.back(), '\x1A');
      // The closing 1A is taken off both texts before splitting. Left on, it would follow the last
      // CR LF and count as one more line, one that has no entry in the program's lines for the
      // loop below to look up.
      const std::vector<std::string> got = split_crlf(listing.substr(0, listing.size() - 1));
      const std::vector<std::string> want = split_crlf(expected.substr(0, expected.size() - 1));
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        // The same index serves the listing and the program, because saved_text writes one CR LF
        // after each program line.
        if (quirk_lines.contains({name, *lines[i].number})) continue;
        EXPECT_EQ(got[i], want[i]);
      }
    }
  }
}

TEST(listing, quirk_lines_differ_only_in_their_constants) {
  // The excepted lines still list every keyword, name and separator as the interpreter does.
  const bytes expected_bytes = read_fixture("NUMQUIRK.txt");
  // The last byte of the saved listing, its 1A, is left out so that the number of pieces can equal
  // the number of program lines.
  const std::vector<std::string> want =
      split_crlf(std::string(expected_bytes.begin(), expected_bytes.end() - 1));
  const std::vector<program_line> lines = msbin::basic::read_program(read_fixture("NUMQUIRK.BAS"));
  ASSERT_EQ(lines.size(), want.size());
  // Reduces a line to its = and : characters in their order, so that digits, points and exponents
  // drop out: "30 A=1.5:B=2" becomes "=:=", and so does the same line with 1.6 in it.
  const auto shape = [](const std::string& line) {
    std::string s;
    for (char c : line) {
      if (c == '=' || c == ':') s += c;
    }
    return s;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(shape(msbin::basic::listed_line(lines[i])), shape(want[i])) << want[i];
    EXPECT_EQ(want[i].substr(0, 3), std::to_string(*lines[i].number) + " ");
  }
}

// One line, its tokenised text and what LIST shows of it, number and separator included.
struct line_case {
  std::uint16_t number;
  // The tokens alone; tokenised() puts the link, the number and the closing 00 around them, five
  // bytes in addition to these.
  bytes text;
  std::string listed;
  const char* guards;
};

// Operands are stored low byte first: 0D 34 12 is 0x1234, listed 4660, and 1C 00 80 is -32768. The
// row "5100" is three constants side by side: 0F 05 gives 5, 1B gives 10 and 11 gives 0. In 1D 00
// 00 40 81 the exponent byte 81 means a factor of 2 and the fraction with its implied top bit is
// .75, hence 1.5. Some expected texts are split into two literals because a hex escape takes in
// every hex digit that follows: "\x0DA" in one piece would be a single escape.
const line_case line_cases[] = {
    {10, {0x91, 0x41}, "10 PRINT A", "a space after a word keyword before a letter"},
    {10, {0x41, 0x89, 0x41}, "10 A GOTO A", "spaces on both sides of a keyword among names"},
    {10, {0x12, 0xCC, 0x12}, "10 1 TO 1", "digits of constants count as text"},
    {10, {0xFF, 0x81, 0x12}, "10 LEFT$ 1", "a two-byte keyword before a constant"},
    {10, {0x91, 0x91}, "10 PRINT PRINT", "a word keyword after a word keyword"},
    {10, {0xD1, 0x41}, "10 FNA", "no space after FN"},
    {10, {0x41, 0xD1, 0x41}, "10 A FNA", "a space before FN, none after"},
    {10, {0xD1, 0x41, 0xD0}, "10 FNA USR", "FN's name, then a space before USR"},
    {10, {0xD1, 0x91}, "10 FNPRINT", "no space before a keyword right after FN"},
    {10, {0x91, 0x28}, "10 PRINT(", "no space before ("},
    {10, {0x91, 0x23}, "10 PRINT#", "no space before #"},
    {10, {0xFF, 0x96, 0x91}, "10 CHR$ PRINT", "a keyword ending in $ is a word keyword"},
    {10, {0xD6, 0xD9}, "10 STRING$'", "' gets no space after $"},
    {10, {0xC1, 0xD9}, "10 MOTOR '", "' gets a space after a letter"},
    {10, {0x41, 0xE7, 0x12}, "10 A=1", "no spaces around an operator"},
    {10, {0x91, 0xEA, 0x12}, "10 PRINT-1", "no space after a word keyword before an operator"},
    {10, {0xB1, 0xE9, 0x20, 0x41, 0xE8, 0x0F, 0x0A}, "10 WHILE A<10", "WHILE hides its +"},
    {10, {0xB1, 0xE9, 0x91}, "10 WHILE PRINT", "after the hidden +, a space before a keyword"},
    {10, {0xB1, 0xE9, 0x41}, "10 WHILEA", "after the hidden +, none after WHILE"},
    {10, {0xB1, 0xE9, 0xE9, 0xE9, 0x41}, "10 WHILEA", "every + right after WHILE is hidden"},
    {10, {0xB1, 0x41}, "10 WHILE A", "WHILE without its + is an ordinary keyword"},
    {100,
     {0x8B, 0x20, 0x41, 0x20, 0xCD, 0x20, 0x91, 0x20, 0x22, 0x59,
      0x22, 0x20, 0x3A, 0xA1, 0x20, 0x91, 0x20, 0x22, 0x4E, 0x22},
     "100 IF A THEN PRINT \"Y\" ELSE PRINT \"N\"",
     "ELSE is stored after a colon that is not listed"},
    {10,
     {0x8B, 0x20, 0x41, 0x20, 0xCD, 0x20, 0x0E, 0x14, 0x00, 0x20, 0x3A, 0xA1, 0x20, 0x0E, 0x1E,
      0x00},
     "10 IF A THEN 20 ELSE 30",
     "line numbers, and a 00 inside an operand"},
    {10, {0x3A, 0x3A, 0xA1}, "10 :ELSE", "a typed colon before ELSE stays"},
    {10, {0x41, 0xA1}, "10 A ELSE", "ELSE without its colon"},
    {10, {0x41, 0xE7, 0x12, 0x20, 0x3A, 0x8F, 0xD9, 0x78}, "10 A=1 'x", "' is stored as :REM'"},
    {10, {0x3A, 0x8F, 0xD9, 0x91, 0x22}, "10 '\x91\"", "nothing after ' is a token or a quote"},
    {10, {0x8F, 0xD9}, "10 REM\xD9", "REM' without the colon lists the byte after REM"},
    {10, {0x41, 0xD9, 0x91}, "10 A '\x91", "a bare ' also starts a comment"},
    {10, {0x8F, 0x20, 0x89, 0x3A, 0x91}, "10 REM \x89:\x91", "REM keeps its bytes"},
    {10,
     {0x91, 0x22, 0x89, 0x22, 0x89},
     "10 PRINT\"\x89\"GOTO",
     "keyword bytes in a string are characters; after the quote they are keywords again"},
    {10, {0x91, 0x22, 0x80}, "10 PRINT\"\x80", "a string may run to the end of the line"},
    {10,
     {0x91, 0x22, 0x12, 0x1D, 0x00, 0x00, 0x40, 0x81, 0x22},
     "10 PRINT\"11.5\"",
     "constants are decoded in strings too"},
    {10,
     {0x84, 0x20, 0x82, 0x2C, 0x91},
     "10 DATA FOR,PRINT",
     "keyword bytes in unquoted DATA list as keywords"},
    {10,
     {0x84, 0x20, 0x80, 0x9A, 0x3A, 0x91},
     "10 DATA \x80\x9A:PRINT",
     "bytes in unquoted DATA that are no keyword are characters"},
    {10,
     {0x91, 0x0A, 0x41, 0x22, 0x0A},
     "10 PRINT \x0A\x0D"
     "A\"\x0A",
     "a line feed in code gets a carriage return, in a string not"},
    {10, {0x09, 0x91}, "10\tPRINT", "no separator before a TAB"},
    {0, {0x20, 0x91}, "0 PRINT", "line 0 keeps its typed space, instead of the separator"},
    {0, {0x91}, "0 PRINT", "line 0 without a space"},
    {65535, {0x81}, "65535 END", "line numbers above 65529 are listed"},
    {10, {0x0E, 0x0A, 0x00, 0x91}, "10 10 PRINT", "a line number constant before a keyword"},
    {10,
     {0x0D, 0x34, 0x12, 0x0B, 0x00, 0x00, 0x0C, 0xCD, 0xAB, 0x1C, 0x00, 0x80},
     "10 4660&O0&HABCD-32768",
     "line pointers, octal, hex and negative integers"},
    {10,
     {0x0F, 0x05, 0x1B, 0x11},
     "10 5100",
     "a small 0F and 1B, which the tokeniser never writes"},
    {10,
     {0x1D, 0x00, 0x00, 0x00, 0x81, 0x1F, 0, 0, 0, 0, 0, 0, 0x40, 0x81},
     "10 1!1.5#",
     "singles and doubles with their suffixes"},
    {10,
     {0x91, 0x1D, 0x00, 0x00, 0x00, 0x90},
     "10 PRINT 32768!",
     "a space between a keyword and a constant"},
    {10,
     {0x91, 0x20, 0x80, 0x31},
     "10 PRINT \x80"
     "1",
     "a byte no keyword has lists as itself"},
    {10, {0xFD, 0x20, 0x91}, "10 \xFD PRINT", "a prefix whose pair is no token, then a space"},
    {10, {0xFD, 0x91}, "10 \xFDPRINT", "a prefix, then its second byte read as a token"},
    {10, {0x41, 0xFE, 0xA4}, "10 A\xFESWAP", "NOISE of PCjr BASIC is FE then SWAP in GW-BASIC"},
    {10, {0x41, 0xFF}, "10 A\xFF", "a prefix at the end of the line"},
    {10, {0x84, 0x41, 0x3A, 0x80}, "10 DATA A:\x80", "a non-token byte after DATA's colon"},
};

TEST(listing, rules_on_single_lines) {
  for (const line_case& row : line_cases) {
    SCOPED_TRACE(row.guards);
    // Each row becomes a complete program of one line, so the rules are tested through the same
    // entry point that real programs use.
    const std::vector<program_line> lines =
        msbin::basic::list_tokenised(tokenised({{row.number, row.text}}));
    // Fatal, because the checks below read lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].number, row.number);
    // The header byte FF sits at offset 0, so the first line's link starts at 1.
    EXPECT_EQ(lines[0].offset, 1u);
    EXPECT_EQ(msbin::basic::listed_line(lines[0]), row.listed);
  }
}

// PCjr and Tandy 1000 BASIC list FE A4 and FE A6 as NOISE and TERM; either way the line says it
// holds them, so that the reader can say which dialect the program may be for.
TEST(listing, pcjr_tokens) {
  const bytes program =
      tokenised({{10, {0x41, 0xFE, 0xA4, 0x31}}, {20, {0xFE, 0xA6}}, {30, {0x81}}});
  // Without a dialect argument the pair is not one token: FE is listed as a character and the byte
  // after it as the keyword it is by itself.
  const std::vector<program_line> gw = msbin::basic::read_program(program);
  const std::vector<program_line> pcjr =
      msbin::basic::read_program(program, msbin::basic::dialect::pcjr);
  ASSERT_EQ(gw.size(), 3u);
  ASSERT_EQ(pcjr.size(), 3u);
  EXPECT_EQ(gw[0].text, "A\xFESWAP 1");
  // The literal is in two parts because E and D are hex digits and would otherwise be read as more
  // of the \xFE escape.
  EXPECT_EQ(gw[1].text,
            "\xFE"
            "EDIT");
  EXPECT_EQ(pcjr[0].text, "A NOISE 1");
  EXPECT_EQ(pcjr[1].text, "TERM");
  // The flag depends on the bytes and not on the dialect asked for, so both readings must agree on
  // it.
  for (const auto* lines : {&gw, &pcjr}) {
    EXPECT_TRUE((*lines)[0].pcjr_tokens);
    EXPECT_TRUE((*lines)[1].pcjr_tokens);
    EXPECT_FALSE((*lines)[2].pcjr_tokens);
  }
}

TEST(listing, empty_programs) {
  // The end marker 00 00 may be followed by 1A or by nothing, and a 1A directly after the header
  // also means no lines. The last entry is what the helper builds from an empty list.
  for (const bytes& program :
       {bytes{0xFF, 0x1A}, bytes{0xFF, 0x00, 0x00, 0x1A}, bytes{0xFF, 0x00, 0x00}, tokenised({})}) {
    EXPECT_TRUE(msbin::basic::read_program(program).empty());
  }
  // A listing of no lines still has its closing 1A, so saved_text never gives empty text here.
  EXPECT_EQ(msbin::basic::saved_text({}), "\x1A");
}

TEST(listing, bytes_after_the_end_marker_are_ignored) {
  bytes program = tokenised({{10, {0x81}}});
  // The added bytes include another FF, the header value, which must not start a second program.
  program.insert(program.end(), {0x1A, 0x1A, 0xFF});
  const std::vector<program_line> lines = msbin::basic::read_program(program);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(msbin::basic::saved_text(lines), "10 END\r\n\x1A");
}

TEST(listing, links_are_checked_only_against_each_other) {
  // The first link says where the program was in memory, which varies from machine to machine.
  bytes program = tokenised({{10, {0x81}}, {20, {0x81}}});
  for (const int first_high : {0x00, 0x0F, 0xFF}) {
    // The subtraction may wrap, and the same wrap is repeated in the second link: from high byte
    // 0x12 to 0x00 the shift is 0xEE, and 0x12 + 0xEE is 0x00 again in eight bits. Shifting one
    // link without the other would break the distance between them, which is what gets checked.
    const unsigned char shift = static_cast<unsigned char>(first_high - program[2]);
    bytes moved = program;
    moved[2] = static_cast<unsigned char>(first_high);
    moved[8] = static_cast<unsigned char>(moved[8] + shift);  // the second link, high byte
    EXPECT_EQ(msbin::basic::read_program(moved).size(), 2u);
  }
}

// A damaged program and the error it gets.
struct damage_case {
  bytes program;
  // The complete text of the exception, with the offset and line in front of the message.
  std::string what;
  const char* guards;
  // Rows whose fault lies in the first line, or before it, leave this out and get 0.
  std::size_t whole = 0;  // the lines before the fault, which read_whole_lines gives
};

// Keeps the first size bytes. The program is taken by value in this helper and the next two, so
// two_lines stays whole for the other rows. A size beyond the end would pad with zero bytes
// instead of cutting.
bytes cut(bytes program, std::size_t size) {
  program.resize(size);
  return program;
}

// Replaces one byte and keeps the length; at must lie inside the program, as it is not checked.
bytes with(bytes program, std::size_t at, unsigned char value) {
  program[at] = value;
  return program;
}

// Removes one byte, so whatever follows moves down by one while the stored links keep their old
// values.
bytes without(bytes program, std::size_t at) {
  program.erase(program.begin() + static_cast<std::ptrdiff_t>(at));
  return program;
}

// 10 PRINT 1.5 / 20 END: line 10 at offset 1 (12 bytes, link 0x127A), line 20 at 13 (6 bytes,
// link 0x1280), the end marker at 19.
const bytes two_lines = tokenised({{10, {0x91, 0x20, 0x1D, 0x00, 0x00, 0x40, 0x81}}, {20, {0x81}}});

const damage_case damage_cases[] = {
    {{0xFF}, "offset 0: the file holds no program", "the header byte alone"},
    {cut(two_lines, 3), "offset 1: the file ends inside a line's number",
     "cut in the first line's number"},
    {cut(two_lines, 2), "offset 1: the file ends inside a line's link",
     "cut in the first line's link"},
    {cut(two_lines, 8), "offset 1 (line 10): the file ends inside the line",
     "cut inside a constant"},
    {cut(two_lines, 12), "offset 1 (line 10): the file ends inside the line",
     "cut before the end-of-line byte"},
    {cut(two_lines, 14), "offset 13 (after line 10): the file ends inside a line's link",
     "cut in the next line's link", 1},
    {cut(two_lines, 16), "offset 13 (after line 10): the file ends inside a line's number",
     "cut in the next line's number", 1},
    {cut(two_lines, 19),
     "offset 13 (line 20): the file ends after this line, without the end-of-program marker",
     "cut before the end marker", 2},
    {with(cut(two_lines, 20), 19, 0x1A),
     "offset 13 (line 20): the file ends after this line, without the end-of-program marker",
     "a 1A where the end marker belongs", 2},
    {cut(two_lines, 20), "offset 19 (after line 20): the file ends inside a line's link",
     "cut in the end marker", 2},
    {without(two_lines, 17),
     "offset 13 (line 20): bad line link: 0x1280, where the link before it and the line's 5 bytes "
     "give 0x127F",
     "a byte lost in a line", 1},
    {with(two_lines, 14, 0x13),
     "offset 13 (line 20): bad line link: 0x1380, where the link before it and the line's 6 bytes "
     "give 0x1280",
     "a link changed", 1},
};

TEST(listing, damage_is_refused_with_its_place) {
  for (const damage_case& row : damage_cases) {
    SCOPED_TRACE(row.guards);
    try {
      // The result is dropped, since the call is expected to throw; reaching the next statement is
      // the failure, recorded without leaving the loop.
      msbin::basic::read_program(row.program);
      ADD_FAILURE() << "listed: " << row.what;
    } catch (const program_error& e) {
      EXPECT_EQ(std::string(e.what()), row.what);
      // The offset must name a byte that exists, even for the one-byte program, where 0 is the
      // sole choice.
      EXPECT_LT(e.offset(), row.program.size());
    }
  }
}

TEST(listing, damage_in_a_protected_program_has_the_same_place) {
  for (const damage_case& row : damage_cases) {
    SCOPED_TRACE(row.guards);
    // The damage is done first and the protection put on afterwards, so the reader has to undo it
    // before it can meet the fault. The expected text is unchanged, offset included, so places
    // count the same way in both forms.
    const bytes hidden = msbin::basic::protect(row.program);
    try {
      msbin::basic::read_program(hidden);
      ADD_FAILURE() << "listed: " << row.what;
    } catch (const program_error& e) {
      EXPECT_EQ(std::string(e.what()), row.what);
    }
  }
}

TEST(listing, damage_keeps_the_whole_lines_before_it) {
  // The undamaged program is the reference for the lines kept before a fault.
  const std::vector<program_line> all = msbin::basic::read_program(two_lines);
  for (const damage_case& row : damage_cases) {
    SCOPED_TRACE(row.guards);
    for (const bytes& program : {row.program, msbin::basic::protect(row.program)}) {
      // Unlike read_program, which throws, this call hands back the fault together with the lines
      // read before it.
      const msbin::basic::program_reading reading = msbin::basic::read_whole_lines(program);
      ASSERT_TRUE(reading.error);
      EXPECT_EQ(std::string(reading.error->what()), row.what);
      // Fatal, because the loop indexes reading.lines up to row.whole.
      ASSERT_EQ(reading.lines.size(), row.whole);
      for (std::size_t i = 0; i < row.whole; ++i) {
        EXPECT_EQ(reading.lines[i].number, all[i].number);
        EXPECT_EQ(reading.lines[i].text, all[i].text);
        EXPECT_EQ(reading.lines[i].offset, all[i].offset);
      }
    }
  }
}

// Cut at every byte, each fixture in both forms gives exactly the lines whose end-of-line byte
// the cut keeps, and a fault but where the end marker is whole.
TEST(listing, every_cut_of_every_fixture_keeps_the_lines_before_it) {
  for (const std::string name : msbin::testing::fixtures) {
    const bytes plain = read_fixture(name + ".BAS");
    const std::vector<program_line> all = msbin::basic::read_program(plain);
    ASSERT_FALSE(all.empty()) << name;
    // The size test keeps end() - 3 from reaching before the start. The ending itself is checked
    // because the last line's end is computed below as three bytes before the end of the file.
    ASSERT_EQ(plain.size() >= 3 ? bytes(plain.end() - 3, plain.end()) : bytes{},
              (bytes{0x00, 0x00, 0x1A}))
        << name;
    std::vector<std::size_t> ends;  // each line's end, just after its end-of-line byte
    // A line ends where the next one starts, so the offsets from the second line on are the ends
    // of the lines before them. The last line has no successor and ends at the end marker. For
    // two_lines above this would give 13 and 19.
    for (std::size_t i = 1; i < all.size(); ++i) ends.push_back(all[i].offset);
    ends.push_back(plain.size() - 3);
    for (const std::string form : {".BAS", ".PRO.BAS"}) {
      const bytes program = read_fixture(name + form);
      // The ends were measured on the plain save and are used for both forms, which requires equal
      // lengths.
      ASSERT_EQ(program.size(), plain.size());
      // Cuts start at one byte, since no bytes at all count as an empty text and not as a damaged
      // program. The whole file is not among them.
      for (std::size_t size = 1; size < program.size(); ++size) {
        SCOPED_TRACE(name + form + " cut to " + std::to_string(size));
        // The span views the first size bytes of program in place, so no copy is made for each
        // cut.
        const msbin::basic::program_reading reading =
            msbin::basic::read_whole_lines(std::span(program).first(size));
        // A protected program's last byte is SAVE's 0x1A, unencrypted, when it is 0x1A: a cut
        // that ends in an encrypted byte 0x1A loses that byte.
        const bool last_unread = form == ".PRO.BAS" && program[size - 1] == 0x1A;
        const std::size_t kept = size - (last_unread ? 1 : 0);
        // Counts the ends that the cut reaches. With ends 13 and 19, 18 bytes kept give one line,
        // as the 00 of the second is at offset 18; 19 bytes kept give two.
        std::size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= kept) ++whole;
        // The one cut without a fault is the one that loses nothing but the final 1A, where kept +
        // 1 equals the file size and both zeros of the end marker are there.
        EXPECT_EQ(reading.error.has_value(), kept + 1 < program.size());
        ASSERT_EQ(reading.lines.size(), whole);
        for (std::size_t i = 0; i < whole; ++i) EXPECT_EQ(reading.lines[i].text, all[i].text);
        if (reading.error) {
          EXPECT_LT(reading.error->offset(), size);
        }
      }
    }
  }
}

TEST(listing, no_bytes_at_all) {
  EXPECT_TRUE(msbin::basic::read_program(bytes{}).empty());  // an empty text
  // The tokenised reader has no such allowance: without a header byte it throws.
  EXPECT_THROW(msbin::basic::list_tokenised(bytes{}), program_error);
}

TEST(listing, error_parts) {
  try {
    // Fourteen bytes end with the low byte of the second link, at offset 13. That line's number
    // was not reached, so line() gives the 10 of the line before and after_line() says so.
    msbin::basic::read_program(cut(two_lines, 14));
    FAIL();
  } catch (const program_error& e) {
    EXPECT_EQ(e.offset(), 13u);
    EXPECT_EQ(e.line(), 10u);
    EXPECT_TRUE(e.after_line());
    // message() is the bare reason; what() has the place in front of it, as the damage table
    // shows.
    EXPECT_EQ(e.message(), "the file ends inside a line's link");
  }
}

// A plain-text program and the lines it splits into.
struct text_case {
  std::string text;
  // A line without a usable number has nullopt and keeps its text whole, indentation included.
  std::vector<std::pair<std::optional<std::uint32_t>, std::string>> lines;
  const char* guards;
};

// The largest number taken is 65535; 65536 stays in the text as it was typed. The space after a
// number is optional, so "10PRINT" gives PRINT, while "0  X" keeps both its spaces. The row with
// 1A is split into two literals so that the 20 after it is not read as part of the escape.
const text_case text_cases[] = {
    {"10 PRINT\r\n20 END\r\n\x1A", {{10, "PRINT"}, {20, "END"}}, "as SAVE \"X\",A writes it"},
    {"10 PRINT\n20 END", {{10, "PRINT"}, {20, "END"}}, "LF, and no line end at the end"},
    {"10 A\r20 B\r", {{10, "A"}, {20, "B"}}, "CR alone"},
    {"10 A\x1A"
     "20 B\r\n",
     {{10, "A"}},
     "1A ends the text"},
    {"TYPE R\n  A AS INTEGER\n",
     {{std::nullopt, "TYPE R"}, {std::nullopt, "  A AS INTEGER"}},
     "no line numbers"},
    {"10PRINT\n0  X\n65535 A\n65536 B\n123456 C\n",
     {{10, "PRINT"},
      {0, "  X"},
      {65535, "A"},
      {std::nullopt, "65536 B"},
      {std::nullopt, "123456 C"}},
     "the number and one space, kept by line 0; a number too large for a line is text"},
    {"10 A\n\n20 B\n", {{10, "A"}, {std::nullopt, ""}, {20, "B"}}, "an empty line"},
    {"", {}, "empty"},
};

TEST(listing, plain_text_splits_into_lines) {
  for (const text_case& row : text_cases) {
    SCOPED_TRACE(row.guards);
    const bytes program = text_bytes(row.text);
    // The form is checked apart from the lines, so a wrong guess at the format shows up as such.
    // The empty program counts as text too.
    EXPECT_EQ(msbin::basic::form_of(program), msbin::basic::program_form::text);
    const std::vector<program_line> lines = msbin::basic::read_program(program);
    ASSERT_EQ(lines.size(), row.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].number, row.lines[i].first);
      EXPECT_EQ(lines[i].text, row.lines[i].second);
    }
  }
}

TEST(listing, a_fixture_listing_read_back_as_text_gives_the_same_lines) {
  for (const std::string name : {"EDGES", "CP437", "COMMENTS"}) {
    SCOPED_TRACE(name);
    const std::vector<program_line> listed =
        msbin::basic::read_program(read_fixture(name + ".BAS"));
    // The same name goes through the tokenised reader as .BAS and through the text reader as .txt,
    // and the two must agree on numbers and texts.
    const std::vector<program_line> split = msbin::basic::read_program(read_fixture(name + ".txt"));
    ASSERT_EQ(split.size(), listed.size());
    for (std::size_t i = 0; i < split.size(); ++i) {
      EXPECT_EQ(split[i].number, listed[i].number);
      // Line 0 keeps its typed space apart from the separator; the text reader cannot tell.
      if (listed[i].number != 0u) {
        EXPECT_EQ(split[i].text, listed[i].text);
      }
    }
  }
}

}  // namespace
