// Which files are taken for programs: every saved program, in each form; data that starts with
// the mark of one, CSV and documents never.
#include "msbin/basic/recognise.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "msbin/basic/listing.hpp"
#include "program.hpp"

namespace {

using msbin::basic::is_program;
using msbin::basic::saved_program_fault;
using msbin::basic::text_program;
using msbin::testing::bytes;
using msbin::testing::read_fixture;
using msbin::testing::text_bytes;
using msbin::testing::tokenised;

std::string fault_of(const bytes& b) { return saved_program_fault(b).value_or(""); }

// Records of an integer and a single, the first holding -1 (FF FF) and -0.5: a data file that
// starts as a tokenised program does and even lists a line (49152 END).
bytes counts_file(int records) {
  bytes out;
  for (int n = -1; n < records - 1; ++n) {
    const auto v = static_cast<std::uint16_t>(n);
    out.insert(out.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
    out.insert(out.end(), {0x00, 0x00, static_cast<unsigned char>(n < 0 ? 0x80 : 0x40),
                           static_cast<unsigned char>(n == 0 ? 0x80 : 0x81)});
  }
  return out;
}

TEST(saved_program_fault, every_fixture_is_a_saved_program_in_both_forms) {
  for (const std::string name : msbin::testing::fixtures) {
    for (const char* form : {".BAS", ".PRO.BAS"}) {
      const bytes program = read_fixture(name + form);
      EXPECT_EQ(fault_of(program), "") << name << form;
      EXPECT_TRUE(is_program(program, "X.DAT")) << name << form;
    }
  }
}

TEST(saved_program_fault, what_a_saved_program_may_end_in) {
  const bytes hello = tokenised({{10, {0x91}}, {20, {0x81}}});  // 10 PRINT / 20 END
  bytes resaved = hello;
  resaved.insert(resaved.end(), 300, 0x1A);  // loaded and saved again, many times
  EXPECT_EQ(fault_of(resaved), "");
  bytes two_more = hello;  // a byte or two before the 0x1A, as some interpreters write
  two_more.insert(two_more.end() - 1, {0xFF, 0xFF});
  EXPECT_EQ(fault_of(two_more), "");
  bytes bare = hello;
  bare.pop_back();
  EXPECT_EQ(fault_of(bare), "");
  EXPECT_EQ(fault_of({0xFF, 0x1A}), "");  // an empty program
}

TEST(saved_program_fault, data_that_starts_with_the_mark) {
  const std::string mark = "not a BASIC program, though its first byte (FF) is the mark of one: ";
  EXPECT_EQ(fault_of(counts_file(40)),
            mark + "the program ends at offset 9, and 231 bytes of the file follow it");
  EXPECT_EQ(fault_of(bytes(14000, 0xFF)),
            mark + "offset 1 (line 65535): the file ends inside the line");
  EXPECT_EQ(fault_of(tokenised({{20, {0x91}}, {10, {0x81}}})),
            mark + "line 10 follows line 20: the line numbers do not ascend");
  // Links that wrap round the address space point at no line after this one.
  bytes wrapped = tokenised({{10, {0x91}}});
  wrapped[1] = 0x02;
  wrapped[2] = 0x00;
  EXPECT_EQ(fault_of(wrapped), mark + "the link of line 10, 0x0002, does not point past the line");
  bytes protected_data = counts_file(40);
  protected_data[0] = 0xFE;
  EXPECT_EQ(fault_of(protected_data).rfind("not a BASIC program, though its first byte (FE)", 0),
            0u);
  EXPECT_FALSE(is_program(counts_file(40), "COUNTS.DAT"));
  EXPECT_FALSE(is_program(bytes(14000, 0xFF), "FONT.BMP"));
}

struct text_case {
  const char* guards;
  const char* text;
  bool program;
};

const text_case text_cases[] = {
    {"SAVE \"X\",A: numbered statements, CR LF, a final 0x1A",
     "10 REM people\r\n20 OPEN \"R\",1,\"PEOPLE.DAT\",32\r\n30 FIELD 1,30 AS N$,2 AS A$\r\n"
     "40 GET 1,1:PRINT N$;CVI(A$)\r\n\x1a",
     true},
    {"typed in lower case, with ', ?, assignments and MID$ starting lines",
     "10 ' count\n20 n=0:a$(3)=\"x\"\n30 ? n\n40 mid$(a$(3),1)=\"y\"\n50 x# = 1\n", true},
    {"a line or two out of order among many, and blank lines",
     "10 CLS\n20 A=1\n\n30 B=2\n25 C=3\n40 PRINT A\n50 PRINT B\n60 PRINT C\n70 END\n80 STOP\n"
     "90 GOTO 10\n100 RETURN\n110 CLS\n120 CLS\n130 CLS\n140 CLS\n150 CLS\n160 CLS\n170 CLS\n"
     "180 CLS\n190 CLS\n",
     true},
    {"one line is too little to tell", "10 PRINT \"HELLO\"\n", false},
    {"CSV rows: a number then a comma", "n,p\n-1,-0.5\n0,0.5\n1,1.5\n2,2.5\n", false},
    {"CSV without a header, the first field ascending", "1,SMITH\n2,JONES\n3,BROWN\n", false},
    {"numbers apart by spaces or tabs", "10 20 30\n20 30 40\n30\t40\n", false},
    {"a numbered list in words", "1 The first thing\n2 Another thing\n3 Last of all\n", false},
    {"a numbered list whose words are keywords now and then",
     "1 If the disk is full\n2 Open the door\n3 The end\n4 Run home\n5 Some words\n", false},
    {"numbered statements among many lines of prose",
     "10 PRINT\nsome text here\nmore text here\n20 PRINT\n", false},
    {"line numbers that run down", "50 CLS\n40 CLS\n30 CLS\n20 CLS\n10 CLS\n", false},
    {"QuickBASIC: no line numbers", "DEFINT A-Z\nOPEN \"X\" FOR RANDOM AS 1 LEN=2\nCLOSE\n", false},
    {"a NUL byte: records, not text", "10 PRINT\n20 END\n\0\n", false},
};

TEST(text_program, by_content) {
  for (const text_case& c : text_cases) {
    SCOPED_TRACE(c.guards);
    const std::string text(c.text,
                           std::char_traits<char>::length(c.text) +
                               (std::string(c.guards).find("NUL") != std::string::npos ? 2 : 0));
    const bytes b = text_bytes(text);
    EXPECT_EQ(text_program(b), c.program);
    EXPECT_EQ(is_program(b, "DIR/FILE.ASC"), c.program);
    EXPECT_TRUE(is_program(b, "dir/file.bas"));  // a .BAS file is read as a program whatever
  }
  // Tokenised bytes are no text program, though they are a program.
  EXPECT_FALSE(text_program(read_fixture("HELLO.BAS")));
}

// The 64 KiB looked at end at a whole line: a long program is taken by its start.
TEST(text_program, long_programs_by_their_start) {
  std::string text;
  for (int n = 1; text.size() < 200000; ++n) text += std::to_string(n) + " PRINT \"LINE\"\r\n";
  EXPECT_TRUE(text_program(text_bytes(text)));
}

}  // namespace
