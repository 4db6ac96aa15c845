// dump --program and load --program: the layouts from a program's views of the file, header
// records to a file of their own, and the file back byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

class program_option : public mbf_test {
 protected:
  // A grade book: record 1 holds the count and a title, records 2 on a student each.
  void SetUp() override {
    put("GRADES.TXT",
        "10 OPEN \"R\",#1,\"b:\\grades.dat\",32\r\n"
        "20 FIELD #1, 2 AS CN$, 30 AS TI$\r\n"
        "30 GET #1,1:N=CVI(CN$)\r\n"
        "40 FIELD #1, 20 AS NM$, 4 AS CL$, 4 AS AV$, 4 AS XX$\r\n"
        "50 FOR I=2 TO N+1:GET #1,I:PRINT NM$;CL$;CVS(AV$):NEXT I\r\n"
        "60 RSET CL$=\"7B\":LSET AV$=MKS$(3.3):PUT #1,N+2\r\n");
    ASSERT_EQ(mbf({"tokenise", "GRADES.TXT", "-o", "GRADES.BAS"}).exit, 0);
    ASSERT_EQ(mbf({"tokenise", "--protect", "GRADES.TXT", "-o", "GRADESP.BAS"}).exit, 0);
    put("GRADES.DAT", header_record + student("Ren\x82", "7B", "\x33\x33\x53\x82") +
                          student("Anne", "12A", "\x00\x00\x40\x81"s));
  }
  static std::string student(const std::string& name, const std::string& class_name,
                             const std::string& average) {
    return name + std::string(20 - name.size(), ' ') + std::string(4 - class_name.size(), ' ') +
           class_name + average + "    ";
  }
  const std::string header_record = "\x02\x00"s + "Class of 1986" + std::string(17, ' ');
};

