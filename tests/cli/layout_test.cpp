// mbf layout run on programs written in a fresh directory and on the BASIC fixtures: its whole
// output, its messages and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

const fs::path fixtures = MSBIN_BASIC_FIXTURES;

class layout : public mbf_test {};

TEST_F(layout, text_lines_and_notes) {
  put("STOCK.BAS",
      "10 OPEN \"R\",#1,\"STOCK.DAT\",32\r\n"
      "20 FIELD #1, 20 AS N$, 2 AS Q$, 4 AS P$\r\n"
      "30 Q=CVI(Q$):P=CVS(P$):PRINT N$\r\n"
      "40 INPUT L:OPEN \"\x8E"
      "BER\" AS 2 LEN=L:FIELD 2, 8 AS D$\r\n\x1A");
  const outcome o = mbf({"layout", "STOCK.BAS"});
  EXPECT_EQ(o.exit, 0) << o.err;
  EXPECT_EQ(o.out,
            "\"STOCK.DAT\"\tn:s20,q:i2,p:mbf4,x6\n\"\xC3\x84"
            "BER\"\td:s8\n");
  EXPECT_EQ(o.err,
            "mbf: STOCK.BAS: \"\xC3\x84"
            "BER\": line 40: the record length L could not be "
            "worked out\n");
}

TEST_F(layout, jsonl_objects) {
  put("p.bas", "10 OPEN \"A\" AS 1:FIELD 1, 8 AS D$:X=CVD(D$)\n");
  const outcome o = mbf({"layout", "--format", "jsonl", "p.bas"});
  EXPECT_EQ(o.exit, 0) << o.err;
  EXPECT_EQ(o.out,
            "{\"file\":\"\\\"A\\\"\",\"layout\":\"d:mbf8,x120\",\"lines\":[10],"
            "\"names\":[{\"name\":\"A\",\"place\":\"\"}],\"notes\":[],"
            "\"record_length\":128,\"records\":[]}\n");
  EXPECT_EQ(o.err, "");
}

// A header read at record 1 and data records after it: each view says which records it is.
TEST_F(layout, records_of_each_view) {
  put("h.bas",
      "10 OPEN \"R\",1,\"F.DAT\",32:FIELD 1,2 AS N$:GET 1,1:N=CVI(N$)\n"
      "20 FIELD 1,30 AS A$,2 AS B$:FOR I=1 TO N:GET 1,I+1:PRINT A$;CVI(B$):NEXT\n");
  const outcome text = mbf({"layout", "h.bas"});
  EXPECT_EQ(text.exit, 0) << text.err;
  EXPECT_EQ(text.out,
            "\"F.DAT\"\tn:i2,x28,b:i2\trecords 1\n\"F.DAT\"\ta:s30,b:i2\trecords from 2\n");
  const outcome json = mbf({"layout", "--format", "jsonl", "h.bas"});
  EXPECT_NE(json.out.find("\"records\":[\"1\"]}\n"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"records\":[\"from 2\"]}\n"), std::string::npos) << json.out;
}

// Records chosen by an expression with a byte of the code page in it: both outputs decode it.
TEST_F(layout, records_by_an_expression_in_the_code_page) {
  put("a.bas", "10 OPEN \"R\",1,\"F.DAT\",4:FIELD 1,4 AS A$:GET 1,ASC(\"\x8E\"):X=CVS(A$)\n");
  const outcome text = mbf({"layout", "a.bas"});
  EXPECT_EQ(text.exit, 0) << text.err;
  EXPECT_EQ(text.out, "\"F.DAT\"\ta:mbf4\trecords by ASC(\"\xC3\x84\")\n");
  const outcome json = mbf({"layout", "--format", "jsonl", "a.bas"});
  EXPECT_EQ(json.exit, 0) << json.err;
  EXPECT_NE(json.out.find("\"records\":[\"by ASC(\\\"\xC3\x84\\\")\"]"), std::string::npos)
      << json.out;
}

