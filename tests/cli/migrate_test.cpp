// mbf migrate over a folder of its own making: a tokenised grade book with a header record and
// an RSET field, a protected report program that opens the same file, an orphan file a guess
// can type, one it cannot, and a text file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

// REPORT.md of the folder below, whole.
const char* const expected_report = R"(# Migration report

| | files |
|---|---:|
| programs listed | 2 |
| programs that did not list whole | 0 |
| data files | 4 |
| matched to a program and dumped | 1 |
| guessed (strong) and dumped | 1 |
| weak guesses, not dumped | 1 |
| left alone | 1 |
| plain text, not looked at | 1 |

# Programs

- GRADES.BAS (tokenised): listed to GRADES.BAS.txt; 2 record views
- REPORT.BAS (protected): listed to REPORT.BAS.txt; 1 record view

# Data files dumped

## DATA/GRADES.DAT

- size: 192 bytes
- records: 6 of 32 bytes
- layout: `nm:s20,cl:s4r,av:mbf4,xx:s4`, from GRADES.BAS (lines 10, 40, 50, 60)
- records 2 on: nm:s20,cl:s4r,av:mbf4,xx:s4 (lines 10, 40, 50, 60): the first view of records the program chooses as it runs; to DATA/GRADES.DAT.csv
- record 1: cn:i2,ti:s30 (lines 10, 20, 30): header records the program reads at fixed numbers; to DATA/GRADES.DAT-header.csv
- also opened by REPORT.BAS: `n:s20,r:s12` (another layout)
- 1 value is the largest MBF magnitude, which BASIC stores for a result too large (bytes FF FF 7F FF, 1.701412E+38)
- 1 value is -0 (BASIC's -0)
- 1 record is all zero bytes

## PRICES.DAT

- size: 560 bytes
- records: 40 of 14 bytes
- layout: `f1:s8,f2:i2,f3:mbf4`, guessed (strong): record length 14: 40 records, none left over
- to PRICES.DAT.csv

# Weak guesses, not dumped

## FEW.DAT

- size: 70 bytes
- records: 5 of 14 bytes
- layout: `f1:s8,f2:i2,f3:mbf4`, guessed (weak): record length 14: 5 records, none left over; weak: the record length stands out only faintly
- not dumped: the guess is weak; its evidence:

```
f1:s8,f2:i2,f3:mbf4
#   weak, record length 14: 5 records, none left over; weak: the record length stands out only faintly
#     f1 s8, bytes 1-8: 100% text
#     f2 i2, bytes 9-10: integers from 0 to 148
#     f3 mbf4, bytes 11-14: MBF singles from 0.25 to 52.25 in 5 of 5 records
```

# Left alone

- NOISE.BIN (32 bytes): no record length stands out from chance

# Plain text, not looked at

- README.TXT (20 bytes)

)";

