// mbf list run on the BASIC fixtures and on a damaged copy of one, each case in a fresh
// directory: whole output, message and exit status compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbf_test.hpp"
#include "msbin/code_page.hpp"

namespace msbin::test {
namespace {

const fs::path fixtures = MSBIN_BASIC_FIXTURES;

class list : public mbf_test {};

TEST_F(list, crlf_gives_the_interpreters_own_listing) {
  const std::string expected = read_file(fixtures / "RANDFILE.txt");
  const outcome to_file =
      mbf({"list", "--crlf", "-o", "RANDFILE.LST", (fixtures / "RANDFILE.BAS").string()});
  EXPECT_EQ(to_file.exit, 0);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(to_file.err, "");
  EXPECT_EQ(get("RANDFILE.LST"), expected);

  const outcome piped =
      mbf({"list", "--crlf", "-"}, stdin_setup((fixtures / "RANDFILE.PRO.BAS").string()));
  EXPECT_EQ(piped.exit, 0);
  EXPECT_EQ(piped.out, expected);
}

TEST_F(list, text_goes_out_as_utf8_with_lf) {
  // The interpreter's listing, converted: CP437 to UTF-8, CR LF to LF, no final 0x1A.
  std::string listing = read_file(fixtures / "CP437.txt");
  ASSERT_EQ(listing.back(), '\x1A');
  listing.pop_back();
  std::string expected;
  const code_page cp437("CP437");
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = listing.find("\r\n", at);
    cp437.decode(listing.substr(at, end - at), expected);
    expected += '\n';
    at = end + 2;
  }
  ASSERT_NE(expected.find("\u2554\u2550\u2557"), std::string::npos);  // box drawing

  const outcome listed = mbf({"list", (fixtures / "CP437.BAS").string()});
  EXPECT_EQ(listed.exit, 0);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.out, expected);

  const outcome latin = mbf({"list", "--encoding", "CP850", (fixtures / "HELLO.BAS").string()});
  EXPECT_EQ(latin.exit, 0);
  EXPECT_EQ(latin.out.substr(0, 10), "10 REM Hel");
}

TEST_F(list, plain_text_passes_through_unchanged) {
  const std::string text = read_file(fixtures / "source" / "CP437.ASC");
  put("CP437.ASC", text);
  for (const bool crlf : {false, true}) {
    strings args{"list", "CP437.ASC"};
    if (crlf) args.push_back("--crlf");
    const outcome listed = mbf(args);
    EXPECT_EQ(listed.exit, 0);
    EXPECT_EQ(listed.out, text);
  }
}

// A damaged program lists its whole lines, then fails with the place of the fault and how far
// it listed; a cut before any whole line writes nothing.
TEST_F(list, a_damaged_program_lists_its_whole_lines_then_fails) {
  std::string program = read_file(fixtures / "HELLO.BAS");
  program.resize(60);  // inside line 30
  put("HELLO.BAS", program);
  put("old.txt", "kept\n");
  for (const char* output : {"new.txt", "old.txt", "-"}) {
    SCOPED_TRACE(output);
    const outcome listed = mbf({"list", "-o", output, "HELLO.BAS"});
    EXPECT_EQ(listed.exit, 1);
    EXPECT_EQ(listed.err,
              "mbf: HELLO.BAS: offset 46 (line 30): the file ends inside the line; listed up to "
              "line 20\n");
    const std::string written = std::string(output) == "-" ? listed.out : get(output);
    EXPECT_EQ(written, "10 REM Hello world in the classic style\n20 CLS\n");
  }
  program.resize(10);  // inside line 10
  put("CUT.BAS", program);
  const outcome none = mbf({"list", "-o", "none.txt", "CUT.BAS"});
  EXPECT_EQ(none.exit, 1);
  EXPECT_EQ(none.err, "mbf: CUT.BAS: offset 1 (line 10): the file ends inside the line\n");
  EXPECT_FALSE(has("none.txt"));
}