// Where a view's file could be one of several, the text says which names a data file is
// matched by, each once whatever drive or folder comes before it, after the records.
TEST_F(layout, names_where_the_file_could_be_several) {
  put("n.bas",
      "10 F$=\"prices.dat\":IF X THEN F$=\"STOCKS.DAT\"\n"
      "15 IF Y THEN F$=\"A:\\Prices.Dat\"\n"
      "20 OPEN F$ AS 1 LEN=4:FIELD 1,4 AS A$:GET 1,1:PRINT CVS(A$)\n"
      "30 G$=\"B:\\ONE.DAT\":IF X THEN G$=\"C:\\ONE.DAT\"\n"
      "40 OPEN G$ AS 2 LEN=2:FIELD 2,2 AS B$:PRINT CVI(B$)\n");
  const outcome text = mbf({"layout", "n.bas"});
  EXPECT_EQ(text.exit, 0) << text.err;
  EXPECT_EQ(text.out,
            "F$\ta:mbf4\trecords 1\tnames PRICES.DAT, STOCKS.DAT\n"
            "G$\tb:i2\n");
  const outcome json = mbf({"layout", "--format", "jsonl", "n.bas"});
  EXPECT_NE(json.out.find("\"names\":[{\"name\":\"PRICES.DAT\",\"place\":\"\"},"
                          "{\"name\":\"STOCKS.DAT\",\"place\":\"\"},"
                          "{\"name\":\"PRICES.DAT\",\"place\":\"A:\\\\\"}]"),
            std::string::npos)
      << json.out;
}

TEST_F(layout, include_found_beside_the_program_whatever_its_case) {
  fs::create_directories(dir_ / "src");
  put("src/REC.BI", "TYPE R\n A AS LONG\nEND TYPE\n");
  put("src/main.bas",
      "'$INCLUDE: 'rec.bi'\nDIM X AS R\nOPEN \"F\" FOR RANDOM AS 1 LEN = 4\nPUT 1, , X\n");
  const outcome o = mbf({"layout", "src/main.bas"});
  EXPECT_EQ(o.exit, 0) << o.err;
  EXPECT_EQ(o.out, "\"F\"\ta:i4\n");
}

// A program saved tokenised or protected gives the layouts of its listing.
TEST_F(layout, tokenised_and_protected_programs_as_their_listing) {
  const outcome listed = mbf({"layout", (fixtures / "INVENTRY.txt").string()});
  EXPECT_EQ(listed.exit, 0);
  EXPECT_NE(listed.out, "");
  for (const char* saved : {"INVENTRY.BAS", "INVENTRY.PRO.BAS"}) {
    SCOPED_TRACE(saved);
    const outcome o = mbf({"layout", (fixtures / saved).string()});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, listed.out);
  }
}

TEST_F(layout, refusals) {
  put("TOKEN.BAS", std::string("\xFF\x10\x12\x0A\x00", 5));
  put("PROT.BAS", std::string("\xFE\x01\x02", 3));
  put("NONE.BAS", "10 PRINT \"HELLO\"\n");
  struct refusal {
    strings args;
    int exit;
    std::string err;  // "" where the message is not checked
  } cases[] = {
      {{"TOKEN.BAS"}, 1, "mbf: TOKEN.BAS: offset 1 (line 10): the file ends inside the line\n"},
      {{"PROT.BAS"}, 1, "mbf: PROT.BAS: offset 1: the file ends inside a line's number\n"},
      {{"MISSING.BAS"}, 1, "mbf: MISSING.BAS: No such file or directory\n"},
      {{"NONE.BAS"}, 1, "mbf: NONE.BAS: no random-access file with a layout found\n"},
      {{"--format", "csv", "NONE.BAS"}, 2, ""},
      {{}, 2, "mbf: PROGRAM is required\n"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    strings args{"layout"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const outcome o = mbf(args);
    EXPECT_EQ(o.exit, c.exit);
    EXPECT_EQ(o.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(o.err, c.err);
    }
  }
}

}  // namespace
}  // namespace msbin::test
