// plan_views: which of a program's views are a data file's, and the records each is used for.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "msbin/basic/listing.hpp"
#include "msbin/basic/program_layout.hpp"
#include "msbin/migrate.hpp"

namespace msbin {
namespace {

using namespace std::string_literals;

// Lets a test give its program as plain listing text: split_text turns the bytes into what
// find_layouts searches for OPEN, FIELD and GET views. The span only points into the text and
// copies nothing here.
basic::program_layouts layouts_of(std::string_view text) {
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(text.data()),
                                             text.size());
  return basic::find_layouts(basic::split_text(bytes));
}

// Each use as "ROLE FIRST-LAST SUFFIX LAYOUT", one a line.
std::string summary(const view_plan& plan) {
  std::string out;
  for (const view_use& u : plan.uses) {
    // Any role other than data or own_records prints as "unused".
    out += u.role == view_role::data ? "data" : u.role == view_role::own_records ? "own" : "unused";
    out += ' ';
    out += std::to_string(u.first_record);
    out += '-';
    // A use with no last record is open-ended and leaves nothing after the hyphen, as in "2-".
    if (u.last_record) out += std::to_string(*u.last_record);
    out += ' ';
    // An empty suffix still gets its surrounding spaces, so an expected line such as "data 2-
    // nm:s20" needs two of them. A plan with no uses gives an empty string.
    out += u.output_suffix;
    out += ' ';
    out += u.view.layout;
    out += '\n';
  }
  return out;
}

// Both FIELD statements fill the 32-byte record: 2+30 for the header and 20+4+4+4 for the data.
// How the program uses a field settles its type: CVI makes CN$ i2, CVS makes AV$ mbf4, and RSET
// makes CL$ the right-justified s4r. XX$ is never converted and stays s4.
const char* const grades =
    "10 OPEN \"R\",#1,\"B:\\DATA\\Grades.Dat\",32\n"
    "20 FIELD #1, 2 AS CN$, 30 AS TI$\n"
    "30 GET #1,1:N=CVI(CN$)\n"
    "40 FIELD #1, 20 AS NM$, 4 AS CL$, 4 AS AV$, 4 AS XX$\n"
    "50 FOR I=2 TO N+1:GET #1,I:PRINT NM$;CL$;CVS(AV$):NEXT I\n"
    "60 RSET CL$=\"7B\":PUT #1,N+2\n";

// No file bytes are passed here, so each plan rests on the program alone. Where the fields stop
// short of the record length, the layout ends in filler: 2 bytes fielded out of 8 give "a:i2,x6".
TEST(plan_views, cases) {
  const struct {
    const char* guards;
    const char* program;
    const char* file;
    const char* expected;
  } cases[] = {
      {"a header record 1 gets an output of its own; the data view starts after it", grades,
       "GRADES.DAT", "data 2-  nm:s20,cl:s4r,av:mbf4,xx:s4\nown 1-1 header cn:i2,ti:s30\n"},
      {"the name matches in any case, the program's drive and directory dropped, and the "
       "data file's own directory too",
       grades, "old/grades.dat",
       "data 2-  nm:s20,cl:s4r,av:mbf4,xx:s4\nown 1-1 header cn:i2,ti:s30\n"},
      {"a file the program does not open has no plan", grades, "GRADES.BAK", ""},
      {"two header views at records 1 and 2 are named by their record",
       "10 OPEN \"R\",1,\"F\",8:FIELD 1,2 AS A$:GET 1,1:A=CVI(A$)\n"
       "20 FIELD 1,4 AS B$:GET 1,2:B=CVS(B$)\n"
       "30 FIELD 1,8 AS C$:FOR I=3 TO 9:GET 1,I:C=CVD(C$):NEXT\n",
       "F", "data 3-  c:mbf8\nown 1-1 record-1 a:i2,x6\nown 2-2 record-2 b:mbf4,x4\n"},
      {"a header view at record 2 alone leaves record 1 to no view: all records are data",
       "10 OPEN \"R\",1,\"F\",8:FIELD 1,2 AS A$:GET 1,2:A=CVI(A$)\n"
       "30 FIELD 1,8 AS C$:FOR I=3 TO 9:GET 1,I:C=CVD(C$):NEXT\n",
       "F", "data 1-  c:mbf8\nunused 1-  a:i2,x6\n"},
      {"a second view of records chosen as the program runs lies over the first, unused",
       "10 OPEN \"R\",1,\"F\",8:FIELD 1,8 AS C$:FOR I=1 TO 9:GET 1,I:C=CVD(C$):NEXT\n"
       "20 FIELD 1,4 AS D$,4 AS E$:GET 1:D=CVS(D$):E=CVS(E$)\n",
       "F", "data 1-  c:mbf8\nunused 1-  d:mbf4,e:mbf4\n"},
      {"a view with only fixed records and no data view: the first view reads every record",
       "10 OPEN \"R\",1,\"F\",8:FIELD 1,2 AS A$:GET 1,1:A=CVI(A$)\n", "F", "data 1-  a:i2,x6\n"},
      {"a view of another record length (another OPEN) is not used",
       "10 OPEN \"R\",1,\"F\",8:FIELD 1,8 AS C$:FOR I=1 TO 9:GET 1,I:C=CVD(C$):NEXT:CLOSE\n"
       "20 OPEN \"R\",1,\"F\",4:FIELD 1,4 AS D$:GET 1,1:D=CVS(D$)\n",
       "F", "data 1-  c:mbf8\nunused 1-  d:mbf4\n"},
  };
  for (const auto& c : cases) {
    // Adds the case's description to a failure message, since all cases share one assertion.
    SCOPED_TRACE(c.guards);
    EXPECT_EQ(summary(plan_views(layouts_of(c.program), c.file)), c.expected);
  }
}

// Copies by iterators, so zero bytes inside the string are kept.
std::vector<unsigned char> bytes_of(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// Twelve records of 12 bytes, an account number as text, a count and an MBF single.
std::string accounts() {
  std::string out;
  const char* const numbers[] = {"100.00", "200.00", "130.00", "131.00"};
  for (int i = 0; i < 12; ++i) {
    out += numbers[i % 4];
    // The count is a little-endian integer from 1 to 12, so its high byte, byte 8 of the record,
    // is always zero.
    out += std::string{static_cast<char>(i + 1), '\0'};
    // The explicit length 2 is needed because the literal starts with a zero byte and would
    // otherwise make an empty string. The last byte is the MBF exponent, 0x81 to 0x85, and the
    // byte before it stays below 0x80, which keeps the sign positive: i=0 gives 1.0 and i=1 gives
    // 2.5.
    out += std::string("\x00\x00", 2) + static_cast<char>(0x20 * (i % 3)) +
           static_cast<char>(0x81 + i % 5);
  }
  return out;
}

// A program of two views of the same records, the first of them an MBF double that the bytes
// do not hold: the bytes choose the second.
const char* const two_views =
    "10 OPEN \"R\",1,\"ACCT\",12:FIELD 1,8 AS B$,4 AS Z$:GET 1,I:B=CVD(B$)\n"
    "20 FIELD 1,6 AS K$,2 AS N$,4 AS A$:GET 1,I:PRINT K$;CVI(N$);CVS(A$)\n";

// Both views read record I, so neither has a fixed record and program order decides until bytes
// are given. The same layouts are planned twice to show that the bytes alone swap the roles.
TEST(plan_views, the_bytes_choose_the_view_that_fits_them) {
  const basic::program_layouts layouts = layouts_of(two_views);
  EXPECT_EQ(summary(plan_views(layouts, "ACCT")),
            "data 1-  b:mbf8,z:s4\nunused 1-  k:s6,n:i2,a:mbf4\n")
      << "without the bytes, the first view";
  const view_plan plan = plan_views(layouts, "ACCT", bytes_of(accounts()));
  EXPECT_EQ(summary(plan), "data 1-  k:s6,n:i2,a:mbf4\nunused 1-  b:mbf8,z:s4\n");
  EXPECT_TRUE(plan.data_fits);
  EXPECT_EQ(plan.misfit, "");
  EXPECT_EQ(describe_use(plan.uses[0]),
            "every record: k:s6,n:i2,a:mbf4 (lines 10, 20): the first view of records the "
            "program chooses as it runs that fits these bytes");
  EXPECT_EQ(describe_use(plan.uses[1]),
            "not used: b:mbf8,z:s4 (lines 10): lies over the records of the data view; does not "
            "fit these bytes: field b, bytes 1-8: no MBF doubles in any record");
}

TEST(plan_views, with_no_view_that_fits_the_first_is_used_and_said_not_to_fit) {
  // Twelve records of 12 bytes, the length the program opens the file with.
  const std::string text(12 * 12, 'A');
  const view_plan plan = plan_views(layouts_of(two_views), "ACCT", bytes_of(text));
  EXPECT_EQ(summary(plan), "data 1-  b:mbf8,z:s4\nunused 1-  k:s6,n:i2,a:mbf4\n");
  EXPECT_FALSE(plan.data_fits);
  // rfind from position 0 tests for a prefix, so the wording after the byte range is left open.
  EXPECT_EQ(plan.misfit.rfind("field b, bytes 1-8: ", 0), 0u) << plan.misfit;
}

// The data view is judged on its own records: a header record of text before MBF singles
// (and BASIC's -0 among them) leaves it fitting.
TEST(plan_views, the_data_view_is_judged_after_the_header_records) {
  // The s suffix keeps the zero byte, and ending the literal there stops the C of "Class" being
  // read as another hex digit. The header fills one record: 2+13+17 = 32 bytes.
  std::string data = "\x04\x00"s + "Class of 1986" + std::string(17, ' ');
  // As MBF singles these are 3.3, 1.5, -0 (a zero exponent with the sign bit set) and 4.5.
  const char* const averages[] = {"\x33\x33\x53\x82", "\x00\x00\x40\x81", "\x00\x00\x80\x00",
                                  "\x00\x00\x10\x83"};
  for (int i = 0; i < 8; ++i) {
    // Each record is 20+4+4+4 = 32 bytes, with the class right-justified as RSET leaves it. The
    // length 4 keeps the zero bytes of an average.
    data += std::string("Student") + static_cast<char>('A' + i) + std::string(12, ' ') + "  7B" +
            std::string(averages[i % 4], 4) + "    ";
  }
  const view_plan plan = plan_views(layouts_of(grades), "GRADES.DAT", bytes_of(data));
  EXPECT_TRUE(plan.data_fits) << plan.misfit;
  EXPECT_EQ(summary(plan), "data 2-  nm:s20,cl:s4r,av:mbf4,xx:s4\nown 1-1 header cn:i2,ti:s30\n");
}

TEST(describe_use, says_records_layout_lines_and_output) {
  const view_plan plan = plan_views(layouts_of(grades), "GRADES.DAT");
  // Stops the test here on a wrong count, as the lines below index both uses.
  ASSERT_EQ(plan.uses.size(), 2u);
  EXPECT_EQ(
      describe_use(plan.uses[0], "out.csv"),
      "records 2 on: nm:s20,cl:s4r,av:mbf4,xx:s4 (lines 10, 40, 50): the first view of records "
      "the program chooses as it runs; to out.csv");
  // With no output name given, the description ends without a "; to ..." part.
  EXPECT_EQ(describe_use(plan.uses[1]),
            "record 1: cn:i2,ti:s30 (lines 10, 20, 30): header records the program reads at "
            "fixed numbers");
}

}  // namespace
}  // namespace msbin