// Builds the folder disk anew for each test, partly with mbf's own tokenise and load. The data
// files cover the outcomes migrate reports: GRADES.DAT is opened by a program, PRICES.DAT is
// guessed, FEW.DAT only weakly, and NOISE.BIN is left alone. Sources and outputs stay beside disk,
// not in it. If an ASSERT fails in SetUp, GoogleTest does not run the test body.
class migrate : public mbf_test {
 protected:
  void SetUp() override {
    put("GRADES.TXT",
        "10 OPEN \"R\",#1,\"b:\\grades.dat\",32\r\n"
        "20 FIELD #1, 2 AS CN$, 30 AS TI$\r\n"
        "30 GET #1,1:N=CVI(CN$)\r\n"
        "40 FIELD #1, 20 AS NM$, 4 AS CL$, 4 AS AV$, 4 AS XX$\r\n"
        "50 FOR I=2 TO N+1:GET #1,I:PRINT NM$;CL$;CVS(AV$):NEXT I\r\n"
        "60 RSET CL$=\"7B\":LSET AV$=MKS$(3.3):PUT #1,N+2\r\n");
    // The same file under another FIELD, 20 + 12 bytes, and a GET without a record number: the
    // report names this view, but the tables follow GRADES.BAS.
    put("REPORT.TXT",
        "10 OPEN \"A:GRADES.DAT\" FOR RANDOM AS #2 LEN=32\r\n"
        "20 FIELD #2, 20 AS N$, 12 AS R$:GET #2:PRINT N$\r\n");
    fs::create_directories(dir_ / "disk" / "DATA");
    ASSERT_EQ(mbf({"tokenise", "GRADES.TXT", "-o", "disk/GRADES.BAS"}).exit, 0);
    ASSERT_EQ(mbf({"tokenise", "--protect", "REPORT.TXT", "-o", "disk/REPORT.BAS"}).exit, 0);
    // The largest MBF single. It has no zero byte, so a plain literal will do; the next one needs
    // the s suffix to keep its NULs.
    const std::string overflow = "\xFF\xFF\x7F\xFF";
    const std::string negative_zero = "\x00\x00\x80\x00"s;
    put("disk/DATA/GRADES.DAT", "\x04\x00"s + "Class of 1986" + std::string(17, ' ') +
                                    student("Ren\x82", "7B", "\x33\x33\x53\x82") +
                                    student("Anne", "12A", "\x00\x00\x40\x81"s) +
                                    student("Paul", "9C", overflow) + std::string(32, '\0') +
                                    student("Lea", "9C", negative_zero));
    std::string prices = "name,qty,price\n";
    const char* const names[] = {"BOLT", "NUT", "SCREW", "WASHER"};
    // The remainders vary the values yet give the same file at each run. The longest names, such
    // as WASHER39, just fill name:s8, and a price ending in .25 is exact in MBF.
    for (int i = 0; i < 40; ++i) {
      prices += names[i % 4] + std::to_string(i) + "," + std::to_string(i * 37 % 500) + "," +
                std::to_string(i * 13 % 97) + ".25\n";
    }
    put("prices.csv", prices);
    ASSERT_EQ(mbf({"load", "--layout", "name:s8,qty:i2,price:mbf4", "prices.csv", "-o",
                   "disk/PRICES.DAT"})
                  .exit,
              0);
    // Five records are too few for a strong guess: a weak one, listed with its evidence.
    put("few.csv",
        "name,qty,price\nBOLT0,0,0.25\nNUT1,37,13.25\nSCREW2,74,26.25\nWASHER3,111,39.25\n"
        "BOLT4,148,52.25\n");
    ASSERT_EQ(
        mbf({"load", "--layout", "name:s8,qty:i2,price:mbf4", "few.csv", "-o", "disk/FEW.DAT"})
            .exit,
        0);
    // 30 + 2 bytes make the 32 the report states. The text file below ends in 1A, the DOS
    // end-of-file mark, and must still count as plain text.
    put("disk/NOISE.BIN", std::string(30, 'Z') + "\x01\x02");
    put("disk/README.TXT", "Grade book, 1986.\r\n\x1A");
    before_ = snapshot("disk");
  }

  static std::string student(const std::string& name, const std::string& class_name,
                             const std::string& average) {
    return name + std::string(20 - name.size(), ' ') + std::string(4 - class_name.size(), ' ') +
           class_name + average + "    ";
  }

  // Every file under folder, by its path there, with its bytes.
  std::map<std::string, std::string> snapshot(const std::string& folder) const {
    // The map sorts by path, so snapshots compare equal whatever order the directory gives its
    // entries. Folders themselves are not recorded.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / folder)) {
      if (e.is_regular_file()) {
        files[fs::relative(e.path(), dir_ / folder).generic_string()] =
            get(fs::relative(e.path(), dir_).string());
      }
    }
    return files;
  }

  // The bytes of disk as SetUp left them; tests compare a new snapshot with it to show that
  // migrate changed nothing there.
  std::map<std::string, std::string> before_;
};

