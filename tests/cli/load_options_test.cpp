// mbf load's options for migrations: numbers as PRINT # writes them, a final ^Z, text in a
// code page, columns by name, record numbers, and the header bytes before the records with the
// count of records written into them.
#include <gtest/gtest.h>

#include <string>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

class load_options : public mbf_test {
 protected:
  // Loads text (put in in.txt) with the layout and the options into out.dat.
  outcome load(const std::string& layout, const std::string& text, const strings& options = {}) {
    put("in.txt", text);
    if (has("out.dat")) remove("out.dat");
    strings args = {"load", "--layout", layout, "-o", "out.dat"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("in.txt");
    return mbf(args);
  }

  // The bytes, in hex, that load writes for a cell in a field of type.
  std::string loaded(const char* type, const std::string& cell) {
    const outcome run = load(std::string("v:") + type, "v\n" + cell + "\n");
    EXPECT_EQ(run.exit, 0) << cell << ": " << run.err;
    return run.exit == 0 ? hex(get("out.dat")) : run.err;
  }
};

TEST_F(load_options, numbers_as_basic_writes_them) {
  const struct {
    const char* type;
    const char* basic;     // as PRINT # or WRITE # writes it
    const char* standard;  // the same number as dump writes it
  } cases[] = {
      {"mbf4", " 5 ", "5"},
      {"mbf4", "-1.5 ", "-1.5"},
      {"mbf4", " 1.5E+10 ", "1.5e10"},
      {"mbf8", " 1.5D+10 ", "1.5e10"},
      {"mbf8", "1.5d-10", "1.5e-10"},
      {"mbf8", "-2.718281828459045D+00", "-2.718281828459045"},
      {"mbf8", "1D38", "1e38"},
      {"f8", " 3.25D2 ", "325"},
      {"i2", " -32768 ", "-32768"},
      {"u1", " 255", "255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.basic);
    EXPECT_EQ(loaded(c.type, std::string("\"") + c.basic + "\""), loaded(c.type, c.standard));
    EXPECT_EQ(loaded(c.type, c.basic), loaded(c.type, c.standard));
  }
  // What stays refused: spaces inside, a D with nothing after, D where E cannot stand.
  const struct {
    const char* cell;
    const char* err;
  } errors[] = {
      {"1 5", "mbf: in.txt: line 2, field v: \"1 5\" is not a number\n"},
      {"1.5D", "mbf: in.txt: line 2, field v: \"1.5D\" is not a number\n"},
      {"D5", "mbf: in.txt: line 2, field v: \"D5\" is not a number\n"},
      {"1.5DD2", "mbf: in.txt: line 2, field v: \"1.5DD2\" is not a number\n"},
      {"   ", "mbf: in.txt: line 2, field v: \"   \" is not a number\n"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.cell);
    const outcome run = load("v:mbf8", std::string("v\n") + e.cell + "\n");
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, e.err);
    EXPECT_FALSE(has("out.dat"));
  }
}

TEST_F(load_options, a_final_ctrl_z_is_dropped) {
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    const std::string text = std::string(format) == "jsonl" ? "{\"a\":1}\n{\"a\":2}\n"
                             : std::string(format) == "tsv" ? "a\n1\n2\n"
                                                            : "a\r\n1\r\n2\r\n";
    const outcome run = load("a:i2", text + "\x1A", {"--format", format});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(hex(get("out.dat")), "01 00 02 00");
  }
  const outcome inside = load("a:i2", "a\n1\n\x1A\n2\n");
  EXPECT_EQ(inside.exit, 1);
  EXPECT_EQ(inside.err, "mbf: in.txt: line 3, field a: \"\\x1A\" is not an integer\n");
}