TEST_F(program_option, dump_header_and_data_records_each_with_its_view) {
  for (const char* program : {"GRADES.TXT", "GRADES.BAS", "GRADESP.BAS"}) {
    SCOPED_TRACE(program);
    const outcome o = mbf({"dump", "GRADES.DAT", "--program", program, "-o", "out.csv"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(get("out.csv"), "nm,cl,av,xx\nRené,  7B,3.3,\nAnne, 12A,1.5,\n");
    EXPECT_EQ(get("out-header.csv"), "cn,ti\n2,Class of 1986\n");
    EXPECT_EQ(o.err, "mbf: GRADES.DAT: "s + program +
                         ": records 2 on: nm:s20,cl:s4r,av:mbf4,xx:s4 (lines 10, 40, 50, 60): the "
                         "first view of records the program chooses as it runs; to out.csv\n"
                         "mbf: GRADES.DAT: " +
                         program +
                         ": record 1: cn:i2,ti:s30 (lines 10, 20, 30): header records the "
                         "program reads at fixed numbers; to out-header.csv\n");
  }
}

TEST_F(program_option, load_gives_the_file_back_byte_for_byte) {
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    const std::string out = "out."s + format;
    ASSERT_EQ(mbf({"dump", "GRADES.DAT", "--program", "GRADESP.BAS", "--format", format,
                   "--record-numbers", "-o", out})
                  .exit,
              0);
    // The program's name for the file, in a folder of its own: a name that differed only in
    // case would be the same file on Windows.
    fs::create_directories(dir_ / "back");
    const outcome o = mbf({"load", out, "--program", "GRADESP.BAS", "--format", format,
                           "--record-numbers", "-o", "back/GRADES.DAT"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(hex(get("back/GRADES.DAT")), hex(get("GRADES.DAT")));
  }
}

// RSET's padding comes off the class on dump --trim and goes back before it on load --trim.
TEST_F(program_option, trim_both_ways) {
  ASSERT_EQ(mbf({"dump", "GRADES.DAT", "--program", "GRADES.BAS", "--trim", "-o", "out.csv"}).exit,
            0);
  EXPECT_EQ(get("out.csv"), "nm,cl,av,xx\nRené,7B,3.3,\nAnne,12A,1.5,\n");
  fs::create_directories(dir_ / "back");
  const outcome o =
      mbf({"load", "out.csv", "--program", "GRADES.BAS", "--trim", "-o", "back/GRADES.DAT"});
  EXPECT_EQ(o.exit, 0) << o.err;
  EXPECT_EQ(hex(get("back/GRADES.DAT")), hex(get("GRADES.DAT")));
  // The same with a layout given by hand.
  put("in.csv", "c\n7B\n");
  ASSERT_EQ(mbf({"load", "--layout", "c:s4r", "--trim", "in.csv", "-o", "c.dat"}).exit, 0);
  EXPECT_EQ(get("c.dat"), "  7B");
  EXPECT_EQ(mbf({"dump", "--layout", "c:s4r", "--trim", "c.dat"}).out, "c\n7B\n");
  EXPECT_EQ(mbf({"dump", "--layout", "c:s4r", "c.dat"}).out, "c\n  7B\n");
}

// A program with one view of the file needs no -o: its rows go to standard output.
TEST_F(program_option, one_view_dumps_to_standard_output) {
  put("ONE.BAS",
      "10 OPEN \"R\",1,\"C:\\OLD\\GRADES.DAT\",32:FIELD 1,20 AS N$,12 AS R$:GET 1:PRINT N$\r\n");
  const outcome o = mbf({"dump", "GRADES.DAT", "--program", "ONE.BAS", "--records", "3-"});
  EXPECT_EQ(o.exit, 0) << o.err;
  // The class and the average's bytes as text, as this view has them.
  EXPECT_EQ(o.out, "n,r\nAnne, 12A"s + std::string(2, '\0') + "@\xC3\xBC\n");
  EXPECT_EQ(o.err,
            "mbf: GRADES.DAT: ONE.BAS: every record: n:s20,r:s12 (lines 10): the first view of "
            "records the program chooses as it runs\n");
}

// A program with two views of the same records, the first an MBF double the bytes do not
// hold: dump takes the one that fits and load, judging the file it replaces, the same one, so
// the file comes back whole; a layout that does not fit at all is said.
TEST_F(program_option, the_bytes_choose_the_view_and_a_misfit_is_said) {
  put("ACCT.BAS",
      "10 OPEN \"R\",1,\"ACCT\",12:FIELD 1,8 AS B$,4 AS Z$:GET 1,I:B=CVD(B$)\r\n"
      "20 FIELD 1,6 AS K$,2 AS N$,4 AS A$:GET 1,I:PRINT K$;CVI(N$);CVS(A$)\r\n");
  std::string accounts;
  for (int i = 0; i < 12; ++i) {
    accounts += std::to_string(100 + i) + ".00" + std::string{static_cast<char>(i + 1), '\0'} +
                std::string("\x00\x00", 2) + static_cast<char>(0x20 * (i % 3)) +
                static_cast<char>(0x81 + i % 5);
  }
  put("ACCT", accounts);
  const outcome dumped = mbf({"dump", "ACCT", "--program", "ACCT.BAS", "-o", "acct.csv"});
  EXPECT_EQ(dumped.exit, 0) << dumped.err;
  EXPECT_EQ(get("acct.csv").substr(0, get("acct.csv").find('\n', 7)), "k,n,a\n100.00,1,1");
  EXPECT_EQ(dumped.err.find(": the layout "), std::string::npos) << dumped.err;
  const outcome loaded = mbf({"load", "acct.csv", "--program", "ACCT.BAS", "-o", "ACCT"});
  EXPECT_EQ(loaded.exit, 0) << loaded.err;
  EXPECT_EQ(get("ACCT"), accounts);

  put("ACCT", std::string(12 * 12, 'A'));
  const outcome misfit = mbf({"dump", "ACCT", "--program", "ACCT.BAS", "-o", "acct.csv"});
  EXPECT_EQ(misfit.exit, 0) << misfit.err;
  EXPECT_EQ(misfit.err.rfind("mbf: ACCT: ACCT.BAS: the layout b:mbf8,z:s4 (lines 10) does not "
                             "fit these bytes: field b, bytes 1-8: ",
                             0),
            0u)
      << misfit.err;
}

TEST_F(program_option, refusals) {
  const struct {
    const char* guards;
    strings args;
    const char* err;
  } cases[] = {
      {"a file the program does not open is named with the files it does",
       {"dump", "GRADES.TXT", "--program", "GRADES.BAS"},
       "mbf: GRADES.BAS: no view with a layout names GRADES.TXT; its views name GRADES.DAT\n"},
      {"header records need a file of their own: standard output cannot hold both",
       {"dump", "GRADES.DAT", "--program", "GRADES.BAS"},
       "mbf: --program: the file's header records go to files of their own beside the output; "
       "name it with -o\n"},
      {"the views give the layouts; a --layout as well is a mistake",
       {"dump", "GRADES.DAT", "--program", "GRADES.BAS", "--layout", "a:i2", "-o", "o.csv"},
       "mbf: --program: the program's views give the layouts and the records; leave out "
       "--layout, --layout-by and --skip\n"},
      {"neither --layout nor --program", {"dump", "GRADES.DAT"}, "mbf: --layout is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    const outcome o = mbf(c.args);
    EXPECT_NE(o.exit, 0);
    EXPECT_EQ(o.err, c.err);
    EXPECT_FALSE(has("o.csv"));
  }
}

}  // namespace
}  // namespace msbin::test