TEST_F(migrate, the_whole_output) {
  const outcome o = mbf({"migrate", "disk", "-o", "out"});
  EXPECT_EQ(o.exit, 0) << o.err;
  EXPECT_EQ(o.err,
            "mbf: disk: 2 programs listed; 4 data files: 1 matched to programs, 1 guessed, 1 "
            "weak guess, 1 left alone; 1 plain text file; report in out/REPORT.md\n");
  const std::map<std::string, std::string> out = snapshot("out");
  std::string names;
  // Paths come in byte order: '-' sorts before '.', which puts the header table first, and
  // capitals before small letters, which puts REPORT.md before report.json.
  for (const auto& [name, bytes] : out) names += name + "\n";
  EXPECT_EQ(names,
            "DATA/GRADES.DAT-header.csv\nDATA/GRADES.DAT.csv\nGRADES.BAS.txt\nPRICES.DAT.csv\n"
            "REPORT.BAS.txt\nREPORT.md\nreport.json\n");
  EXPECT_EQ(out.at("GRADES.BAS.txt"), mbf({"list", "disk/GRADES.BAS"}).out);
  EXPECT_EQ(out.at("REPORT.BAS.txt"), mbf({"list", "disk/REPORT.BAS"}).out);
  EXPECT_EQ(out.at("DATA/GRADES.DAT-header.csv"), "cn,ti\n4,Class of 1986\n");
  EXPECT_EQ(out.at("DATA/GRADES.DAT.csv"),
            // The record never written dumps as it is, NUL bytes and all; the report names it.
            "nm,cl,av,xx\nRené,  7B,3.3,\nAnne, 12A,1.5,\nPaul,  9C,1.7014117e+38,\n" +
                std::string(20, '\0') + "," + std::string(4, '\0') + ",0," + std::string(4, '\0') +
                "\nLea,  9C,-0,\n");
  EXPECT_EQ(out.at("PRICES.DAT.csv"),
            mbf({"dump", "--layout", "f1:s8,f2:i2,f3:mbf4", "disk/PRICES.DAT"}).out);
  EXPECT_EQ(out.at("REPORT.md"), expected_report);
  const nlohmann::json report = nlohmann::json::parse(out.at("report.json"));
  EXPECT_EQ(report["summary"].dump(),
            "{\"data_files\":4,\"guessed_and_dumped\":1,\"left_alone\":1,\"matched_to_programs\":"
            "1,\"programs\":2,\"programs_not_listed\":0,\"skipped\":0,\"text_files\":1,"
            "\"weak_guesses\":1}");
  // Entry 0 is DATA/GRADES.DAT. Its three counts of 1 are Lea's -0, Paul's largest value and the
  // record of zeros.
  EXPECT_EQ(report["data_files"][0]["findings"].dump(),
            "{\"bytes_in_no_field\":\"\",\"hidden_bytes_held\":[],\"negative_zeros\":1,"
            "\"overflow_values\":1,"
            "\"records_with_bytes_in_no_field\":0,\"stray_bit_zeros\":0,"
            "\"text_not_in_code_page\":0,\"text_with_control_bytes\":0,\"trailing_bytes\":0,"
            "\"unwritten_records\":1}");
  EXPECT_EQ(snapshot("disk"), before_);
}

TEST_F(migrate, a_second_run_writes_the_same_bytes) {
  ASSERT_EQ(mbf({"migrate", "disk", "-o", "out"}).exit, 0);
  const std::map<std::string, std::string> first = snapshot("out");
  // This run writes over the first one's files, and the next goes to a new folder. Neither the
  // number of jobs nor the output folder's name may show in the bytes, the reports included.
  ASSERT_EQ(mbf({"migrate", "--jobs", "3", "disk", "-o", "out"}).exit, 0);
  EXPECT_EQ(snapshot("out"), first);
  ASSERT_EQ(mbf({"migrate", "--jobs", "1", "disk", "-o", "again"}).exit, 0);
  EXPECT_EQ(snapshot("again"), first);
  EXPECT_EQ(snapshot("disk"), before_);
}

