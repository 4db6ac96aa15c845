// migrate_folder on folders in memory: which program a data file is matched to, what is left
// alone, and that the outputs do not depend on the threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "msbin/layout.hpp"
#include "msbin/migration.hpp"
#include "msbin/record_file.hpp"

namespace msbin {
namespace {

// Copies each byte of text, zeros included. A plain literal with a zero in it would stop there
// before reaching this function, so such data is passed as a std::string built with an explicit
// length.
folder_file file(const std::string& path, const std::string& text) {
  return {path, std::vector<unsigned char>(text.begin(), text.end())};
}

const std::vector<folder_file> folder = {
    file("A/PROG.BAS", "10 OPEN \"R\",1,\"F.DAT\",4:FIELD 1,4 AS V$:GET 1,I:X=CVS(V$)\r\n"),
    file("A/F.DAT", std::string("\x00\x00\x40\x81\x00\x00\x00\x00", 8)),
    file("B/PROG2.BAS", "10 OPEN \"R\",1,\"f.dat\",2:FIELD 1,2 AS N$:GET 1:X=CVI(N$)\r\n"),
    file("B/F.DAT", std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8)),
    file("T.BAS", "10 OPEN \"R\",1,\"T.DAT\",4:FIELD 1,2 AS A$,2 AS E$:GET 1:PRINT A$\r\n"),
    file("T.DAT", "AB\r\nCD\r\n"),
    file("NOTES.TXT", "Grades of 1986.\r\n"),
};

TEST(migrate_folder, each_data_file_goes_to_the_program_that_opens_it) {
  const migration m = migrate_folder(folder, {});
  const nlohmann::json report =
      nlohmann::json::parse(std::find_if(m.outputs.begin(), m.outputs.end(), [](const auto& o) {
                              return o.path == "report.json";
                            })->bytes);
  // In the order of the report's data_files, as the loop pairs them by index.
  const struct {
    const char* guards;
    const char* path;
    const char* program;
    const char* layout;
    const char* status;
  } cases[] = {
      {"a program in the file's own directory comes first", "A/F.DAT", "A/PROG.BAS", "v:mbf4",
       "matched"},
      {"so it does for the other directory, whatever the case of the name", "B/F.DAT",
       "B/PROG2.BAS", "n:i2", "matched"},
      {"plain text that a program opens for random access is data, CR LF and all", "T.DAT", "T.BAS",
       "a:s2,e:s2", "matched"},
  };
  // Stops the test on a different count, so that the loop does not index past the array.
  ASSERT_EQ(report["data_files"].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].guards);
    const nlohmann::json& d = report["data_files"][i];
    EXPECT_EQ(d["path"], cases[i].path);
    EXPECT_EQ(d["source"]["program"], cases[i].program);
    EXPECT_EQ(d["layout"], cases[i].layout);
    EXPECT_EQ(d["status"], cases[i].status);
  }
  // B/PROG2.BAS opens "f.dat", which also names A/F.DAT when case is ignored. It loses to the
  // program in the file's own directory but is still reported.
  EXPECT_EQ(report["data_files"][0]["also_opened_by"].dump(), "[\"B/PROG2.BAS\"]");
  EXPECT_EQ(report["text_files"].dump(), "[\"NOTES.TXT\"]");
  EXPECT_EQ(m.summary.text_files, 1u);
  // Joins the paths in output order, so one comparison checks the set of outputs and their order:
  // tables and listings together by path, then the two reports.
  std::string names;
  for (const migrate_output& o : m.outputs) names += o.path + "\n";
  EXPECT_EQ(names,
            "A/F.DAT.csv\nA/PROG.BAS.txt\nB/F.DAT.csv\nB/PROG2.BAS.txt\nT.BAS.txt\nT.DAT.csv\n"
            "report.json\nREPORT.md\n");
}

// The path must be among the outputs, as the result of the search is used directly. The reference
// points into m and is good only while m lives.
const migrate_output& output(const migration& m, const std::string& path) {
  return *std::find_if(m.outputs.begin(), m.outputs.end(),
                       [&](const auto& o) { return o.path == path; });
}

