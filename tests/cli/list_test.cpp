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

TEST_F(list, a_damaged_program_is_one_line_exit_1_and_no_output) {
  std::string program = read_file(fixtures / "HELLO.BAS");
  program.resize(60);  // inside line 30
  put("HELLO.BAS", program);
  put("old.txt", "kept\n");
  for (const char* output : {"new.txt", "old.txt", "-"}) {
    SCOPED_TRACE(output);
    const outcome listed = mbf({"list", "-o", output, "HELLO.BAS"});
    EXPECT_EQ(listed.exit, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "mbf: HELLO.BAS: offset 46 (line 30): the file ends inside the line\n");
  }
  EXPECT_FALSE(has("new.txt"));
  EXPECT_EQ(get("old.txt"), "kept\n");
  EXPECT_EQ(joined(names()), "HELLO.BAS old.txt");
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