TEST_F(migrate, refuses_to_write_inside_the_folder) {
  // A new folder inside disk, disk itself, and a path deeper down: none may be accepted, and the
  // input must be untouched after each refusal.
  for (const char* output : {"disk/out", "disk", "disk/DATA/x"}) {
    SCOPED_TRACE(output);
    const outcome o = mbf({"migrate", "disk", "-o", output});
    EXPECT_EQ(o.exit, 1);
    EXPECT_EQ(o.err, "mbf: -o: "s + output +
                         " lies inside disk, which migrate leaves as it is; write the outputs "
                         "elsewhere\n");
    EXPECT_EQ(snapshot("disk"), before_);
  }
}

TEST_F(migrate, trim_and_format_reach_the_tables) {
  ASSERT_EQ(mbf({"migrate", "--trim", "--format", "jsonl", "disk", "-o", "out"}).exit, 0);
  EXPECT_EQ(get("out/DATA/GRADES.DAT-header.jsonl"), "{\"cn\":4,\"ti\":\"Class of 1986\"}\n");
  // Without --trim the class keeps the spaces RSET put before it, as "  7B" in the CSV test; here
  // they are gone.
  EXPECT_EQ(lines_of(get("out/DATA/GRADES.DAT.jsonl")).front(),
            "{\"nm\":\"René\",\"cl\":\"7B\",\"av\":3.3,\"xx\":\"\"}");
}

// Each table option reaches migrate's tables as it reaches dump's: the data file migrated and
// dumped with the program's views, with the same option, gives the same bytes, and the option
// changes them.
TEST_F(migrate, table_options_as_dump_has_them) {
  // A name with a control byte in it (--glyphs) and a number that --fixed writes otherwise.
  put("disk/DATA/GRADES.DAT",
      get("disk/DATA/GRADES.DAT") + student("Max\x01", "9C", "\x00\x1B\x37\x97"s));
  // The record added above makes seven. Its 00 1B 37 97 is 6000000: the mantissa B71B00 hex is
  // 12000000, and 2^(151-128) over 2^24 halves it. From here on disk differs from before_.
  const struct {
    strings options;
    std::string extension;
  } cases[] = {
      {{}, "csv"},
      {{"--format", "tsv"}, "tsv"},
      {{"--format", "jsonl"}, "jsonl"},
      {{"--encoding", "ISO-8859-1"}, "csv"},
      {{"--no-header"}, "csv"},
      {{"--record-numbers"}, "csv"},
      {{"--skip-empty"}, "csv"},
      {{"--glyphs"}, "csv"},
      {{"--fixed"}, "csv"},
      {{"--numbers", "basic"}, "csv"},
      {{"--trim"}, "csv"},
      {{"--bom"}, "csv"},
  };
  // Filled by the first row, which therefore has to stay the one without options.
  std::string plain;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    // Many rows write the same file names, so both folders are removed first; otherwise an earlier
    // row's table could pass for one this row failed to write.
    fs::remove_all(dir_ / "out");
    fs::remove_all(dir_ / "dumped");
    fs::create_directories(dir_ / "dumped");
    strings migrated{"migrate", "disk", "-o", "out"};
    migrated.insert(migrated.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(mbf(migrated).exit, 0);
    const std::string table = "GRADES.DAT." + c.extension;
    strings dump{"dump", "--program",      "disk/GRADES.BAS", "disk/DATA/GRADES.DAT",
                 "-o",   "dumped/" + table};
    dump.insert(dump.end(), c.options.begin(), c.options.end());
    const outcome dumped = mbf(dump);
    ASSERT_EQ(dumped.exit, 0) << dumped.err;
    const std::string header = "GRADES.DAT-header." + c.extension;
    EXPECT_EQ(get("out/DATA/" + table), get("dumped/" + table));
    EXPECT_EQ(get("out/DATA/" + header), get("dumped/" + header));
    // Joined, so that an option counts as having an effect even if it changes only one of the two
    // tables.
    const std::string both = get("out/DATA/" + header) + get("out/DATA/" + table);
    if (c.options.empty()) {
      plain = both;
    } else {
      EXPECT_NE(both, plain);
    }
  }
}