// Cut at every byte, tokenised and protected, a program lists exactly the lines whose end it
// still holds, in both listings, and fails but where the cut leaves the end marker whole.
TEST_F(list, every_cut_lists_the_lines_before_it) {
  for (const char* name : {"HELLO.BAS", "HELLO.PRO.BAS"}) {
    const std::string whole = read_file(fixtures / name);
    const std::vector<std::string> lines = lines_of(mbf({"list", (fixtures / name).string()}).out);
    const std::string saved = read_file(fixtures / "HELLO.txt");
    // Where each line ends, from its link: the tokenised bytes after the FF start at 0x126E.
    const std::string plain = read_file(fixtures / "HELLO.BAS");
    std::vector<std::size_t> ends;
    for (std::size_t at = 1; plain[at] != 0 || plain[at + 1] != 0;) {
      const auto link = static_cast<std::size_t>(static_cast<unsigned char>(plain[at]) |
                                                 static_cast<unsigned char>(plain[at + 1]) << 8);
      at = link - 0x126E + 1;
      ends.push_back(at);
    }
    ASSERT_EQ(ends.size(), lines.size());
    ASSERT_EQ(whole.size(), ends.back() + 3);  // the end marker 00 00, then 1A
    for (std::size_t size = 1; size <= whole.size(); ++size) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(size));
      put("CUT.BAS", whole.substr(0, size));
      std::size_t held = 0;
      while (held < ends.size() && ends[held] <= size) ++held;
      std::string expected;
      for (std::size_t i = 0; i < held; ++i) expected += lines[i] + "\n";
      const outcome listed = mbf({"list", "CUT.BAS"});
      EXPECT_EQ(listed.out, expected);
      const bool intact = size + 1 >= whole.size();
      EXPECT_EQ(listed.exit, intact ? 0 : 1);
      if (!intact) {
        EXPECT_TRUE(listed.err.starts_with("mbf: CUT.BAS: offset ")) << listed.err;
        if (held > 0) {
          EXPECT_TRUE(listed.err.ends_with(
              "; listed up to line " + lines[held - 1].substr(0, lines[held - 1].find(' ')) + "\n"))
              << listed.err;
        }
      }
      if (held > 0 && size % 3 == 0) {  // the interpreter's own bytes of the same lines
        const outcome crlf = mbf({"list", "--crlf", "CUT.BAS"});
        EXPECT_TRUE(saved.starts_with(crlf.out.substr(0, crlf.out.size() - 1)));
      }
    }
  }
}

// Records whose first value starts FF, as -1 does: the bytes list as a line (49152 END), but the
// rest of the file comes after the end of that program; mbf list says so rather than list it.
TEST_F(list, data_that_starts_as_a_program_is_refused_clearly) {
  std::string records;
  for (int n = -1; n < 39; ++n) {
    const auto v = static_cast<unsigned>(n) & 0xFFFFu;
    records += {static_cast<char>(v & 0xFF),
                static_cast<char>(v >> 8),
                '\0',
                '\0',
                static_cast<char>(n < 0 ? 0x80 : 0x40),
                static_cast<char>(n == 0 ? 0x80 : 0x81)};
  }
  put("COUNTS.DAT", records);
  const outcome listed = mbf({"list", "COUNTS.DAT"});
  EXPECT_EQ(listed.exit, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err,
            "mbf: COUNTS.DAT: not a BASIC program, though its first byte (FF) is the mark of one: "
            "the program ends at offset 9, and 231 bytes of the file follow it\n");
}

// 10 SOUND:NOISE 1 / 20 TERM: a PCjr program. GW-BASIC lists FE A4 and FE A6 as the byte FE and
// SWAP or EDIT; --dialect pcjr as NOISE and TERM. Either way the lines are named on stderr.
TEST_F(list, dialect_of_pcjr_tokens) {
  const char bytes[] =
      "\xFF\x0E\x12\x0A\x00\xC4\x3A\xFE\xA4\x20\x12\x00"
      "\x15\x12\x14\x00\xFE\xA6\x00\x00\x00\x1A";
  put("JR.BAS", std::string(bytes, sizeof bytes - 1));
  const outcome gw = mbf({"list", "JR.BAS"});
  EXPECT_EQ(gw.exit, 0);
  EXPECT_EQ(gw.out, "10 SOUND:\u25A0SWAP 1\n20 \u25A0EDIT\n");
  EXPECT_EQ(gw.err,
            "mbf: JR.BAS: lines 10, 20 hold FE A4 or FE A6, NOISE and TERM of PCjr and Tandy 1000 "
            "BASIC; listed as GW-BASIC lists them (--dialect pcjr lists NOISE and TERM)\n");
  const outcome pcjr = mbf({"list", "--dialect", "pcjr", "JR.BAS"});
  EXPECT_EQ(pcjr.exit, 0);
  EXPECT_EQ(pcjr.out, "10 SOUND:NOISE 1\n20 TERM\n");
  EXPECT_NE(pcjr.err.find("listed as those list them"), std::string::npos);
  EXPECT_EQ(mbf({"list", "--dialect", "tandy", "JR.BAS"}).exit, 2);
}

TEST_F(list, command_line_faults) {
  const outcome missing = mbf({"list", "NOPE.BAS"});
  EXPECT_EQ(missing.exit, 1);
  EXPECT_EQ(missing.err, "mbf: NOPE.BAS: No such file or directory\n");
  const outcome encoding = mbf({"list", "--encoding", "NOPE", "-"});
  EXPECT_EQ(encoding.exit, 1);
  EXPECT_EQ(encoding.err, "mbf: encoding: unknown encoding \"NOPE\" (see iconv --list)\n");
  const outcome two = mbf({"list", "A.BAS", "B.BAS"});
  EXPECT_EQ(two.exit, 2);
  EXPECT_EQ(two.out, "");
}

}  // namespace
}  // namespace msbin::test