// Programs are told by their content: a text program by its numbered statements whatever its
// name, a tokenised one by its structure and not by its first byte alone.
TEST(migrate_folder, programs_by_content_data_by_structure) {
  // Records of an integer and a single whose first, -1, starts FF FF: the mark of a program.
  std::string counts;
  // Forty records of 6 bytes. For n = -1 they start FF FF 00 00 80 81: the integer -1 and the
  // single -1.0. For n = 0 the single is 0.75 (40 80), and for the rest 1.5 (40 81).
  for (int n = -1; n < 39; ++n) {
    const auto v = static_cast<std::uint16_t>(n);
    counts += {static_cast<char>(v & 0xFF),
               static_cast<char>(v >> 8),
               '\0',
               '\0',
               static_cast<char>(n < 0 ? 0x80 : 0x40),
               static_cast<char>(n == 0 ? 0x80 : 0x81)};
  }
  // Lines of one length, text fields and CR LF: records, though every byte is text.
  std::string calls;
  for (int n = 0; n < 30; ++n) {
    std::string name = "Caller number " + std::to_string(n * 37 % 101);
    // Pads the name to 20 characters. With a seven-digit number and CR LF each line is 29 bytes,
    // and that constant length is what makes the text look like records.
    name.resize(20, ' ');
    calls += name + std::to_string(5550100 + n * 7) + "\r\n";
  }
  // PEOPLE.ASC must be found to be a program without a .BAS name, and README must not be, although
  // its lines start with numbers. COUNTS.DAT starts with the byte that marks a tokenised program,
  // yet its structure is not one.
  const migration m = migrate_folder(
      {file("P/PEOPLE.ASC",
            "10 OPEN \"R\",1,\"PEOPLE.DAT\",4:FIELD 1,2 AS A$,2 AS B$\r\n"
            "20 GET 1,1:PRINT CVI(A$);CVI(B$)\r\n\x1a"),
       file("P/PEOPLE.DAT", std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8)),
       file("P/COUNTS.DAT", counts), file("P/ROWS.CSV", "n,p\r\n1,1.5\r\n2,2.5\r\n3,3.5\r\n"),
       file("P/CALLS.DAT", calls), file("P/README", "10 apples\r\n20 pears\r\n")},
      {});
  const nlohmann::json report = nlohmann::json::parse(output(m, "report.json").bytes);
  ASSERT_EQ(report["programs"].size(), 1u) << report.dump(1);
  EXPECT_EQ(report["programs"][0]["path"], "P/PEOPLE.ASC");
  EXPECT_EQ(report["programs"][0]["form"], "text");
  std::string data;
  for (const nlohmann::json& d : report["data_files"]) {
    data += d["path"].get<std::string>() + " " + d["status"].get<std::string>() + "\n";
  }
  // PEOPLE.DAT can only be matched if PEOPLE.ASC was taken for a program; the other two have no
  // program that names them and rest on a guess.
  EXPECT_EQ(data, "P/CALLS.DAT guessed\nP/COUNTS.DAT guessed\nP/PEOPLE.DAT matched\n");
  EXPECT_EQ(report["text_files"].dump(), "[\"P/README\",\"P/ROWS.CSV\"]");
  const std::string md(output(m, "REPORT.md").bytes);
  EXPECT_NE(
      md.find("# Plain text, not looked at\n\n- P/README (21 bytes)\n- P/ROWS.CSV (26 bytes)\n"),
      std::string::npos)
      << md;
}