TEST_F(load_options, text_encoding_reads_text_in_a_code_page) {
  // CP437 text: ü is 81, ß is E1, the box corner DA.
  const outcome cp437 = load("s:s3", "s\n\x81\xE1\xDA\n", {"--text-encoding", "CP437"});
  EXPECT_EQ(cp437.exit, 0) << cp437.err;
  EXPECT_EQ(hex(get("out.dat")), "81 E1 DA");
  // Decoded to characters first, so the records' code page may differ.
  const outcome latin =
      load("s:s2", "s\n\x81\xE1\n", {"--text-encoding", "CP437", "--encoding", "ISO-8859-1"});
  EXPECT_EQ(latin.exit, 0) << latin.err;
  EXPECT_EQ(hex(get("out.dat")), "FC DF");
  const struct {
    strings options;
    const char* err;
  } errors[] = {
      {{},
       "mbf: in.txt: line 2, field s: text is not valid UTF-8 (if the text is CP437, as DOS "
       "programs wrote it, --text-encoding CP437 reads it)\n"},
      {{"--text-encoding", "SHIFT_JIS"},
       "mbf: --text-encoding: SHIFT_JIS is not a single-byte code page; iconv converts such "
       "text to UTF-8\n"},
      {{"--text-encoding", "NO-SUCH-PAGE"},
       "mbf: --text-encoding: unknown encoding \"NO-SUCH-PAGE\" (see iconv --list)\n"},
      // UTF-8 is what the readers take: the CP437 bytes are then not UTF-8.
      {{"--text-encoding", "utf-8"}, "mbf: in.txt: line 2, field s: text is not valid UTF-8\n"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.err);
    const outcome run = load("s:s3", "s\n\x81\xE1\xDA\n", e.options);
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, e.err);
    EXPECT_FALSE(has("out.dat"));
  }
}

