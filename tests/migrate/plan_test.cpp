// plan_views: which of a program's views are a data file's, and the records each is used for.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "msbin/basic/listing.hpp"
#include "msbin/basic/program_layout.hpp"
#include "msbin/migrate.hpp"

namespace msbin {
namespace {

basic::program_layouts layouts_of(std::string_view text) {
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(text.data()),
                                             text.size());
  return basic::find_layouts(basic::split_text(bytes));
}

// Each use as "ROLE FIRST-LAST SUFFIX LAYOUT", one a line.
std::string summary(const view_plan& plan) {
  std::string out;
  for (const view_use& u : plan.uses) {
    out += u.role == view_role::data ? "data" : u.role == view_role::own_records ? "own" : "unused";
    out += ' ';
    out += std::to_string(u.first_record);
    out += '-';
    if (u.last_record) out += std::to_string(*u.last_record);
    out += ' ';
    out += u.output_suffix;
    out += ' ';
    out += u.view.layout;
    out += '\n';
  }
  return out;
}

const char* const grades =
    "10 OPEN \"R\",#1,\"B:\\DATA\\Grades.Dat\",32\n"
    "20 FIELD #1, 2 AS CN$, 30 AS TI$\n"
    "30 GET #1,1:N=CVI(CN$)\n"
    "40 FIELD #1, 20 AS NM$, 4 AS CL$, 4 AS AV$, 4 AS XX$\n"
    "50 FOR I=2 TO N+1:GET #1,I:PRINT NM$;CL$;CVS(AV$):NEXT I\n"
    "60 RSET CL$=\"7B\":PUT #1,N+2\n";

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
    SCOPED_TRACE(c.guards);
    EXPECT_EQ(summary(plan_views(layouts_of(c.program), c.file)), c.expected);
  }
}

TEST(describe_use, says_records_layout_lines_and_output) {
  const view_plan plan = plan_views(layouts_of(grades), "GRADES.DAT");
  ASSERT_EQ(plan.uses.size(), 2u);
  EXPECT_EQ(
      describe_use(plan.uses[0], "out.csv"),
      "records 2 on: nm:s20,cl:s4r,av:mbf4,xx:s4 (lines 10, 40, 50): the first view of records "
      "the program chooses as it runs; to out.csv");
  EXPECT_EQ(describe_use(plan.uses[1]),
            "record 1: cn:i2,ti:s30 (lines 10, 20, 30): header records the program reads at "
            "fixed numbers");
}

}  // namespace
}  // namespace msbin