// The findings of one data file read with v:mbf4,s:s2,x2 (or d:mbf8 for a double).
TEST(migrate_folder, findings_name_what_the_bytes_hold) {
  const std::string single =
      "10 OPEN \"R\",1,\"D.DAT\",8:FIELD 1,4 AS V$,2 AS S$:GET 1,I:X=CVS(V$):PRINT S$\r\n";
  const std::string dbl = "10 OPEN \"R\",1,\"D.DAT\",8:FIELD 1,8 AS D$:GET 1,I:X=CVD(D$)\r\n";
  // Takes 4, 2 and 2 bytes by count, so zero bytes inside the arguments are kept. Each argument
  // must point to at least that many bytes.
  const auto record = [](const char* v, const char* s, const char* x) {
    return std::string(v, 4) + std::string(s, 2) + std::string(x, 2);
  };
  // A record with nothing to report in its fields: the single 1.5, two letters and two zero bytes
  // that no field covers.
  const std::string plain = record("\x00\x00\x40\x81", "ab", "\0\0");
  // The program is held by reference to the strings above, which outlive the array. The rows come
  // in near pairs, such as FF FF 7F FF against FE FF 7F FF, or stray bits against the sign bit
  // alone, so that each count is tested on both sides of its limit.
  const struct {
    const char* guards;
    const std::string& program;
    std::string data;
    const char* key;
    nlohmann::json value;
  } cases[] = {
      {"BASIC's overflow value, positive and negative", single,
       record("\xFF\xFF\x7F\xFF", "ab", "\0\0") + record("\xFF\xFF\xFF\xFF", "ab", "\0\0"),
       "overflow_values", 2},
      {"the double overflow value", dbl, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F\xFF", 8),
       "overflow_values", 1},
      {"an MBF value next to the overflow value is no overflow", single,
       record("\xFE\xFF\x7F\xFF", "ab", "\0\0"), "overflow_values", 0},
      {"a zero exponent with other bits set", single, record("\x01\x00\x00\x00", "ab", "\0\0"),
       "stray_bit_zeros", 1},
      {"the sign bit alone is -0, not a stray-bit zero", single,
       record("\x00\x00\x80\x00", "ab", "\0\0"), "negative_zeros", 1},
      {"-0 counts once, as -0", single, record("\x00\x00\x80\x00", "ab", "\0\0"), "stray_bit_zeros",
       0},
      {"a record of zero bytes only was never written", single, plain + std::string(8, '\0'),
       "unwritten_records", 1},
      {"bytes after the last whole record", single, plain + "abc", "trailing_bytes", 3},
      {"control bytes in a text field", single, record("\x00\x00\x40\x81", "\x01z", "\0\0"),
       "text_with_control_bytes", 1},
      {"the bytes in no field are named", single, plain, "bytes_in_no_field", "x2 at byte 7"},
      {"records holding something there are counted", single,
       plain + record("\x00\x00\x40\x81", "ab", "zz"), "records_with_bytes_in_no_field", 1},
      {"spaces there are nothing", single, record("\x00\x00\x40\x81", "ab", "  "),
       "records_with_bytes_in_no_field", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    const migration m = migrate_folder({file("P.BAS", c.program), file("D.DAT", c.data)}, {});
    const auto json_at = std::find_if(m.outputs.begin(), m.outputs.end(),
                                      [](const auto& o) { return o.path == "report.json"; });
    const nlohmann::json report = nlohmann::json::parse(json_at->bytes);
    ASSERT_EQ(report["data_files"].size(), 1u);
    // The report is const, and indexing a const json needs the key to exist. The rows that expect
    // 0 therefore rely on the findings holding zero counts too.
    EXPECT_EQ(report["data_files"][0]["findings"][c.key], c.value)
        << report["data_files"][0].dump();
  }
}

// The report of the one data file of a migration, its JSON entry, its REPORT.md text and its
// warnings.
struct one_file {
  nlohmann::json entry;
  std::string report;
  std::vector<std::string> warnings;
  // The text of D.DAT.csv with its heading row; stays empty if the migration wrote no such table.
  std::string table;
};

// Uses the fixed names P.BAS and D.DAT, which the expected messages and the table's name repeat.
// An output that is absent leaves its member empty, and a test then fails in its own comparison.
one_file migrate_one(const std::string& program, const std::string& data) {
  const migration m = migrate_folder({file("P.BAS", program), file("D.DAT", data)}, {});
  one_file out;
  for (const migrate_output& o : m.outputs) {
    // Only D.DAT can be a data file here, so its entry is the first.
    if (o.path == "report.json") out.entry = nlohmann::json::parse(o.bytes)["data_files"][0];
    if (o.path == "REPORT.md") out.report = o.bytes;
    if (o.path == "D.DAT.csv") out.table = o.bytes;
  }
  out.warnings = m.warnings;
  return out;
}

// Twelve records of 14 bytes written as name:s8,qty:i2,price:mbf4.
std::string prices() {
  std::string out;
  const char* const names[] = {"APPLES  ", "PEARS   ", "PLUMS   ", "FIGS    ",
                               "DATES   ", "LEMONS  ", "LIMES   ", "KIWIS   "};
  // Names repeat after eight records, quantities go 1, 8, 15 up to 78, and prices vary in both
  // mantissa and exponent: 1.0 (00 00 00 81), then 2.5 (00 00 20 82), then 6.0 (00 00 40 83).
  for (int i = 0; i < 12; ++i) {
    out += names[i % 8];
    // Braces make a string of two characters, the low byte and a zero high byte, which together
    // are the integer.
    out += std::string{static_cast<char>(i * 7 + 1), '\0'};
    out += std::string("\x00\x00", 2) + static_cast<char>(0x20 * (i % 3)) +
           static_cast<char>(0x81 + i % 4);
  }
  return out;
}

// A program whose FIELD reads price, name and quantity in another order than the file has.
const char* const wrong_order =
    "10 OPEN \"R\",#1,\"D.DAT\",14:FIELD #1,4 AS P$,8 AS N$,2 AS Q$\r\n"
    "20 GET #1,I:PRINT CVS(P$),N$,CVI(Q$)\r\n";

// Read with the program's FIELD, the price of the first record is the text APPL (41 50 50 4C), an
// MBF single of about 1.8E-16. The guess finds the true order of the fields but has to call them
// f1 to f3, as the program's names belong to the layout that was given up.
TEST(migrate_folder, a_layout_the_bytes_contradict_gives_way_to_a_strong_guess) {
  const one_file r = migrate_one(wrong_order, prices());
  EXPECT_EQ(r.entry["status"], "guessed") << r.entry.dump();
  EXPECT_EQ(r.entry["layout"], "f1:s8,f2:i2,f3:mbf4");
  // The program is still named as the one that opens the file, under another key than the one a
  // match uses, and its rejected layout is kept beside it.
  EXPECT_EQ(r.entry["source"]["opened_by"], "P.BAS");
  EXPECT_EQ(r.entry["source"]["program_layout"], "p:mbf4,n:s8,q:i2");
  EXPECT_EQ(r.entry["source"]["guess"], "strong");
  EXPECT_NE(r.report.find("- opened by P.BAS (lines 10, 20), but its layout `p:mbf4,n:s8,q:i2` "
                          "does not fit these bytes: field p, bytes 1-4: "),
            std::string::npos)
      << r.report;
  EXPECT_EQ(r.report.find("from P.BAS"), std::string::npos) << "the guess is no program's";
  ASSERT_EQ(r.warnings.size(), 1u);
  // rfind with position 0 looks at the start only, so this tests a prefix. The detail after the
  // field's name is left free.
  EXPECT_EQ(r.warnings[0].rfind("D.DAT: opened by P.BAS (lines 10, 20), but its layout "
                                "p:mbf4,n:s8,q:i2 does not fit these bytes: field p",
                                0),
            0u)
      << r.warnings[0];
  EXPECT_NE(r.warnings[0].find("; dumped with a strong guess: f1:s8,f2:i2,f3:mbf4"),
            std::string::npos);
  // Eighteen characters are the heading row of 9 and "APPLES,1,". The name has lost its padding
  // spaces, and the price is not looked at.
  EXPECT_EQ(r.table.substr(0, 18), "f1,f2,f3\nAPPLES,1,");
}

TEST(migrate_folder, with_no_strong_guess_the_layout_is_used_and_said_not_to_fit) {
  // Three records are too few for a strong guess.
  const one_file r = migrate_one(wrong_order, prices().substr(0, 3 * 14));
  EXPECT_EQ(r.entry["status"], "matched") << r.entry.dump();
  EXPECT_EQ(r.entry["layout"], "p:mbf4,n:s8,q:i2");
  // The status stays matched, so this flag and the misfit text are what tells a reader of the JSON
  // that the layout is in doubt.
  EXPECT_EQ(r.entry["source"]["fits"], false);
  EXPECT_EQ(r.entry["source"]["misfit"].get<std::string>().rfind("field p, bytes 1-4: ", 0), 0u);
  EXPECT_NE(r.report.find("- **the program's layout does not fit these bytes**: field p"),
            std::string::npos)
      << r.report;
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("; dumped with it, as no strong guess was found"), std::string::npos)
      << r.warnings[0];
}