// With --record-numbers each record goes where its number puts it, as GET and PUT number them
// (a header of whole records counted): records missing before it are written as never PUT, all
// bytes 0, so that a dump with --skip-empty loads back to the same file.
TEST_F(load_options, record_numbers_place_the_records) {
  put("sparse.dat", std::string("A\x01") + std::string(4, '\0') + "B\x02");
  const outcome dumped = mbf({"dump", "--layout", "s:s1,n:u1", "--skip-empty", "--record-numbers",
                              "-o", "sparse.csv", "sparse.dat"});
  ASSERT_EQ(dumped.exit, 0) << dumped.err;
  EXPECT_EQ(get("sparse.csv"), "record,s,n\n1,A,1\n4,B,2\n");
  const outcome loaded =
      mbf({"load", "--layout", "s:s1,n:u1", "--record-numbers", "-o", "back.dat", "sparse.csv"});
  EXPECT_EQ(loaded.exit, 0) << loaded.err;
  EXPECT_EQ(get("back.dat"), get("sparse.dat"));

  // A header of one whole record is record 1: the first record after it is 2.
  const outcome header =
      load("s:s1,n:u1", "record,s,n\n3,C,3\n", {"--record-numbers", "--skip", "2"});
  EXPECT_EQ(header.exit, 0) << header.err;
  EXPECT_EQ(hex(get("out.dat")), "00 00 00 00 43 03");

  const struct {
    const char* text;
    const char* err;
  } refused[] = {
      {"record,s,n\n2,A,1\n2,B,2\n",
       "mbf: in.txt: line 3, field record: record 2 does not come after record 2\n"},
      {"record,s,n\n0,A,1\n",
       "mbf: in.txt: line 2, field record: record 0 comes before the first one after the "
       "header, 1\n"},
      {"record,s,n\n+1,A,1\n",
       "mbf: in.txt: line 2, field record: \"+1\" is not a record number\n"},
      {"record,s,n\n2147483648,A,1\n",
       "mbf: in.txt: line 2, field record: \"2147483648\" is not a record number\n"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.text);
    const outcome run = load("s:s1,n:u1", r.text, {"--record-numbers"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, r.err);
    EXPECT_FALSE(has("out.dat"));
  }
}

TEST_F(load_options, by_name_and_record_numbers) {
  const struct {
    strings options;
    const char* text;
    const char* bytes;  // or the error
    const char* guards;
  } cases[] = {
      {{"--by-name"},
       "c,a\n2.5,1\n-1,7\n",
       "01 00 00 00 00 00 20 82 07 00 00 00 00 00 80 81",
       "columns in another order"},
      {{"--by-name", "--format", "tsv"}, "c\ta\n2.5\t1\n", "01 00 00 00 00 00 20 82", "TSV"},
      {{"--by-name", "--delimiter", ";"},
       "c;a\n2.5;1\n",
       "01 00 00 00 00 00 20 82",
       "with a delimiter"},
      {{"--by-name"},
       "c,a,b\n2.5,1,3\n",
       "mbf: in.txt: line 1: header column 3 is \"b\", which is no field of the layout\n",
       "an unknown column"},
      {{"--by-name"},
       "c,a,c\n2.5,1,3\n",
       "mbf: in.txt: line 1: header column 3 names \"c\" again\n",
       "a column named twice"},
      {{"--by-name"},
       "c\n2.5\n",
       "mbf: in.txt: line 1, field a: no column of the header names it\n",
       "a field without a column"},
      {{"--record-numbers"},
       "record,a,c\n1,1,2.5\n",
       "01 00 00 00 00 00 20 82",
       "the number column"},
      {{"--record-numbers", "--format", "jsonl"},
       "{\"c\":2.5,\"record\":1,\"a\":1}\n",
       "01 00 00 00 00 00 20 82",
       "the key record in JSON Lines"},
      {{"--record-numbers", "--by-name"},
       "c,a,record\n2.5,1,1\n",
       "01 00 00 00 00 00 20 82",
       "with --by-name anywhere"},
      {{"--record-numbers"},
       "a,c\n1,2.5\n",
       "mbf: in.txt: line 1: expected 3 fields, found 2\n",
       "the column missing"},
      {{"--record-numbers"},
       "n,a,c\n7,1,2.5\n",
       "mbf: in.txt: line 1: header column 1 is \"n\", the layout says \"record\"\n",
       "the column misnamed"},
      {{"--record-numbers", "--format", "jsonl"},
       "{\"c\":2.5,\"a\":1}\n",
       "mbf: in.txt: line 1, field record: missing\n",
       "the key missing"},
      {{},
       "a;c\n1;2.5\n",
       "mbf: in.txt: line 1: expected 2 fields, found 1 (the row holds ';': are the values "
       "separated by semicolons?)\n",
       "the hint for semicolons"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    const outcome run = load("a:i2,x2,c:mbf4", c.text, c.options);
    if (std::string(c.bytes).rfind("mbf:", 0) == 0) {
      EXPECT_EQ(run.exit, 1);
      EXPECT_EQ(run.err, c.bytes);
      EXPECT_FALSE(has("out.dat"));
    } else {
      EXPECT_EQ(run.exit, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(hex(get("out.dat")), c.bytes);
    }
  }
  const outcome named = load("record:i2", "record\n1\n", {"--record-numbers"});
  EXPECT_EQ(named.exit, 1);
  EXPECT_EQ(named.err,
            "mbf: --record-numbers: the layout has a field named record already, the column's "
            "name\n");
}

TEST_F(load_options, header_bytes_and_the_count_in_them) {
  put("original.dat", std::string("LEDGER\x05\x00", 8) + "old records");
  const std::string rows = "a,b\n1,2\n3,4\n";
  const struct {
    strings options;
    const char* bytes;
    const char* guards;
  } cases[] = {
      {{"--skip", "4"}, "00 00 00 00 01 00 00 00 00 82 03 00 00 00 00 83", "zeros"},
      {{"--skip", "6", "--header-from", "original.dat"},
       "4C 45 44 47 45 52 01 00 00 00 00 82 03 00 00 00 00 83",
       "copied"},
      {{"--skip", "8", "--header-from", "original.dat", "--count-at", "6:i2"},
       "4C 45 44 47 45 52 02 00 01 00 00 00 00 82 03 00 00 00 00 83",
       "MKI$ of the count"},
      {{"--skip", "4", "--count-at", "0:mbf4"},
       "00 00 00 82 01 00 00 00 00 82 03 00 00 00 00 83",
       "MKS$ of the count"},
      {{"--skip", "6", "--count-at", "2:u4"},
       "00 00 02 00 00 00 01 00 00 00 00 82 03 00 00 00 00 83",
       "at the end of the header"},
      {{"--skip", "1", "--count-at", "0:u1"}, "02 01 00 00 00 00 82 03 00 00 00 00 83", "one byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    const outcome run = load("a:i2,b:mbf4", rows, c.options);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(hex(get("out.dat")), c.bytes);
  }
  // No rows: the count is 0.
  EXPECT_EQ(load("a:i2,b:mbf4", "a,b\n", {"--skip", "2", "--count-at", "0:i2"}).exit, 0);
  EXPECT_EQ(hex(get("out.dat")), "00 00");
  // The header is dumped back by --skip, the records as they were.
  ASSERT_EQ(load("a:i2,b:mbf4", rows, {"--skip", "8", "--header-from", "original.dat"}).exit, 0);
  const outcome dumped = mbf({"dump", "--layout", "a:i2,b:mbf4", "--skip", "8", "out.dat"});
  EXPECT_EQ(dumped.out, rows);
}

TEST_F(load_options, header_errors) {
  put("original.dat", "LEDGER");
  std::string many = "a\n";
  for (int i = 0; i < 70000; ++i) many += std::to_string(i % 100) + "\n";
  const struct {
    strings options;
    std::string text;
    const char* err;
  } cases[] = {
      {{"--header-from", "original.dat"},
       "a\n1\n",
       "mbf: --header-from: --skip says how many of its bytes make the header\n"},
      {{"--skip", "8", "--header-from", "original.dat"},
       "a\n1\n",
       "mbf: original.dat: shorter than the 8 header bytes of --skip\n"},
      {{"--skip", "2", "--header-from", "missing.dat"},
       "a\n1\n",
       "mbf: missing.dat: No such file or directory\n"},
      {{"--count-at", "0:i2"},
       "a\n1\n",
       "mbf: --count-at: 0:i2 does not lie within the 0 header bytes of --skip\n"},
      {{"--skip", "4", "--count-at", "3:i2"},
       "a\n1\n",
       "mbf: --count-at: 3:i2 does not lie within the 4 header bytes of --skip\n"},
      {{"--skip", "4", "--count-at", "5:u1"},
       "a\n1\n",
       "mbf: --count-at: 5:u1 does not lie within the 4 header bytes of --skip\n"},
      {{"--skip", "4", "--count-at", "18446744073709551615:u1"},
       "a\n1\n",
       "mbf: --count-at: 18446744073709551615:u1 does not lie within the 4 header bytes of "
       "--skip\n"},
      {{"--skip", "4", "--count-at", "0:s2"},
       "a\n1\n",
       "mbf: --count-at: 0:s2: the count needs a number type (i2, u4, mbf4, ...)\n"},
      {{"--skip", "4", "--count-at", "0:h2"},
       "a\n1\n",
       "mbf: --count-at: 0:h2: the count needs a number type (i2, u4, mbf4, ...)\n"},
      {{"--skip", "4", "--count-at", "0:x2"},
       "a\n1\n",
       "mbf: --count-at: 0:x2: the count needs a number type (i2, u4, mbf4, ...)\n"},
      {{"--skip", "4", "--count-at", "0:q2"},
       "a\n1\n",
       "mbf: --count-at: 0:q2: unknown type \"q2\" (types: mbf4 mbf8 f4 f8 i1 i2 i4 u1 u2 u4 sN "
       "hN xN)\n"},
      {{"--skip", "4", "--count-at", "i2"},
       "a\n1\n",
       "mbf: --count-at: i2 is not OFFSET:TYPE (0:i2 for MKI$ in bytes 1-2)\n"},
      {{"--skip", "4", "--count-at", ":i2"},
       "a\n1\n",
       "mbf: --count-at: :i2 is not OFFSET:TYPE (0:i2 for MKI$ in bytes 1-2)\n"},
      {{"--skip", "4", "--count-at", "x:i2"},
       "a\n1\n",
       "mbf: --count-at: x:i2 is not OFFSET:TYPE (0:i2 for MKI$ in bytes 1-2)\n"},
      {{"--skip", "4", "--count-at", "0:i2,0:i2"},
       "a\n1\n",
       "mbf: --count-at: 0:i2,0:i2: the count needs a number type (i2, u4, mbf4, ...)\n"},
      {{"--skip", "2", "--count-at", "0:i2"},
       many,
       "mbf: --count-at: integer 70000 does not fit i2\n"},
      {{"--skip", "1", "--count-at", "0:i1"},
       many,
       "mbf: --count-at: integer 70000 does not fit i1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const outcome run = load("a:i2", c.text, c.options);
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(joined(names()), "in.txt original.dat");
  }
  // The count needs a file it can go back to.
  put("in.txt", "a\n1\n");
  const outcome piped =
      mbf({"load", "--layout", "a:i2", "--skip", "2", "--count-at", "0:i2", "-o", "-", "in.txt"});
  EXPECT_EQ(piped.exit, 1);
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err,
            "mbf: --count-at: standard output cannot be written to twice; write the records to a "
            "file with -o\n");
  const outcome over = mbf({"load", "--layout", "a:i2", "--skip", "2", "--header-from",
                            "original.dat", "-o", "original.dat", "in.txt"});
  EXPECT_EQ(over.exit, 1);
  EXPECT_EQ(get("original.dat"), "LEDGER");
}

// dump | load with the new options on both sides gives the same bytes.
TEST_F(load_options, round_trips_with_the_new_options) {
  const std::string header("HDR\x03\x00\x00\x00\x00", 8);  // one 8-byte record of header
  const std::string records = std::string(
                                  "\x01\x7F"
                                  "ab\x00\x00\x80\x00",
                                  8) +
                              std::string(
                                  "\x81\x14"
                                  "\xDE\xAD\x00\x1B\x37\x97",
                                  8) +
                              std::string(
                                  "\x0D\x0A"
                                  "  \x00\x00\x00\x00",
                                  8);
  put("in.dat", header + records);
  const char* layout = "NAME$:s2,raw:h2,v!:mbf4";
  const struct {
    strings dump;
    strings load;
  } cases[] = {
      {{"--glyphs", "--fixed", "--record-numbers"}, {"--glyphs", "--record-numbers"}},
      {{"--glyphs", "--delimiter", ";", "--record-numbers"},
       {"--glyphs", "--delimiter", ";", "--record-numbers"}},
      {{"--glyphs", "--format", "tsv", "--fixed"}, {"--glyphs", "--format", "tsv"}},
      {{"--glyphs", "--format", "jsonl", "--record-numbers"},
       {"--glyphs", "--format", "jsonl", "--record-numbers"}},
      {{"--glyphs", "--record-numbers"}, {"--glyphs", "--record-numbers", "--by-name"}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& arg : c.dump) line += arg + " ";
    SCOPED_TRACE(line);
    strings dump = {"dump", "--layout", layout, "--skip", "8", "-o", "rows.txt"};
    dump.insert(dump.end(), c.dump.begin(), c.dump.end());
    dump.push_back("in.dat");
    const outcome dumped = mbf(dump);
    ASSERT_EQ(dumped.exit, 0) << dumped.err;
    strings load = {"load",   "--layout",   layout, "--skip", "8",       "--header-from",
                    "in.dat", "--count-at", "3:u1", "-o",     "back.dat"};
    load.insert(load.end(), c.load.begin(), c.load.end());
    load.push_back("rows.txt");
    const outcome loaded = mbf(load);
    EXPECT_EQ(loaded.exit, 0) << loaded.err << get("rows.txt");
    EXPECT_TRUE(same_records(get("back.dat"), header + records, 8));
  }
}

}  // namespace
}  // namespace msbin::test