// A link to a file is migrated under its own name, wherever the file lies; what migrate does
// not read (a link to nothing, to a folder, a FIFO) the report names with why.
TEST_F(migrate, links_and_other_entries_are_migrated_or_named) {
  fs::create_directories(dir_ / "elsewhere");
  put("elsewhere/OUT.DAT", get("disk/PRICES.DAT"));
  fs::create_directories(dir_ / "disk" / "COPY");
  // A relative target is resolved from the folder holding the link, hence the ../ here and the
  // path built from dir_ for FAR.DAT.
  fs::create_symlink("../DATA/GRADES.DAT", dir_ / "disk" / "COPY" / "GRADES.DAT");
  fs::create_symlink((dir_ / "elsewhere" / "OUT.DAT").string(), dir_ / "disk" / "FAR.DAT");
  fs::create_symlink("NO-SUCH.DAT", dir_ / "disk" / "GONE.DAT");
  // Followed, this link would bring in GRADES.DAT once more under AGAIN; the list of paths at the
  // end rules that out.
  fs::create_directory_symlink("DATA", dir_ / "disk" / "AGAIN");
  // Opening a FIFO to read normally blocks until there is a writer, so a migrate that tried it
  // would hang here.
  ASSERT_EQ(mkfifo((dir_ / "disk" / "PIPE").c_str(), 0600), 0);
  const outcome o = mbf({"migrate", "disk", "-o", "out"});
  ASSERT_EQ(o.exit, 0) << o.err;
  EXPECT_NE(o.err.find("; 3 skipped;"), std::string::npos) << o.err;
  EXPECT_EQ(get("out/COPY/GRADES.DAT.csv"), get("out/DATA/GRADES.DAT.csv"));
  EXPECT_EQ(get("out/COPY/GRADES.DAT-header.csv"), get("out/DATA/GRADES.DAT-header.csv"));
  EXPECT_EQ(get("out/FAR.DAT.csv"), get("out/PRICES.DAT.csv"));
  const nlohmann::json report = nlohmann::json::parse(get("out/report.json"));
  EXPECT_EQ(report["skipped"].dump(),
            "[{\"path\":\"AGAIN\",\"reason\":\"a link to a folder, not followed\"},"
            "{\"path\":\"GONE.DAT\",\"reason\":\"a link to nothing\"},"
            "{\"path\":\"PIPE\",\"reason\":\"a FIFO, not read\"}]");
  std::string paths;
  for (const nlohmann::json& d : report["data_files"]) paths += d["path"].get<std::string>() + " ";
  EXPECT_EQ(paths, "COPY/GRADES.DAT DATA/GRADES.DAT FAR.DAT FEW.DAT NOISE.BIN PRICES.DAT ");
}

// The outputs go into place before the report does: a run that fails on one leaves no report,
// not even an earlier run's, to claim it.
TEST_F(migrate, a_failed_run_leaves_no_report) {
  // This run leaves a report for the failing one to remove. A plain file then takes the place of
  // the folder DATA, so no table can be written under it.
  ASSERT_EQ(mbf({"migrate", "disk", "-o", "out"}).exit, 0);
  fs::remove_all(dir_ / "out" / "DATA");
  put("out/DATA", "in the way");
  const outcome o = mbf({"migrate", "disk", "-o", "out"});
  EXPECT_EQ(o.exit, 1);
  EXPECT_NE(o.err.find("DATA: "), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(dir_ / "out" / "REPORT.md"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "report.json"));
}

// Outputs get the mode the umask gives a new file, as every other output of mbf does.
TEST_F(migrate, outputs_get_the_mode_the_umask_gives) {
  // 0666 without the bits of 027 is 0640, the permissions expected below. The mask belongs to the
  // whole process, so it is put back before the ASSERT, which could leave the test early.
  const mode_t mask = umask(027);
  const outcome o = mbf({"migrate", "disk", "-o", "out"});
  umask(mask);
  ASSERT_EQ(o.exit, 0) << o.err;
  for (const char* name : {"REPORT.md", "DATA/GRADES.DAT.csv", "GRADES.BAS.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::status(dir_ / "out" / name).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
}

}  // namespace
}  // namespace msbin::test