// Bytes no field shows that hold something are said, field by field in one line, in the
// report and on standard error, since a load of the table writes zeros there; past eight
// fields the others are counted.
TEST(migrate_folder, hidden_bytes_that_hold_something_are_said) {
  const std::string program = "10 OPEN \"R\",1,\"D.DAT\",8:FIELD 1,4 AS V$:GET 1,I:X=CVS(V$)\r\n";
  std::string data;
  // One entry for each record's last four bytes. Zeros and spaces count as nothing, so only
  // records 3 and 5 hold something: the finding is 2 records, the first being 3.
  const char* const hidden[] = {"\0\0\0\0", "    ", "ab\0\0", "\0\0\0\0", "\0\0\0z"};
  for (const char* h : hidden) data += std::string("\x00\x00\x40\x81", 4) + std::string(h, 4);
  const one_file r = migrate_one(program, data);
  EXPECT_EQ(r.entry["layout"], "v:mbf4,x4") << r.entry.dump();
  EXPECT_EQ(r.entry["findings"]["hidden_bytes_held"].dump(),
            "[{\"first_record\":3,\"offset\":4,\"records\":2,\"size\":4}]");
  // The text counts bytes from 1 while the JSON offset counts from 0: offset 4 with size 4 is
  // shown as bytes 5-8.
  const std::vector<std::string> expected = {
      "D.DAT: bytes in no field hold other than zeros or spaces: bytes 5-8 (x4) in 2 records "
      "from record 3; the table does not show them and a load of it writes zeros there (hN "
      "fields keep them)"};
  EXPECT_EQ(r.warnings, expected);
  // Drops the seven characters "D.DAT: ", since the report already puts the line under the file's
  // own heading.
  EXPECT_NE(r.report.find("- " + expected[0].substr(7) + "\n"), std::string::npos) << r.report;
  EXPECT_EQ(r.report.find("in every record"), std::string::npos) << r.report;
  EXPECT_TRUE(migrate_one(program, std::string("\x00\x00\x40\x81    ", 8)).warnings.empty());

  std::vector<hidden_held> ten;
  // Ten one-byte fields, two more than the line names one by one, so the end must say "and 2
  // fields more".
  for (std::size_t i = 0; i < 10; ++i) ten.push_back({parse_layout("x1").fields[0], 1, 1});
  // Tells the first entry from the rest. As it is shown as byte 2 ahead of byte 1, the line keeps
  // the order given and does not sort by offset.
  ten[0].hidden.offset = 1;
  const std::string line = hidden_bytes_held(ten);
  EXPECT_NE(line.find(": byte 2 (x1) in 1 record from record 1; byte 1 (x1)"), std::string::npos)
      << line;
  EXPECT_NE(line.find("; and 2 fields more; the table"), std::string::npos) << line;
}

