// mbf guess run on files written in a fresh directory: its whole output, its messages and its
// exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mbf_test.hpp"
#include "msbin/msbin.h"

namespace msbin::test {
namespace {

// Runs the mbf guess command on small files that the tests write, and pins what it prints, what it
// reports as errors and how it exits. Most inputs come from one generator of 12-byte price
// records, so the expected layout, byte ranges and value ranges follow from the record count. A
// test first puts its files into the fixture's directory, then runs mbf there and compares the
// outcome. The statuses separate three results: 0 for a layout that convinces or fits, 1 for none
// or for unusable input, 2 for options that are refused.
class guess : public mbf_test {};

// Price records: code:s6, volume:i2, close:mbf4 (12 bytes).
std::string prices(int records) {
  // The expected texts elsewhere follow from this formula: the last of 40 records (r = 39) holds
  // code "C1273 ", volume 117 and close 29.75. The volume stays within a signed 16-bit integer up
  // to r = 10922.
  std::string data;
  for (int r = 0; r < records; ++r) {
    char code[16];
    // The minus sign pads on the right, so 1000 gives "C1000 ", exactly the six bytes appended
    // next, without the terminating null.
    std::snprintf(code, sizeof code, "C%-5d", 1000 + r * 7);
    data.append(code, 6);
    // Low byte first, as i2 is stored. The high byte stays zero until r reaches 86.
    data += static_cast<char>(r * 3 & 0xFF);
    data += static_cast<char>(r * 3 >> 8);
    float close = 10.25f + static_cast<float>(r) * 0.5f;
    float mbf;
    // Afterwards mbf is a float only in name: it carries the bits of the MBF format, so it is
    // copied out as bytes and not used as a number.
    _fieeetomsbin(&close, &mbf);
    data += bytes_of(mbf);
  }
  return data;
}

TEST_F(guess, prints_the_best_layout_first_ready_for_dump) {
  put("prices.dat", prices(40));
  const outcome o = mbf({"guess", "--top", "1", "prices.dat"});
  EXPECT_EQ(o.exit, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "f1:s6,f2:i2,f3:mbf4\n"
            "#   strong, record length 12: 40 records, none left over\n"
            "#     f1 s6, bytes 1-6: 100% text\n"
            "#     f2 i2, bytes 7-8: integers from 0 to 117\n"
            "#     f3 mbf4, bytes 9-12: MBF singles from 10.25 to 29.75 in 40 of 40 records\n");

  // The first line alone is the layout; the evidence after it starts with # signs. Passing the
  // line to dump unchanged shows that guess writes what dump reads.
  const std::string layout = o.out.substr(0, o.out.find('\n'));
  const outcome dumped = mbf({"dump", "--layout", layout, "prices.dat"});
  // The whole output, alternatives and all, is a layout file of the best layout.
  put("guessed.layout", mbf({"guess", "prices.dat"}).out);
  // The @ makes dump read the layout from the file, where the # lines must be skipped for both
  // outputs to agree.
  EXPECT_EQ(mbf({"dump", "--layout", "@guessed.layout", "prices.dat"}).out, dumped.out);
  EXPECT_EQ(dumped.exit, 0) << dumped.err;
  // The inner search finds the end of the header and the outer one the end of the first row, so
  // just these two lines are compared.
  EXPECT_EQ(dumped.out.substr(0, dumped.out.find('\n', dumped.out.find('\n') + 1)),
            "f1,f2,f3\nC1000,0,10.25");
}

TEST_F(guess, jsonl_gives_one_object_per_candidate) {
  // Four bytes precede 360 bytes of records. Without --skip 4 the fields would not start at byte 1
  // of a record.
  put("prices.dat", std::string("HEAD") + prices(30));
  const outcome o = mbf({"guess", "--format", "jsonl", "--skip", "4", "--top", "1", "prices.dat"});
  EXPECT_EQ(o.exit, 0) << o.err;
  // The comparison stops before the score, so a change in the scoring figures alone does not break
  // this test.
  EXPECT_EQ(o.out.substr(0, o.out.find(",\"score\"")),
            "{\"rank\":1,\"layout\":\"f1:s6,f2:i2,f3:mbf4\",\"record_length\":12,\"skip\":4,"
            "\"header\":0,\"header_holds\":\"\",\"records\":30,\"trailing\":0,"
            "\"confidence\":\"strong\"");
  EXPECT_NE(o.out.find(",\"fields\":[{\"name\":\"f1\",\"type\":\"s6\",\"offset\":0,\"size\":6,"
                       "\"evident\":true,\"evidence\":\"100% text\"},"),
            std::string::npos)
      << o.out;
}

// --check judges the layout a user brings, field by field: exit 0 when it fits, 1 when not.
TEST_F(guess, check_judges_a_layout_field_by_field) {
  put("prices.dat", prices(40));
  put("prices.layout", "code:s6\nqty:i2\nprice:mbf4\n");
  const outcome right = mbf({"guess", "--check", "@prices.layout", "prices.dat"});
  EXPECT_EQ(right.exit, 0) << right.err;
  EXPECT_EQ(right.err, "");
  EXPECT_EQ(right.out,
            "fits: 40 records\n"
            "#     code s6, bytes 1-6: 100% text\n"
            "#     qty i2, bytes 7-8: integers from 0 to 117\n"
            "#     price mbf4, bytes 9-12: MBF singles from 10.25 to 29.75 in 40 of 40 records\n");

  // These fields also add up to 12 bytes, so the size fits and the verdict rests on content. Bytes
  // 1-4 are text such as "C100", whose last byte, 0x30, read as an MBF exponent gives numbers near
  // 2^-81.
  const outcome wrong = mbf({"guess", "--check", "price:mbf4,code:s4,more:x4", "prices.dat"});
  EXPECT_EQ(wrong.exit, 1);
  EXPECT_EQ(wrong.out.substr(0, wrong.out.find('\n')),
            "does not fit: 40 records; field price, bytes 1-4: no MBF singles in any record");
  EXPECT_NE(wrong.out.find("#   ? more x4, bytes 9-12: bytes that vary, never shown\n"),
            std::string::npos)
      << wrong.out;
  // The reason appears twice: in the report on standard output and, after the file's name, on
  // standard error.
  EXPECT_EQ(wrong.err,
            "mbf: prices.dat: the layout does not fit: field price, bytes 1-4: no MBF singles in "
            "any record\n");

  const outcome json =
      mbf({"guess", "--check", "@prices.layout", "--format", "jsonl", "prices.dat"});
  EXPECT_EQ(json.exit, 0) << json.err;
  EXPECT_EQ(
      json.out.substr(0, json.out.find(",\"fields\"")),
      "{\"fits\":true,\"records\":40,\"trailing\":0,\"size_reason\":\"\",\"summary\":\"fits\"");

  EXPECT_EQ(mbf({"guess", "--check", "a:q9", "prices.dat"}).exit, 1);
  // s12 matches the record size and P.BAS was not written, yet a missing input elsewhere gives 1:
  // the 2 comes from combining --check with --program.
  EXPECT_EQ(mbf({"guess", "--check", "s12", "--program", "P.BAS", "prices.dat"}).exit, 2);
}

// With --program, the layouts a program gives its files are checked against the file: those
// that fit first, the one of the file's own name before the others.
TEST_F(guess, program_layouts_checked_against_the_file) {
  put("PRICES.DAT", prices(40));
  put("PRICES.BAS",
      "10 OPEN \"R\",#1,\"B:prices.dat\",12\r\n"
      "20 FIELD #1,6 AS C$,2 AS V$,4 AS P$\r\n"
      "30 V=CVI(V$):P=CVS(P$)\r\n"
      "40 OPEN \"R\",#2,\"NAMES.DAT\",10\r\n"
      "50 FIELD #2,2 AS K$,8 AS D$:X#=CVD(D$):K=CVI(K$)\r\n");
  const outcome o = mbf({"guess", "--program", "PRICES.BAS", "PRICES.DAT"});
  EXPECT_EQ(o.exit, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::vector<std::string> lines = lines_of(o.out);
  // Stops the test here on a wrong count, since the lines are indexed next.
  ASSERT_EQ(lines.size(), 4u) << o.out;
  EXPECT_EQ(lines[0], "c:s6,v:i2,p:mbf4");
  EXPECT_EQ(lines[1],
            "  fits: \"B:prices.dat\" of program line 10, the program's name for this file");
  EXPECT_EQ(lines[2], "k:i2,d:mbf8");
  EXPECT_TRUE(lines[3].starts_with("  does not fit: \"NAMES.DAT\" of program line 40; "))
      << lines[3];

  put("NAMES.BAS",
      "10 OPEN \"R\",#2,\"NAMES.DAT\",10\r\n20 FIELD #2,2 AS K$,8 AS D$\r\n"
      "30 X#=CVD(D$)\r\n");
  // The only layout on offer is one that does not fit, which is reported differently from a
  // program that has no layout at all.
  const outcome none = mbf({"guess", "--program", "NAMES.BAS", "PRICES.DAT"});
  EXPECT_EQ(none.exit, 1);
  EXPECT_EQ(none.err, "mbf: PRICES.DAT: none of the layouts of NAMES.BAS fits it\n");

  put("EMPTY.BAS", "10 PRINT 1\r\n");
  const outcome empty = mbf({"guess", "--program", "EMPTY.BAS", "PRICES.DAT"});
  EXPECT_EQ(empty.exit, 1);
  EXPECT_EQ(empty.err, "mbf: EMPTY.BAS: no random-access file with a layout found\n");
}

// A program of PCjr BASIC is read in the dialect asked for, as list and layout read it, and the
// lines whose tokens list differently are named.
TEST_F(guess, program_in_its_dialect) {
  put("PRICES.DAT", prices(40));
  put("JR.TXT",
      "10 OPEN \"R\",#1,\"PRICES.DAT\",12:FIELD #1,6 AS C$,2 AS V$,4 AS P$\r\n"
      "20 NOISE 1:V=CVI(V$):P=CVS(P$)\r\n");
  ASSERT_EQ(mbf({"tokenise", "--dialect", "pcjr", "JR.TXT", "-o", "JR.BAS"}).exit, 0);
  // No option and gw expect the same words, which pins GW-BASIC as the default.
  const struct {
    strings dialect;
    std::string said;
  } cases[] = {
      {{}, "listed as GW-BASIC lists them (--dialect pcjr lists NOISE and TERM)"},
      {{"--dialect", "gw"}, "listed as GW-BASIC lists them (--dialect pcjr lists NOISE and TERM)"},
      {{"--dialect", "pcjr"}, "listed as those list them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.dialect));
    strings args{"guess", "--program", "JR.BAS", "PRICES.DAT"};
    args.insert(args.end(), c.dialect.begin(), c.dialect.end());
    const outcome o = mbf(args);
    EXPECT_EQ(o.exit, 0) << o.err;
    // The layout found is the same in all three cases; only the message on standard error depends
    // on the dialect.
    EXPECT_EQ(o.out,
              "c:s6,v:i2,p:mbf4\n  fits: \"PRICES.DAT\" of program line 10, the program's name "
              "for this file\n");
    EXPECT_EQ(o.err,
              "mbf: JR.BAS: line 20 holds FE A4 or FE A6, NOISE and TERM of PCjr and Tandy 1000 "
              "BASIC; " +
                  c.said + "\n");
  }
  EXPECT_EQ(mbf({"guess", "--program", "JR.BAS", "--dialect", "tandy", "PRICES.DAT"}).exit, 2);
}

TEST_F(guess, a_weak_guess_is_printed_but_exits_1) {
  // Six records are 72 bytes: enough to find the right layout, too few for the confidence that
  // exit status 0 needs.
  put("few.dat", prices(6));
  const outcome o = mbf({"guess", "--top", "1", "few.dat"});
  EXPECT_EQ(o.exit, 1);
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "f1:s6,f2:i2,f3:mbf4");
  // Both searches must give the same position, so the "weak" line has to come directly after the
  // layout line.
  EXPECT_EQ(o.out.find("\n#   weak, record length 12: 6 records"), o.out.find('\n'));
  EXPECT_EQ(o.err, "mbf: few.dat: no layout is convincing; the best is only a weak guess\n");
}

TEST_F(guess, nothing_convincing_is_said_with_exit_status_1) {
  // The fixed seed makes the noise the same in every run, so a chance pattern cannot make the test
  // fail now and then.
  std::mt19937 random(5);
  std::string noise(3000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  put("noise.bin", noise);
  // Two records are 24 bytes, which is also less than the 30 that a later row skips.
  put("short.dat", prices(2));
  // A BSAVE image of 64 bytes of a text screen and GW-BASIC's 1A.
  std::string screen;
  for (int i = 0; i < 32; ++i) screen += "A\x07"s;
  // After FD come segment B800, offset 0 and length 0040, that is 64, each low byte first. The s
  // suffix keeps the zero bytes, where a plain literal would end at the first one.
  put("screen.pic", "\xFD\x00\xB8\x00\x00\x40\x00"s + screen + "\x1A");
  struct row {
    strings args;
    int exit;
    // Null where the wording is left open: then just the "mbf: " at the start is checked.
    const char* err;
  };
  const row rows[] = {
      {{"guess", "noise.bin"},
       1,
       "mbf: noise.bin: no layout is convincing: no record length stands out from chance\n"},
      {{"guess", "short.dat"},
       1,
       "mbf: short.dat: no layout is convincing: no record length stands out from chance\n"},
      {{"guess", "screen.pic"},
       1,
       "mbf: screen.pic: a BSAVE image (segment B800, offset 0000, length 64: screen memory), "
       "not a table\n"},
      {{"guess", "--format", "jsonl", "screen.pic"},
       1,
       "mbf: screen.pic: a BSAVE image (segment B800, offset 0000, length 64: screen memory), "
       "not a table\n"},
      {{"guess", "--skip", "30", "short.dat"},
       1,
       "mbf: short.dat: shorter than the 30 bytes to skip\n"},
      {{"guess", "missing.dat"}, 1, "mbf: missing.dat: No such file or directory\n"},
      {{"guess", "--format", "csv", "short.dat"}, 2, nullptr},
      {{"guess", "--top", "0", "short.dat"}, 2, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.args));
    const outcome o = mbf(r.args);
    EXPECT_EQ(o.exit, r.exit);
    // Standard output stays empty on all these failures, with jsonl as well, so a script reading
    // it gets no partial result.
    EXPECT_EQ(o.out, "");
    if (r.err != nullptr) {
      EXPECT_EQ(o.err, r.err);
    } else {
      EXPECT_EQ(o.err.rfind("mbf: ", 0), 0u) << o.err;
    }
  }
}

}  // namespace
}  // namespace msbin::test