// The report says what the bytes are, not what they might mean.
TEST(migrate_folder, findings_say_the_bytes_there) {
  const std::string program = "10 OPEN \"R\",1,\"D.DAT\",4:FIELD 1,4 AS V$:GET 1,I:X=CVS(V$)\r\n";
  // The first two data strings hold two overflow values and an ordinary 1.5. In the second the
  // negative value comes first in the file, yet the expected line puts the positive one first.
  const struct {
    const char* guards;
    std::string data;
    const char* line;
  } cases[] = {
      {"negative overflow values show their own bytes",
       std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00\x40\x81", 12),
       "- 2 values are the largest MBF magnitude, which BASIC stores for a result too large "
       "(bytes FF FF FF FF, -1.701412E+38)\n"},
      {"both signs, each counted",
       std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F\xFF\x00\x00\x40\x81", 12),
       "- 2 values are the largest MBF magnitude, which BASIC stores for a result too large "
       "(1 with bytes FF FF 7F FF, 1.701412E+38; 1 with bytes FF FF FF FF, -1.701412E+38)\n"},
      {"records of zero bytes are only that", std::string("\x00\x00\x40\x81\0\0\0\0", 8),
       "- 1 record is all zero bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    const one_file r = migrate_one(program, c.data);
    // Each expected line ends with a line feed, so text added at its end would fail the test as
    // well.
    EXPECT_NE(r.report.find(c.line), std::string::npos) << r.report;
  }
}

TEST(migrate_folder, the_same_bytes_on_any_number_of_threads) {
  migrate_settings one;
  one.jobs = 1;
  migrate_settings four;
  four.jobs = 4;
  const migration a = migrate_folder(folder, one);
  const migration b = migrate_folder(folder, four);
  ASSERT_EQ(a.outputs.size(), b.outputs.size());
  // Compares by index, so the order of the outputs must not depend on the threads either.
  for (std::size_t i = 0; i < a.outputs.size(); ++i) {
    SCOPED_TRACE(a.outputs[i].path);
    EXPECT_EQ(a.outputs[i].path, b.outputs[i].path);
    EXPECT_EQ(a.outputs[i].bytes, b.outputs[i].bytes);
  }
}

// QuickBASIC's TYPE records often live in an $INCLUDE file beside the program.
TEST(migrate_folder, include_files_are_found_beside_the_program) {
  // The program asks for rec.bi and the folder holds REC.BI, so the include is found with case
  // ignored. The record is 2 + 4 = 6 bytes, which agrees with LEN = 6.
  const migration m = migrate_folder(
      {file("Q/MAIN.BAS",
            "'$INCLUDE: 'rec.bi'\r\nDIM R AS REC\r\nOPEN \"Q.DAT\" FOR RANDOM AS #1 LEN = 6\r\n"
            "GET #1, I, R\r\n"),
       file("Q/REC.BI", "TYPE REC\r\n  N AS INTEGER\r\n  V AS SINGLE\r\nEND TYPE\r\n"),
       file("Q/Q.DAT", std::string("\x01\x00\x00\x00\x40\x81", 6))},
      {});
  const auto json_at = std::find_if(m.outputs.begin(), m.outputs.end(),
                                    [](const auto& o) { return o.path == "report.json"; });
  const nlohmann::json d = nlohmann::json::parse(json_at->bytes)["data_files"][0];
  EXPECT_EQ(d["path"], "Q/Q.DAT");
  EXPECT_EQ(d["status"], "matched") << d.dump();
  // f4 and not mbf4: a SINGLE in a TYPE is read as an IEEE number here, unlike the CVS fields of
  // the other programs.
  EXPECT_EQ(d["layout"], "n:i2,v:f4") << d.dump();
}

TEST(migrate_folder, an_empty_file_is_left_alone_as_empty) {
  const migration m = migrate_folder({file("EMPTY.DAT", "")}, {});
  // The only input is the empty file, so its entry is the first. It still has an entry, with a
  // reason, though it gets no table.
  const auto json_at = std::find_if(m.outputs.begin(), m.outputs.end(),
                                    [](const auto& o) { return o.path == "report.json"; });
  const nlohmann::json d = nlohmann::json::parse(json_at->bytes)["data_files"][0];
  EXPECT_EQ(d["status"], "left alone");
  EXPECT_EQ(d["source"]["reason"], "empty");
  EXPECT_EQ(m.summary.left_alone, 1u);
}

// A BSAVE image of a text screen: characters and attributes, the header again and 1A after.
std::string screen_image() {
  // The length is given because the header holds zero bytes. Its last two, A0 0F, are 4000: the
  // 2000 cells of two bytes written below.
  const std::string header("\xFD\x00\xB8\x00\x00\xA0\x0F", 7);
  std::string screen;
  for (int i = 0; i < 2000; ++i) {
    screen += "Balance 1234.56 "[i % 16];
    // Here i counts cells and not bytes, so the attribute changes with each row of 80: one row in
    // 07, the next in 1F.
    screen += static_cast<char>(i % 160 < 80 ? 0x07 : 0x1F);
  }
  return header + screen + header + "\x1A";
}

TEST(migrate_folder, memory_images_are_named_and_not_taken_for_records) {
  const migration m = migrate_folder(
      {file("S/SHOW.BAS",
            "10 M$(1)=\"pic.scr\":M$(2)=\"B:\\ALT.SCR\"\r\n20 DEF SEG=&HB800:BLOAD M$(I),0\r\n"
            "30 BLOAD \"DIRECT.SCR\",0:PRINT \"LONE.SCR\"\r\n"),
       file("S/PIC.SCR", screen_image()), file("S/ALT.SCR", screen_image()),
       file("S/DIRECT.SCR", screen_image()), file("S/LONE.SCR", screen_image()),
       file("S/OTHER.SCR", screen_image()), file("T/PIC.SCR", screen_image())},
      {});
  const auto json_at = std::find_if(m.outputs.begin(), m.outputs.end(),
                                    [](const auto& o) { return o.path == "report.json"; });
  const nlohmann::json report = nlohmann::json::parse(json_at->bytes);
  const std::string image =
      "a BSAVE image (segment B800, offset 0000, length 4000: screen memory), not a table";
  // In path order, not in the order the files were given, since the loop below pairs them with the
  // report by index.
  const struct {
    const char* guards;
    const char* path;
    std::string reason;
  } cases[] = {
      {"named by a string, BLOADed through a variable", "S/ALT.SCR",
       image + "; SHOW.BAS BLOADs files (line 20) and names this one (line 10)"},
      {"a string on the line that BLOADs it", "S/DIRECT.SCR",
       image + "; SHOW.BAS BLOADs it (line 30)"},
      {"printed in a statement after one that BLOADs another: named, not loaded", "S/LONE.SCR",
       image + "; SHOW.BAS BLOADs files (line 20) and names this one (line 30)"},
      {"named by no program", "S/OTHER.SCR", image},
      {"the name in another case", "S/PIC.SCR",
       image + "; SHOW.BAS BLOADs files (line 20) and names this one (line 10)"},
      {"a program in another directory says nothing", "T/PIC.SCR", image},
  };
  ASSERT_EQ(report["data_files"].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].guards);
    const nlohmann::json& d = report["data_files"][i];
    EXPECT_EQ(d["path"], cases[i].path);
    EXPECT_EQ(d["status"], "left alone");
    EXPECT_EQ(d["source"]["kind"], "BSAVE image");
    EXPECT_EQ(d["source"]["reason"], cases[i].reason);
    // No table may be written for an image, whatever a program says of it.
    EXPECT_EQ(d["outputs"].size(), 0u);
  }
  EXPECT_EQ(m.summary.guessed, 0u);
  EXPECT_EQ(m.summary.weak, 0u);
}

// A damaged program named .BAS lists its whole lines, with the fault in the report; its views
// are not used. One with no whole line is not listed; one of another name is data.
TEST(migrate_folder, a_damaged_program_lists_its_whole_lines) {
  // 10 REM A / 20 REM B, cut inside line 20 (at offset 9).
  const std::string program("\xFF\x76\x12\x0A\x00\x8F\x20\x41\x00\x7E\x12\x14\x00\x8F", 14);
  const migration m =
      migrate_folder({file("CUT.BAS", program), file("NONE.BAS", program.substr(0, 5))}, {});
  std::string names, report_md;
  nlohmann::json report;
  for (const migrate_output& o : m.outputs) {
    names += o.path + "\n";
    // This check runs only if the listing exists; the comparison of names after the loop is what
    // proves that it does.
    if (o.path == "CUT.BAS.txt") {
      EXPECT_EQ(o.bytes, "10 REM A\n");
    }
    if (o.path == "REPORT.md") report_md = o.bytes;
    if (o.path == "report.json") report = nlohmann::json::parse(o.bytes);
  }
  EXPECT_EQ(names, "CUT.BAS.txt\nreport.json\nREPORT.md\n");
  // Both count as unreadable, also the one that was partly listed, and neither adds to programs.
  EXPECT_EQ(m.summary.unreadable_programs, 2u);
  EXPECT_EQ(m.summary.programs, 0u);
  EXPECT_EQ(
      report["programs"].dump(),
      "[{\"error\":\"offset 9 (line 20): the file ends inside the line\",\"listed_up_to_line\""
      ":10,\"listing\":\"CUT.BAS.txt\",\"path\":\"CUT.BAS\"},{\"error\":\"offset 1 (line "
      "10): the file ends inside the line\",\"path\":\"NONE.BAS\"}]");
  EXPECT_NE(report_md.find("- CUT.BAS: damaged, listed to CUT.BAS.txt up to line 10 only: offset 9 "
                           "(line 20): the file ends inside the line; its record views are not "
                           "used\n- NONE.BAS: not listed: offset 1 (line 10): the file ends "
                           "inside the line\n"),
            std::string::npos)
      << report_md;
}

// The folder itself is good, so the encoding is the only cause for the throw. The error has to be
// a settings_error, the type that also refuses bad paths.
TEST(migrate_folder, bad_dump_settings_are_refused_before_any_file) {
  migrate_settings bad;
  bad.dump.encoding = "NO-SUCH-PAGE";
  EXPECT_THROW(migrate_folder(folder, bad), settings_error);
}

// Throws when the path is missing, so the test fails with the name it looked for. The reference
// points into m, which must outlive it.
const migrate_output& output_named(const migration& m, const std::string& path) {
  const auto at = std::find_if(m.outputs.begin(), m.outputs.end(),
                               [&](const migrate_output& o) { return o.path == path; });
  if (at == m.outputs.end()) throw std::runtime_error("no output " + path);
  return *at;
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 7F have where char is signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Output names that would meet on disk: one is another's with case ignored, or one is a
// folder another lies in.
void expect_apart(const migration& m) {
  std::set<std::string> files;
  std::set<std::string> folders;
  // Gathers all files and folders before comparing, as a folder may turn up after the file it
  // collides with. A path a/b/c adds the folders A and A/B; insert reports false for a file name
  // already seen.
  for (const migrate_output& o : m.outputs) {
    const std::string name = upper(o.path);
    EXPECT_TRUE(files.insert(name).second) << "twice: " << o.path;
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      folders.insert(name.substr(0, slash));
    }
  }
  for (const std::string& f : files) EXPECT_EQ(folders.count(f), 0u) << "file and folder: " << f;
}

// GRADES.DAT's header records go to GRADES.DAT-header.csv, which a data file named
// GRADES.DAT-header wants too; A.DAT and a.dat meet where case is ignored; X.DAT's table is the
// name of a folder of the input.
TEST(migrate_folder, no_two_outputs_meet_and_the_report_says_where_each_went) {
  const std::string grades =
      "10 OPEN \"R\",1,\"GRADES.DAT\",4:FIELD 1,2 AS N$,2 AS P$:GET 1,1:N=CVI(N$)\r\n"
      "20 FIELD 1,4 AS V$:FOR I=2 TO N+1:GET 1,I:X=CVS(V$):NEXT\r\n";
  // Record 1 holds the count 2 and two zero bytes, then come the singles 1.5 and 3.0. The program
  // reads record 1 with one FIELD and records 2 to N+1 with another, hence the separate table for
  // the header.
  const std::string records(std::string("\x02\x00\x00\x00\x00\x00\x40\x81\x00\x00\x40\x82", 12));
  // The nine characters are counted out because column p is text of two zero bytes, which the
  // table keeps.
  const std::string header_table = std::string("n,p\n2,\0\0\n", 9);
  // Twelve records of an integer and a single: a guess types it, strongly.
  std::string numbers;
  // Each pass writes six bytes: i as an integer and a single that goes round 1.5, 3, 6, 12 and 24.
  for (int i = 0; i < 64; ++i) {
    numbers += std::string{static_cast<char>(i), '\0'} + std::string("\x00\x00\x40", 3) +
               static_cast<char>(0x81 + i % 5);
  }
  const migration m = migrate_folder(
      {file("GRADES.BAS", grades), file("GRADES.DAT", records), file("GRADES.DAT-header", numbers),
       file("A.DAT", numbers), file("a.dat", numbers), file("X.DAT", numbers),
       file("X.DAT.csv/Y.DAT", numbers)},
      {});
  expect_apart(m);
  // A file's own table comes before the tables of another's header records.
  EXPECT_EQ(output_named(m, "GRADES.DAT-header~2.csv").bytes, header_table);
  // The same numbers lie in every file but GRADES.DAT, so equal tables show that this name went to
  // the data file's own table and not to the header records.
  EXPECT_EQ(output_named(m, "GRADES.DAT-header.csv").bytes, output_named(m, "A.DAT.csv").bytes);
  EXPECT_EQ(output_named(m, "a.dat~2.csv").bytes, output_named(m, "A.DAT.csv").bytes);
  // X.DAT gives way here: X.DAT.csv has to stay a folder, as the table of Y.DAT lies in it.
  EXPECT_EQ(output_named(m, "X.DAT~2.csv").bytes, output_named(m, "X.DAT.csv/Y.DAT.csv").bytes);

  const nlohmann::json report = nlohmann::json::parse(output_named(m, "report.json").bytes);
  // From each output to the data file whose entry lists it. An output listed twice would take one
  // place in the map and leave its size too small below.
  std::map<std::string, std::string> went;
  for (const nlohmann::json& d : report["data_files"]) {
    ASSERT_EQ(d["status"], d["path"] == "GRADES.DAT" ? "matched" : "guessed") << d.dump();
    for (const nlohmann::json& o : d["outputs"]) went[o] = d["path"];
  }
  // The three others are the listing of GRADES.BAS, report.json and REPORT.md.
  EXPECT_EQ(went.size(), m.outputs.size() - 3) << "each table once, with the listing and reports";
  EXPECT_EQ(went["GRADES.DAT-header~2.csv"], "GRADES.DAT");
  EXPECT_EQ(went["GRADES.DAT-header.csv"], "GRADES.DAT-header");
  EXPECT_EQ(went["a.dat~2.csv"], "a.dat");
  const std::string& md = output_named(m, "REPORT.md").bytes;
  EXPECT_NE(md.find("## GRADES.DAT-header\n"), std::string::npos);
  EXPECT_NE(md.find("; to GRADES.DAT-header~2.csv\n"), std::string::npos) << md;
  EXPECT_NE(md.find("- to GRADES.DAT-header.csv\n"), std::string::npos) << md;
}

TEST(migrate_folder, the_reports_come_last) {
  const migration m = migrate_folder(folder, {});
  // Needed before size() - 2, which would wrap round to a huge index with fewer than two outputs.
  ASSERT_GE(m.outputs.size(), 2u);
  EXPECT_EQ(m.outputs[m.outputs.size() - 2].path, "report.json");
  EXPECT_EQ(m.outputs.back().path, "REPORT.md");
}

TEST(migrate_folder, paths_that_leave_the_folder_or_repeat_are_refused) {
  const struct {
    std::vector<std::string> paths;
    const char* message;
  } cases[] = {
      {{"../up/A.DAT"}, "folder: ../up/A.DAT: a part \"..\"; paths stay in the folder"},
      {{"a/./A.DAT"}, "folder: a/./A.DAT: a part \".\"; paths stay in the folder"},
      {{"/abs/A.DAT"}, "folder: /abs/A.DAT: an absolute path; paths are relative to the folder"},
      {{"a//A.DAT"}, "folder: a//A.DAT: an empty part between slashes"},
      {{"a/"}, "folder: a/: an empty part between slashes"},
      {{""}, "folder: : an empty path names no file"},
      {{"B.DAT", "A.DAT", "B.DAT"}, "folder: B.DAT: the same path given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<folder_file> files;
    for (const std::string& p : c.paths) files.push_back(file(p, "x"));
    try {
      migrate_folder(files, {});
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "not refused";
    } catch (const settings_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Names that only look odd are names.
  EXPECT_NO_THROW(migrate_folder(
      {file("..A.DAT", "x"), file("a/.b", "x"), file("A.DAT", "x"), file("a.dat", "x")}, {}));
}

TEST(shown_name, gives_the_bytes_back_and_breaks_no_line) {
  // A backslash in a name is doubled so that an escape can be undone: the single byte 82 is shown
  // as \x82, while a name that really holds those four characters is shown as \\x82. Well-formed
  // UTF-8 passes unchanged; F4 90 80 80 would be U+110000, past the last code point, and is
  // escaped byte by byte.
  const struct {
    std::string name;
    const char* shown;
  } cases[] = {
      {"GRADES.DAT", "GRADES.DAT"},
      {"Ren\xC3\xA9/\xE2\x82\xAC\xF0\x9F\x98\x80.DAT",
       "Ren\xC3\xA9/\xE2\x82\xAC\xF0\x9F\x98\x80.DAT"},
      {"\x82TUDE.DAT", "\\x82TUDE.DAT"},
      {"A\nB\r\x7F\x01.DAT", "A\\x0AB\\x0D\\x7F\\x01.DAT"},
      {"back\\slash", "back\\\\slash"},
      {"\\x82", "\\\\x82"},
      {"cut \xC3", "cut \\xC3"},
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"past U+10FFFF \xF4\x90\x80\x80", "past U+10FFFF \\xF4\\x90\\x80\\x80"},
      {"lone \x80 continuation", "lone \\x80 continuation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shown_name(c.name), c.shown);
  }
}

TEST(migrate_folder, odd_names_are_shown_faithfully_in_both_reports) {
  // Two names that differ only in a byte that is not UTF-8, and one with a line end in it.
  const migration m =
      migrate_folder({file("\x82TUDE.DAT", "\x01\x02\x03"), file("\x83TUDE.DAT", "\x01\x02\x04"),
                      file("TWO\nLINES.DAT", "\x01\x02\x05")},
                     {});
  const nlohmann::json report = nlohmann::json::parse(output_named(m, "report.json").bytes);
  std::vector<std::string> paths;
  for (const nlohmann::json& d : report["data_files"]) paths.push_back(d["path"]);
  // The order is by the raw bytes, where T (54) comes before 82 and 83; sorting the shown names
  // would put the same file first, since a backslash (5C) also follows T.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"TWO\\x0ALINES.DAT", "\\x82TUDE.DAT", "\\x83TUDE.DAT"}));
  const std::string& md = output_named(m, "REPORT.md").bytes;
  EXPECT_NE(md.find("- TWO\\x0ALINES.DAT (3 bytes)"), std::string::npos) << md;
  EXPECT_NE(md.find("- \\x82TUDE.DAT (3 bytes)"), std::string::npos) << md;
  // The raw byte must not reach the report, which would otherwise not be valid UTF-8.
  EXPECT_EQ(md.find('\x82'), std::string::npos);
}

TEST(migrate_folder, files_the_front_end_skipped_are_named_with_why) {
  // The third argument is the reason a file was not read. Such files carry no bytes, and they must
  // not be taken for empty data files: data_files counts A.DAT alone.
  const migration m = migrate_folder(
      {file("A.DAT", "\x01\x02\x03"), folder_file("LINK.DAT", {}, "a link to nothing"),
       folder_file("PIPE", {}, "a FIFO, not read")},
      {});
  EXPECT_EQ(m.summary.skipped, 2u);
  EXPECT_EQ(m.summary.data_files, 1u);
  const nlohmann::json report = nlohmann::json::parse(output_named(m, "report.json").bytes);
  EXPECT_EQ(report["skipped"].dump(),
            "[{\"path\":\"LINK.DAT\",\"reason\":\"a link to nothing\"},"
            "{\"path\":\"PIPE\",\"reason\":\"a FIFO, not read\"}]");
  EXPECT_EQ(report["summary"]["skipped"], 2);
  const std::string& md = output_named(m, "REPORT.md").bytes;
  EXPECT_NE(md.find("| skipped, not read | 2 |\n"), std::string::npos) << md;
  EXPECT_NE(md.find("# Skipped, not read\n\n- LINK.DAT: a link to nothing\n- PIPE: a FIFO, not "
                    "read\n"),
            std::string::npos)
      << md;
}

// With no data file and nothing skipped, both headings have to be absent rather than stand over
// empty sections.
TEST(migrate_folder, a_report_heads_only_what_it_holds) {
  const migration m = migrate_folder({file("NOTES.TXT", "Only text.\r\n")}, {});
  const std::string& md = output_named(m, "REPORT.md").bytes;
  EXPECT_EQ(md.find("# Data files dumped"), std::string::npos) << md;
  EXPECT_EQ(md.find("# Skipped"), std::string::npos) << md;
}

// The words every front end says a migration's summary in: one or many of each count.
TEST(summary_words, counts_in_the_singular_and_the_plural) {
  // The summaries are filled by position: programs, unreadable programs, data files, matched,
  // guessed, weak, left alone, text files, skipped. A change in the order of those members would
  // silently change what the rows mean. The numbers need not add up, as only the wording is
  // tested; the last three kinds are left out when zero.
  const struct {
    migrate_summary summary;
    const char* words;
  } cases[] = {
      {{},
       "0 programs listed; 0 data files: 0 matched to programs, 0 guessed, 0 weak guesses, "
       "0 left alone"},
      {{1, 0, 1, 1, 0, 1, 0, 0},
       "1 program listed; 1 data file: 1 matched to programs, 0 "
       "guessed, 1 weak guess, 0 left alone"},
      {{2, 1, 7, 3, 2, 0, 2, 4},
       "2 programs listed; 7 data files: 3 matched to programs, 2 "
       "guessed, 0 weak guesses, 2 left alone; 1 program not listed; 4 plain text files"},
      {{0, 4, 0, 0, 0, 0, 0, 1, 2},
       "0 programs listed; 0 data files: 0 matched to programs, 0 guessed, 0 weak guesses, 0 "
       "left alone; 4 programs not listed; 1 plain text file; 2 skipped"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary_words(c.summary), c.words);
  // Ties the words to a real migration, where the counts come from the folder and not from a list
  // filled by hand.
  EXPECT_EQ(summary_words(migrate_folder(folder, {}).summary),
            "3 programs listed; 3 data files: 3 matched to programs, 0 guessed, 0 weak guesses, "
            "0 left alone; 1 plain text file");
}

}  // namespace
}  // namespace msbin
