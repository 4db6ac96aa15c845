// mbf dump's options for migrations: which records (--records, --count, --skip-empty), their
// numbers as BASIC's GET counts them, control bytes as glyphs, numbers without exponents, the
// CSV delimiter, hex fields, and records of several kinds (--layout-by).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

// Writes small binary files, runs mbf dump on them with one set of options after another, and
// compares the text, the messages and the exit status exactly. Where the text has to carry the
// data back, the test saves it, runs mbf load with matching options and compares the bytes. Most
// tests are a table of cases and a loop that appends the options of a case to a common command
// line, so a new case is usually one more row. The tests of --layout-by share the records and
// layouts defined midway as kinds_records, kinds_layout and kind_b.
class dump_options : public mbf_test {};

// Four records of "n:s2,q:i2": ab 1, cd 2, an unwritten one, ef 3.
const std::string four_records = std::string("ab\x01\x00", 4) + std::string("cd\x02\x00", 4) +
                                 std::string(4, '\0') + std::string("ef\x03\x00", 4);
// Two bytes of text and a 16-bit integer, low byte first, make records of 4 bytes: 61 62 01 00 is
// the row ab,1. The header cases below depend on this length.
constexpr const char* four_layout = "n:s2,q:i2";
// An unwritten text field dumps as its two NUL bytes, not as an empty cell. The count is given
// because a literal "\0\0" would be taken as ending at its first NUL.
const std::string nul2(2, '\0');

// The first record after --skip gets the number 1 + skip / 4 when skip is a whole number of 4-byte
// records: 5 - 3 = 2 for "HDR!", 3 for a header of 8 bytes. A header of 2 bytes adds nothing, so
// numbering stays at 1. --records selects by these same numbers, and --count then limits how many
// are read.
TEST_F(dump_options, records_count_and_numbers_as_get_counts_them) {
  const struct {
    std::string head;  // bytes before the records
    strings options;
    std::string out;
    const char* guards;
  } cases[] = {
      {"", {"--records", "2-3"}, "n,q\ncd,2\n" + nul2 + ",0\n", "a range"},
      {"", {"--records", "3-"}, "n,q\n" + nul2 + ",0\nef,3\n", "to the end"},
      {"", {"--records", "4"}, "n,q\nef,3\n", "one record, the last"},
      {"", {"--records", "4-9"}, "n,q\nef,3\n", "a range past the end stops at the end"},
      {"", {"--records", "5-"}, "n,q\n", "a range beyond the end is empty"},
      {"", {"--records", "9"}, "n,q\n", "one record beyond the end"},
      {"", {"--count", "0"}, "n,q\n", "--count 0 writes the header only"},
      {"", {"--count", "2"}, "n,q\nab,1\ncd,2\n", "--count alone"},
      {"", {"--count", "99"}, "n,q\nab,1\ncd,2\n" + nul2 + ",0\nef,3\n", "a count beyond the end"},
      {"", {"--records", "2-", "--count", "1"}, "n,q\ncd,2\n", "--count after FIRST"},
      {"",
       {"--records", "2-4", "--count", "9"},
       "n,q\ncd,2\n" + nul2 + ",0\nef,3\n",
       "the range ends before the count"},
      {"",
       {"--record-numbers"},
       "record,n,q\n1,ab,1\n2,cd,2\n3," + nul2 + ",0\n4,ef,3\n",
       "numbers from 1"},
      // A header of one whole record is record 1, as GET #1,1 would read it.
      {"HDR!",
       {"--skip", "4", "--record-numbers"},
       "record,n,q\n2,ab,1\n3,cd,2\n4," + nul2 + ",0\n5,ef,3\n",
       "a header of one record counts"},
      {"HDR!",
       {"--skip", "4", "--records", "3-4", "--record-numbers"},
       "record,n,q\n3,cd,2\n4," + nul2 + ",0\n",
       "--records in the same numbers"},
      {"HDR!",
       {"--skip", "4", "--records", "1-2"},
       "n,q\nab,1\n",
       "the header's own number is no record to dump"},
      {"HDR!", {"--skip", "4", "--records", "1"}, "n,q\n", "only the header asked for"},
      {"HDR!HDR?",
       {"--skip", "8", "--records", "3", "--record-numbers"},
       "record,n,q\n3,ab,1\n",
       "a header of two records"},
      // A header that is not a whole number of records is not counted.
      {"HD",
       {"--skip", "2", "--record-numbers", "--records", "2-3"},
       "record,n,q\n2,cd,2\n3," + nul2 + ",0\n",
       "a partial header does not count"},
      {"",
       {"--record-numbers", "--format", "tsv", "--records", "4"},
       "record\tn\tq\n4\tef\t3\n",
       "TSV"},
      {"",
       {"--record-numbers", "--format", "jsonl", "--records", "1-2"},
       "{\"record\":1,\"n\":\"ab\",\"q\":1}\n{\"record\":2,\"n\":\"cd\",\"q\":2}\n",
       "JSON Lines"},
      {"",
       {"--skip-empty", "--record-numbers"},
       "record,n,q\n1,ab,1\n2,cd,2\n4,ef,3\n",
       "an empty record keeps its number free"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    // The file is written anew for each case because the header bytes differ.
    put("in.dat", c.head + four_records);
    strings args = {"dump", "--layout", four_layout};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in.dat");
    const outcome run = mbf(args);
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, c.out);
    // --skip-empty reports the records it left out on standard error, which the next test checks
    // word for word; the other options must say nothing.
    if (std::find(c.options.begin(), c.options.end(), "--skip-empty") == c.options.end()) {
      EXPECT_EQ(run.err, "");
    }
  }
}

// The 28 bytes are seven records: 1 empty, 2 ab, 3 cd, 4 empty, 5 ef, 6 and 7 empty. The whole
// file thus skips four, the range 2-4 skips only record 4, and 2-3 skips none and prints no
// message. --count 3 reads records 1 to 3, so it yields two rows and not three.
TEST_F(dump_options, skip_empty_leaves_out_unwritten_records_and_counts_them) {
  put("in.dat", std::string(4, '\0') + four_records + std::string(8, '\0'));
  const struct {
    strings options;
    std::string out;
    std::string err;
  } cases[] = {
      {{}, "n,q\nab,1\ncd,2\nef,3\n", "mbf: in.dat: 4 unwritten records (all bytes 0) skipped\n"},
      {{"--records", "2-4"},
       "n,q\nab,1\ncd,2\n",
       "mbf: in.dat: 1 unwritten record (all bytes 0) skipped\n"},
      {{"--records", "2-3"}, "n,q\nab,1\ncd,2\n", ""},
      // --count counts the records read, the empty ones among them.
      {{"--count", "3"},
       "n,q\nab,1\ncd,2\n",
       "mbf: in.dat: 1 unwritten record (all bytes 0) skipped\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(std::set<std::string>(c.options.begin(), c.options.end())));
    strings args = {"dump", "--layout", four_layout, "--skip-empty"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in.dat");
    const outcome run = mbf(args);
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  // A record with one nonzero byte is written.
  put("one.dat", std::string("\0\0\0\x01", 4));
  // The bytes 00 00 00 01 make q 0x0100, which is 256, so the record is kept although its text is
  // all NUL.
  EXPECT_EQ(mbf({"dump", "--layout", four_layout, "--skip-empty", "one.dat"}).out,
            "n,q\n" + nul2 + ",256\n");
}

// An MBF zero with other bits set dumps as 0, which loads as the plain zero: dump says how many
// such values each field had, and that an hN field keeps their bytes. The plain zero and
// BASIC's -0 are no loss.
TEST_F(dump_options, zeros_with_stray_bits_are_counted) {
  // The last byte of an MBF number is its exponent, and an exponent of 0 makes the value zero
  // whatever the other bytes hold. So 01 02 03 00 is a zero with bits a dump cannot show, while 00
  // 00 80 00 has only the sign bit set and is written as -0. Each record is 4 + 4 + 8 = 16 bytes.
  const std::string first = std::string("\x01\x02\x03\x00", 4) +  // a: stray bits
                            std::string("\0\0\x80\0", 4) +        // b: BASIC's -0
                            std::string(8, '\0');                 // c: the plain zero
  // Field a has stray bits again, which makes its count 2 with the first in record 1. In field c
  // only the seventh byte is set, before the zero exponent, so its single case is in record 2.
  const std::string second = std::string("\x05\0\0\0", 4) + std::string(4, '\0') +
                             std::string("\0\0\0\0\0\0\x01\0", 8);  // c: stray bits
  put("in.dat", first + second);
  const outcome run = mbf({"dump", "--layout", "a:mbf4,b:mbf4,c:mbf8", "in.dat"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "a,b,c\n0,-0,0\n0,0,0\n");
  // Field b gets no line, as neither -0 nor the plain zero loses anything. The field's width picks
  // the hex type the message suggests: h4 for mbf4, h8 for mbf8.
  EXPECT_EQ(run.err,
            "mbf: in.dat: field a: 2 MBF zeros with other bits set were written as 0, which loads "
            "as the plain zero (an h4 field keeps their bytes), the first in record 1\n"
            "mbf: in.dat: field c: 1 MBF zero with other bits set was written as 0, which loads "
            "as the plain zero (an h8 field keeps their bytes), the first in record 2\n");
}

// A bad --records value ends with status 1, but a --count that is no number ends with status 2,
// like a command line that does not parse. Both must leave the output empty, without even a
// header.
TEST_F(dump_options, records_errors) {
  put("in.dat", four_records);
  const struct {
    strings options;
    const char* err;
    int exit;
  } cases[] = {
      {{"--records", "0"},
       "mbf: --records: 0 is not FIRST-LAST, FIRST- or one record number (records count from 1)\n",
       1},
      {{"--records", "3-2"}, "mbf: --records: 3-2 ends before it starts\n", 1},
      {{"--records", "-3"},
       "mbf: --records: -3 is not FIRST-LAST, FIRST- or one record number (records count "
       "from 1)\n",
       1},
      {{"--records", "2-x"},
       "mbf: --records: 2-x is not FIRST-LAST, FIRST- or one record number (records count "
       "from 1)\n",
       1},
      {{"--records", "99999999999999999999"},
       "mbf: --records: 99999999999999999999 is not FIRST-LAST, FIRST- or one record number "
       "(records count from 1)\n",
       1},
      {{"--count", "x"}, "mbf: --count: x is not a number of records\n", 2},
  };
  for (const auto& c : cases) {
    // The trace shows the value, so each case needs an option followed by its value.
    SCOPED_TRACE(c.options[1]);
    strings args = {"dump", "--layout", four_layout};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in.dat");
    const outcome run = mbf(args);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // Records passed over in a file that ends inside a record still fail on it.
  put("short.dat", four_records + "ab");
  // 18 bytes are four records of 4 and 2 bytes over. The range 5- selects none of the four whole
  // records, yet the run must not pass as an empty result. The lengths offered in the message, 3
  // and 6, are ones that divide 18 evenly.
  const outcome run = mbf({"dump", "--layout", four_layout, "--records", "5-", "short.dat"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err,
            "mbf: short.dat: the file is 18 bytes: 6 records of 3 bytes or 3 of 6; the layout's "
            "records are 4 bytes, which leave 2 bytes after record 4 (--ignore-trailing drops "
            "them, --pad-last keeps them as a last record padded with zeros)\n");
  // With the 2 odd bytes dropped, record 4 is the last and still comes out.
  EXPECT_EQ(
      mbf({"dump", "--layout", four_layout, "--records", "4-", "--ignore-trailing", "short.dat"})
          .out,
      "n,q\nef,3\n");
  // Two columns of the same name would leave a reader unable to tell the number from the field, so
  // the run is refused before it writes a row.
  const outcome named = mbf({"dump", "--layout", "record:s2,q:i2", "--record-numbers", "in.dat"});
  EXPECT_EQ(named.exit, 1);
  EXPECT_EQ(named.err,
            "mbf: --record-numbers: the layout has a field named record already, the column's "
            "name\n");
}

// Every control byte as CP437's picture and back, in each format; 00 and the other bytes stay.
TEST_F(dump_options, glyphs_show_control_bytes_and_load_them_back) {
  // The 31 bytes 01 to 1F and 7F are 32 in all; with "A" and 81 the record is 34 bytes, the s34 of
  // the layouts below. 81 is ü in CP437 and shows that bytes outside the control range are
  // converted as usual.
  std::string controls;
  for (int b = 1; b < 0x20; ++b) controls += static_cast<char>(b);
  controls += '\x7F';
  const std::string pictures =
      "\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B"
      "\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F"
      "\u2194\u25B2\u25BC\u2302";
  put("in.dat", controls + "A\x81");
  const outcome csv = mbf({"dump", "--layout", "s:s34", "--glyphs", "--no-header", "in.dat"});
  EXPECT_EQ(csv.exit, 0) << csv.err;
  EXPECT_EQ(csv.out, pictures + "A\u00FC\n");
  // Tab, line feed and carriage return are among these bytes and have a meaning in the text
  // formats, so the way back is tried in each format and not only in CSV.
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    const outcome dumped =
        mbf({"dump", "--layout", "s:s34", "--glyphs", "--format", format, "in.dat"});
    EXPECT_EQ(dumped.exit, 0) << dumped.err;
    put("in.txt", dumped.out);
    const outcome loaded = mbf(
        {"load", "--layout", "s:s34", "--glyphs", "--format", format, "-o", "back.dat", "in.txt"});
    EXPECT_EQ(loaded.exit, 0) << loaded.err;
    EXPECT_EQ(get("back.dat"), get("in.dat"));
  }
  // Without --glyphs a picture is a character CP437 does not have.
  put("smile.csv", "s\n\u263A\n");
  const outcome plain = mbf({"load", "--layout", "s:s2", "-o", "out.dat", "smile.csv"});
  EXPECT_EQ(plain.exit, 1);
  EXPECT_EQ(plain.err,
            "mbf: smile.csv: line 2, field s: character '\u263A' (U+263A) has no byte in CP437\n");
  // CP850 has the pilcrow and section sign at bytes of their own, so 14 and 15 stay as they
  // are there; the other pictures are the same.
  put("cp850.dat", std::string("\x13\x14\x15\x16\xF4\xF5", 6));
  // In CP850, F4 is the pilcrow and F5 the section sign. If 14 and 15 were shown by the same two
  // characters, load could not tell which byte a character came from; leaving them as they are
  // keeps the way back unambiguous, as the comparison with cp850.back checks.
  const outcome cp850 = mbf(
      {"dump", "--layout", "s:s6", "--glyphs", "--encoding", "CP850", "--no-header", "cp850.dat"});
  EXPECT_EQ(cp850.out, "\u203C\x14\x15\u25AC\u00B6\u00A7\n");
  put("cp850.csv", cp850.out);
  EXPECT_EQ(mbf({"load", "--layout", "s:s6", "--glyphs", "--encoding", "CP850", "--no-header", "-o",
                 "cp850.back", "cp850.csv"})
                .exit,
            0);
  EXPECT_EQ(get("cp850.back"), get("cp850.dat"));
  // Shift JIS uses one or two bytes for a character, and the combination with --glyphs is refused
  // with status 1. Only the start of the message is checked.
  const outcome multi =
      mbf({"dump", "--layout", "s:s6", "--glyphs", "--encoding", "SHIFT_JIS", "cp850.dat"});
  EXPECT_EQ(multi.exit, 1);
  EXPECT_NE(multi.err.find("mbf: encoding: "), std::string::npos) << multi.err;
}

// Issue 20: numbers as BASIC's PRINT showed them, for a spreadsheet: "3.3" where the shortest
// text is 3.3000002, and BASIC's overflow values, which load back; stderr counts the values the
// text does not keep. An IEEE field keeps its shortest text.
TEST_F(dump_options, numbers_basic_prints_as_basic_did) {
  // MBF stores the mantissa low byte first and the exponent last, with 81 for values from 1 up to
  // 2. The single nearest 3.3 is 33 33 53 82; this one, with 34 in front, is the next above it, so
  // the text 3.3 cannot bring it back.
  const std::string first =
      std::string("\x34\x33\x53\x82", 4) +                  // the single above 3.3
      std::string("\xFF\xFF\x7F\xFF", 4) +                  // the largest single
      std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F\xFF", 8) +  // the largest double
      std::string("\x34\x33\x53\x40", 4);                   // f4 above 3.3
  // 7F is two below 81, so 00 00 00 7F is a quarter, printed as .25 without a leading zero. The
  // second field is -0, which this style prints as 0, and the double is 1.
  const std::string second = std::string("\0\0\0\x7F", 4) + std::string("\0\0\x80\0", 4) +
                             std::string("\0\0\0\0\0\0\0\x81", 8) + std::string(4, '\0');
  put("in.dat", first + second);
  const strings dump = {"dump", "--layout", "a:mbf4,b:mbf4,c:mbf8,d:f4", "--numbers", "basic"};
  strings args = dump;
  args.push_back("in.dat");
  const outcome run = mbf(args);
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "a,b,c,d\n3.3,1.701412E+38,1.701411834604692D+38,3.3000002\n.25,0,1,0\n");
  // The three are field a of record 1, the largest double of record 1 and the -0 of record 2. The
  // largest single is not counted, because load turns its text 1.701412E+38 back into the same
  // bytes.
  EXPECT_EQ(run.err,
            "mbf: in.dat: 3 numbers as BASIC prints them do not read back to the same value, the "
            "first in record 1, field a (--numbers shortest keeps every value)\n");
  // Loaded back: the exact values and BASIC's largest single are the same bytes; 3.3 is the
  // single nearest it, the largest double's text its nearest double, -0 the plain zero.
  put("in.csv", run.out);
  ASSERT_EQ(mbf({"load", "--layout", "a:mbf4,b:mbf4,c:mbf8,d:f4", "-o", "back.dat", "in.csv"}).exit,
            0);
  const std::string back = get("back.dat");
  // Compared with the input, 34 became 33 in the first field, the lowest byte of the double went
  // from FF to F3, and the 80 of the -0 is gone. The IEEE field 34 33 53 40 is unchanged, since it
  // was written as 3.3000002.
  EXPECT_EQ(hex(back),
            "33 33 53 82 FF FF 7F FF F3 FF FF FF FF FF 7F FF 34 33 53 40 "
            "00 00 00 7F 00 00 00 00 00 00 00 00 00 00 00 81 00 00 00 00");
  // Exact values say nothing; --fixed chooses another text and goes alone.
  put("exact.dat", second.substr(0, 4));
  // The first four bytes of the second record are .25, which reads back exactly, so there is
  // nothing to report.
  EXPECT_EQ(mbf({"dump", "--layout", "a:mbf4", "--numbers", "basic", "exact.dat"}).err, "");
  const outcome both =
      mbf({"dump", "--layout", "a:mbf4", "--numbers", "basic", "--fixed", "exact.dat"});
  EXPECT_EQ(both.exit, 2);
  // The first 31 characters are exactly the text compared, so whatever follows them in the message
  // may vary.
  EXPECT_EQ(both.err.substr(0, 31), "mbf: --fixed excludes --numbers") << both.err;
  // This is refused by the choice of format, with status 1, unlike the clash with --fixed above,
  // which is a parse error with status 2.
  const outcome json =
      mbf({"dump", "--layout", "a:mbf4", "--numbers", "basic", "--format", "jsonl", "exact.dat"});
  EXPECT_EQ(json.exit, 1);
  EXPECT_EQ(json.err,
            "mbf: --numbers basic: BASIC's .25 and 1D+16 are no JSON numbers; dump CSV or TSV\n");
}

// The cases sit on both sides of the limits: 1e20 is written out in 21 digits but 1e21 keeps its
// exponent, and -2.5e-6 is written out but 1e-7 is not. Each value goes through a single and a
// double, because the two widths reach their shortest text separately.
TEST_F(dump_options, fixed_writes_no_exponent_where_it_stays_readable) {
  const struct {
    const char* value;  // loaded into both fields, an MBF single and an MBF double
    const char* plain;
    const char* fixed;
    const char* guards;
  } cases[] = {
      {"6000000", "6e+06,6e+06", "6000000,6000000", "six million, both widths"},
      {"-6000000", "-6e+06,-6e+06", "-6000000,-6000000", "the sign stays"},
      {"1.2345e15", "1.2345e+15,1.2345e+15", "1234500000000000,1234500000000000",
       "digits then zeros"},
      {"1e20", "1e+20,1e+20", "100000000000000000000,100000000000000000000",
       "1e20, the largest exponent made fixed"},
      {"1e21", "1e+21,1e+21", "1e+21,1e+21", "1e21 keeps its exponent"},
      {"1.5e-5", "1.5e-05,1.5e-05", "0.000015,0.000015", "a small fraction"},
      {"-2.5e-6", "-2.5e-06,-2.5e-06", "-0.0000025,-0.0000025", "1e-6 and its sign"},
      {"1e-7", "1e-07,1e-07", "1e-07,1e-07", "1e-7 keeps its exponent"},
      {"1.5", "1.5,1.5", "1.5,1.5", "what has no exponent stays"},
      {"-0", "-0,-0", "-0,-0", "BASIC's -0"},
      {"1.7e38", "1.7e+38,1.7e+38", "1.7e+38,1.7e+38", "near the largest MBF value"},
  };
  // All cases go into one file, one record for each, so row i of either dump belongs to cases[i].
  std::string text = "a,b\n";
  for (const auto& c : cases) text += std::string(c.value) + "," + c.value + "\n";
  put("values.csv", text);
  ASSERT_EQ(mbf({"load", "--layout", "a:mbf4,b:mbf8", "-o", "in.dat", "values.csv"}).exit, 0);
  const std::string records = get("in.dat");
  const outcome plain = mbf({"dump", "--layout", "a:mbf4,b:mbf8", "--no-header", "in.dat"});
  const outcome fixed =
      mbf({"dump", "--layout", "a:mbf4,b:mbf8", "--no-header", "--fixed", "in.dat"});
  const std::vector<std::string> plain_lines = lines_of(plain.out);
  const std::vector<std::string> fixed_lines = lines_of(fixed.out);
  // These must stop the test and not merely fail it, because the loop below indexes both vectors
  // by the size of the table.
  ASSERT_EQ(plain_lines.size(), std::size(cases));
  ASSERT_EQ(fixed_lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].guards);
    EXPECT_EQ(plain_lines[i], cases[i].plain);
    EXPECT_EQ(fixed_lines[i], cases[i].fixed);
  }
  // The fixed text loads back to the same bytes in every format.
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    const outcome dumped =
        mbf({"dump", "--layout", "a:mbf4,b:mbf8", "--fixed", "--format", format, "in.dat"});
    EXPECT_EQ(dumped.exit, 0);
    put("in.txt", dumped.out);
    EXPECT_EQ(
        mbf({"load", "--layout", "a:mbf4,b:mbf8", "--format", format, "-o", "back.dat", "in.txt"})
            .exit,
        0);
    // The 12 is the record length, 4 bytes for the single and 8 for the double.
    EXPECT_TRUE(same_records(get("back.dat"), records, 12));
  }
  // IEEE fields too.
  put("ieee.dat", bytes_of(6e6f) + bytes_of(1.5e-5));
  // Without --fixed the shortest texts would have exponents here as well, such as 1.5e-05.
  EXPECT_EQ(mbf({"dump", "--layout", "a:f4,b:f8", "--fixed", "--no-header", "ieee.dat"}).out,
            "6000000,0.000015\n");
}

// Delimiters are accepted or refused by one rule for dump and load alike. Under ";" the first name
// is still quoted, because it contains quote characters, and the name with a tab needs no quotes.
TEST_F(dump_options, delimiter_for_csv_only) {
  put("prices.dat", price_records());
  const outcome run = mbf({"dump", "--layout", price_layout, "--delimiter", ";", "prices.dat"});
  EXPECT_EQ(run.exit, 0);
  EXPECT_EQ(run.out,
            "name;qty;price;total\n"
            "\"ab,\"\"c\xC3\xBC\";1;3.15149;3.1514899999999999\n"
            "tab\there;-1;2.938736e-39;2.9387358770557188e-39\n"
            "\\x;-32768;-0;-0\n");
  // Any delimiter, one that number text holds too, loads back to the same records.
  for (const char* delimiter : {";", "|", ".", "-", "e", "1", " "}) {
    SCOPED_TRACE(delimiter);
    const outcome dumped =
        mbf({"dump", "--layout", price_layout, "--delimiter", delimiter, "prices.dat"});
    EXPECT_EQ(dumped.exit, 0);
    put("prices.csv", dumped.out);
    const outcome loaded = mbf({"load", "--layout", price_layout, "--delimiter", delimiter, "-o",
                                "back.dat", "prices.csv"});
    EXPECT_EQ(loaded.exit, 0) << loaded.err;
    // With "-" or "1" as the delimiter, a number such as -1 contains it, so the same records come
    // back only if such cells are quoted on the way out and read as numbers on the way in.
    EXPECT_TRUE(same_records(get("back.dat"), price_records(), 22));
  }
  const struct {
    strings options;
    const char* err;
  } errors[] = {
      {{"--delimiter", ";", "--format", "tsv"}, "mbf: --delimiter goes with --format csv\n"},
      {{"--delimiter", ";", "--format", "jsonl"}, "mbf: --delimiter goes with --format csv\n"},
      {{"--delimiter", ";;"},
       "mbf: --delimiter: ;; is not one ASCII character other than a quote or a line end\n"},
      {{"--delimiter", "\""},
       "mbf: --delimiter: \" is not one ASCII character other than a quote or a line end\n"},
      {{"--delimiter", "\u00A7"},
       "mbf: --delimiter: \u00A7 is not one ASCII character other than a quote or a line end\n"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.err);
    // Both commands must refuse with the same words, so a change to the check in one has to reach
    // the other.
    for (const char* command : {"dump", "load"}) {
      strings args = {command, "--layout", price_layout};
      args.insert(args.end(), e.options.begin(), e.options.end());
      // load without -o would stop earlier with status 2, and the delimiter would not be what is
      // tested.
      if (std::string(command) == "load") args.insert(args.end(), {"-o", "out.dat"});
      args.push_back("prices.dat");
      const outcome refused = mbf(args);
      EXPECT_EQ(refused.exit, 1);
      EXPECT_EQ(refused.err, e.err);
    }
  }
  // No refused load may have created its output file.
  EXPECT_FALSE(has("out.dat"));
}

TEST_F(dump_options, hex_fields_show_every_byte_and_load_it_back) {
  // The literals are split because a \x escape takes every hex digit that follows: "\xFFab" would
  // be read as one oversized escape. The length 6 keeps the leading 00, which would otherwise end
  // the string.
  put("in.dat", std::string("\x00\x7F\x80\xFF"
                            "ab",
                            6) +
                    std::string("\x0A\xBC\xDE\xF0"
                                "cd",
                                6));
  const struct {
    const char* format;
    const char* text;
  } cases[] = {
      {"csv", "raw,s\n007F80FF,ab\n0ABCDEF0,cd\n"},
      {"tsv", "raw\ts\n007F80FF\tab\n0ABCDEF0\tcd\n"},
      {"jsonl", "{\"raw\":\"007F80FF\",\"s\":\"ab\"}\n{\"raw\":\"0ABCDEF0\",\"s\":\"cd\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const outcome dumped = mbf({"dump", "--layout", "raw:h4,s:s2", "--format", c.format, "in.dat"});
    EXPECT_EQ(dumped.exit, 0);
    EXPECT_EQ(dumped.out, c.text);
    // The expected text is loaded, not the output of the run, so the load is tested even when the
    // dump above differs.
    put("in.txt", c.text);
    EXPECT_EQ(
        mbf({"load", "--layout", "raw:h4,s:s2", "--format", c.format, "-o", "back.dat", "in.txt"})
            .exit,
        0);
    EXPECT_EQ(get("back.dat"), get("in.dat"));
  }
  // Either case loads; anything but 2N hex digits is refused by its text.
  const struct {
    const char* cell;
    const char* result;  // the bytes in hex, or the error
  } cells[] = {
      {"abcd", "AB CD"},
      {"AbCd", "AB CD"},
      {"0000", "00 00"},
      {"abc", "mbf: in.csv: line 2, field h: \"abc\" is not 4 hex digits for h2\n"},
      {"abcde", "mbf: in.csv: line 2, field h: \"abcde\" is not 4 hex digits for h2\n"},
      {"", "mbf: in.csv: line 2, field h: \"\" is not 4 hex digits for h2\n"},
      {"0x12", "mbf: in.csv: line 2, field h: \"0x12\" is not 4 hex digits for h2\n"},
      {"12 4", "mbf: in.csv: line 2, field h: \"12 4\" is not 4 hex digits for h2\n"},
      {" 1234", "mbf: in.csv: line 2, field h: \" 1234\" is not 4 hex digits for h2\n"},
      {"0g12", "mbf: in.csv: line 2, field h: \"0g12\" is not 4 hex digits for h2\n"},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(c.cell);
    // A file left by an earlier cell would make the check that a refused load writes nothing fail.
    if (has("out.dat")) remove("out.dat");
    // The quotes keep the cell exactly as listed, so the empty one arrives as a cell and not as a
    // blank line, and the leading space is part of the value.
    put("in.csv", std::string("h\n\"") + c.cell + "\"\n");
    const outcome run = mbf({"load", "--layout", "h:h2", "-o", "out.dat", "in.csv"});
    // One column of the table serves for both outcomes: a result starting with "mbf:" is the
    // expected error, anything else the expected bytes.
    if (std::string(c.result).rfind("mbf:", 0) == 0) {
      EXPECT_EQ(run.exit, 1);
      EXPECT_EQ(run.err, c.result);
      EXPECT_FALSE(has("out.dat"));
    } else {
      EXPECT_EQ(run.exit, 0) << run.err;
      EXPECT_EQ(hex(get("out.dat")), c.result);
    }
  }
}

// Two kinds of 5-byte record told by their first byte: "A" with an i2 and two bytes unknown,
// "B" with an MBF single; "C" has no layout of its own.
const std::string kinds_records =
    std::string("A\x01\x00\xAA\xBB", 5) + std::string("B\x00\x00\x00\x82", 5) +
    std::string("A\x02\x00\x00\x00", 5) + std::string("C\x03\x00\x00\x00", 5);
// The fields take 1 + 2 + 2 = 5 bytes, the length that the layout of every other kind must also
// have.
constexpr const char* kinds_layout = "kind:s1,n:i2,rest:h2";
// Read as FIELD=VALUE:LAYOUT: the field is kind, the value B, and the layout all that follows the
// first colon, with colons of its own. It takes 1 + 4 = 5 bytes.
constexpr const char* kind_b = "kind=B:kind:s1,price:mbf4";

// Issue 20: Excel reads a CSV file as UTF-8 only after a byte order mark (without one,
// "René" shows as "RenÃ©"): --bom writes it first in every output, and load drops it, in
// every format and with several jobs.
TEST_F(dump_options, bom_starts_each_output_and_load_drops_it) {
  // The byte 82 is é and 89 is ë in CP437, so the text needs UTF-8 to show. 00 00 80 81 is 1 with
  // the sign bit set, hence -1. The space after "Zo\x89" fills the field to 4 bytes; dump leaves
  // it off and load has to put it back.
  const std::string records =
      std::string("Ren\x82\x00\x00\x80\x81", 8) + std::string("Zo\x89 \0\0\0\0", 8);
  put("in.dat", records);
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    strings options;
    std::string out;
  } cases[] = {
      {{}, bom + "n,v\nRen\xC3\xA9,-1\nZo\xC3\xAB,0\n"},
      {{"--no-header"}, bom + "Ren\xC3\xA9,-1\nZo\xC3\xAB,0\n"},
      {{"--format", "tsv"}, bom + "n\tv\nRen\xC3\xA9\t-1\nZo\xC3\xAB\t0\n"},
      {{"--format", "jsonl"},
       bom + "{\"n\":\"Ren\xC3\xA9\",\"v\":-1}\n{\"n\":\"Zo\xC3\xAB\",\"v\":0}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "csv" : c.options.back());
    strings dump = {"dump", "--layout", "n:s4,v:mbf4", "--bom"};
    dump.insert(dump.end(), c.options.begin(), c.options.end());
    dump.push_back("in.dat");
    const outcome run = mbf(dump);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    put("in.txt", run.out);
    // A load split into several jobs must still drop the mark once, at the start, and must not
    // take it for part of the first name or of the header.
    for (const char* jobs : {"1", "3"}) {
      strings load = {"load", "--layout", "n:s4,v:mbf4", "--jobs", jobs, "-o", "back.dat"};
      // The same options go to load, so that a dump without a header is also read without one.
      load.insert(load.end(), c.options.begin(), c.options.end());
      load.push_back("in.txt");
      EXPECT_EQ(mbf(load).err, "");
      EXPECT_EQ(hex(get("back.dat")), hex(records));
    }
  }
  // Each kind's file of --layout-by starts with its own.
  put("kinds.dat", std::string("A\x01\x00", 3) + std::string("B\x02\x00", 3));
  // The two records are of different kinds, so each output file gets one row and both must begin
  // with the mark.
  ASSERT_EQ(mbf({"dump", "--layout", "k:s1,n:i2", "--layout-by", "k=B:k:s1,m:u2", "--bom", "-o",
                 "rows.csv", "kinds.dat"})
                .exit,
            0);
  EXPECT_EQ(get("rows.csv"), bom + "k,n\nA,1\n");
  EXPECT_EQ(get("rows-B.csv"), bom + "k,m\nB,2\n");
}

TEST_F(dump_options, layout_by_dumps_each_kind_in_its_own_columns) {
  put("in.dat", kinds_records);
  // JSON Lines can mix the kinds in one output, in file order, since every line names its own
  // fields. Record 4 is of kind C, for which no layout is given, so it is shown with that of
  // --layout.
  const outcome jsonl = mbf({"dump", "--layout", kinds_layout, "--layout-by", kind_b, "--format",
                             "jsonl", "--record-numbers", "in.dat"});
  EXPECT_EQ(jsonl.exit, 0) << jsonl.err;
  EXPECT_EQ(jsonl.out,
            "{\"record\":1,\"kind\":\"A\",\"n\":1,\"rest\":\"AABB\"}\n"
            "{\"record\":2,\"kind\":\"B\",\"price\":2}\n"
            "{\"record\":3,\"kind\":\"A\",\"n\":2,\"rest\":\"0000\"}\n"
            "{\"record\":4,\"kind\":\"C\",\"n\":3,\"rest\":\"0000\"}\n");

  // CSV and TSV: a file for each kind, the rest in the file named.
  for (const char* format : {"csv", "tsv"}) {
    SCOPED_TRACE(format);
    const std::string ext = format;
    const std::string sep = ext == "csv" ? "," : "\t";
    // Kind C hides its first byte with x1 and still gets its records, because the kind is read
    // through the field of --layout. Its bytes 03 00 00 00 are then the code 3.
    const outcome run =
        mbf({"dump", "--layout", kinds_layout, "--layout-by", kind_b, "--layout-by",
             "kind=C:x1,code:u4", "--format", format, "-o", "out." + ext, "in.dat"});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(get("out." + ext), "kind" + sep + "n" + sep + "rest\nA" + sep + "1" + sep +
                                     "AABB\nA" + sep + "2" + sep + "0000\n");
    EXPECT_EQ(get("out-B." + ext), "kind" + sep + "price\nB" + sep + "2\n");
    EXPECT_EQ(get("out-C." + ext), "code\n3\n");
  }
  // A name without a dot gets the kind at its end; a kind without records gets a header only.
  const outcome bare = mbf(
      {"dump", "--layout", kinds_layout, "--layout-by", "kind=Z:s5", "-o", "sub/rows", "in.dat"});
  // (no such directory: the run fails and leaves nothing)
  EXPECT_EQ(bare.exit, 1);
  const outcome empty_kind =
      mbf({"dump", "--layout", kinds_layout, "--layout-by", "kind=Z:s5", "-o", "rows", "in.dat"});
  EXPECT_EQ(empty_kind.exit, 0) << empty_kind.err;
  // The layout s5 gives its field no name, and the column is then headed f1.
  EXPECT_EQ(get("rows-Z"), "f1\n");
  // No record is of kind Z, so all four stay in the main file under its header: five lines.
  EXPECT_EQ(lines_of(get("rows")).size(), 5u);
}

// A kind's layout must have the same record length as the main one: with mbf8 it is 1 + 8 = 9
// bytes against 5 and is refused. A column in a message counts within the layout of the kind, not
// the whole option: in "kind:s1,price:mbf3" the type begins at column 15. The value may not
// contain a slash because it becomes part of a file name.
TEST_F(dump_options, layout_by_errors) {
  put("in.dat", kinds_records);
  const struct {
    strings options;
    const char* err;
  } cases[] = {
      {{"--layout-by", kind_b},
       "mbf: --layout-by: CSV and TSV rows of several kinds go to a file for each kind; name "
       "the first with -o, or dump JSON Lines\n"},
      {{"--layout-by", "sort=B:kind:s1,price:mbf4", "--format", "jsonl"},
       "mbf: --layout-by: the layout has no field sort to tell the kinds by\n"},
      {{"--layout-by", "kind=B:kind:s1,price:mbf8", "--format", "jsonl"},
       "mbf: --layout-by kind=B: its records are 9 bytes, the layout's 5\n"},
      {{"--layout-by", "kind=B:s3", "--format", "jsonl"},
       "mbf: --layout-by kind=B: its records are 3 bytes, the layout's 5\n"},
      {{"--layout-by", "kind=B", "--format", "jsonl"},
       "mbf: --layout-by: kind=B is not FIELD=VALUE:LAYOUT\n"},
      {{"--layout-by", "kind=:s5", "--format", "jsonl"},
       "mbf: --layout-by: kind=:s5 is not FIELD=VALUE:LAYOUT\n"},
      {{"--layout-by", "=B:s5", "--format", "jsonl"},
       "mbf: --layout-by: =B:s5 is not FIELD=VALUE:LAYOUT\n"},
      {{"--layout-by", "kind=../B:s5", "--format", "jsonl"},
       "mbf: --layout-by: kind=../B:s5: a kind's value is letters, digits and _ . + - (it names "
       "a file)\n"},
      {{"--layout-by", "kind=B:kind:s1,price:mbf3", "--format", "jsonl"},
       "mbf: --layout-by kind=B: layout: column 15: unknown type \"mbf3\" (types: mbf4 mbf8 f4 "
       "f8 i1 i2 i4 u1 u2 u4 sN hN xN)\n"},
      {{"--layout-by", "kind=B:x5", "--format", "jsonl"},
       "mbf: --layout-by kind=B: layout: every field is hidden (xN), so there is nothing to "
       "show\n"},
      // The field must be one dump shows.
      {{"--layout", "kind:x1,n:i2,rest:h2", "--layout-by", kind_b, "--format", "jsonl"},
       "mbf: --layout-by: the layout has no field kind to tell the kinds by\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    strings args = {"dump"};
    // The last case brings a --layout of its own, so the common one is added only where a case has
    // none.
    if (std::find(c.options.begin(), c.options.end(), "--layout") == c.options.end()) {
      args.insert(args.end(), {"--layout", kinds_layout});
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in.dat");
    const outcome run = mbf(args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// Each --layout-by takes one value, so the input file may follow it.
TEST_F(dump_options, layout_by_before_the_file) {
  put("in.dat", kinds_records);
  const outcome run = mbf({"dump", "--layout", kinds_layout, "--format", "jsonl", "--layout-by",
                           "kind=A:x5", "--layout-by", kind_b, "in.dat"});
  EXPECT_EQ(run.exit, 1);
  // The complaint is about the layout of kind A, which shows that both options were read as pairs
  // with their own values and in.dat was not taken for one more kind.
  EXPECT_EQ(run.err,
            "mbf: --layout-by kind=A: layout: every field is hidden (xN), so there is nothing to "
            "show\n");
  const outcome one =
      mbf({"dump", "--layout", kinds_layout, "--format", "jsonl", "--layout-by", kind_b, "in.dat"});
  EXPECT_EQ(one.exit, 0) << one.err;
  EXPECT_EQ(lines_of(one.out).size(), 4u);
}

// A kind's value is the field's text as this dump writes it: with --fixed, without exponent.
TEST_F(dump_options, layout_by_values_are_the_text_dump_writes) {
  // In MBF 6000000 is 00 1B 37 97, the bytes that the h4 layout shows below. The second value, 1,
  // is of no listed kind and keeps the main layout.
  put("values.csv", "k\n6000000\n1\n");
  ASSERT_EQ(mbf({"load", "--layout", "k:mbf4", "-o", "in.dat", "values.csv"}).exit, 0);
  const outcome fixed = mbf({"dump", "--layout", "k:mbf4", "--fixed", "--format", "jsonl",
                             "--layout-by", "k=6000000:raw:h4", "in.dat"});
  EXPECT_EQ(fixed.exit, 0) << fixed.err;
  EXPECT_EQ(fixed.out, "{\"raw\":\"001B3797\"}\n{\"k\":1}\n");
  // Without --fixed the same bytes are written as 6e+06, so the option has to spell the value that
  // way; 6000000 is not the text compared here.
  const outcome plain = mbf({"dump", "--layout", "k:mbf4", "--format", "jsonl", "--layout-by",
                             "k=6e+06:raw:h4", "in.dat"});
  EXPECT_EQ(plain.out, "{\"raw\":\"001B3797\"}\n{\"k\":1}\n");
}

// Options that cannot all hold: one field tells the kinds, each value has one layout, and the
// record number column's name is free in every kind's layout.
TEST_F(dump_options, layout_by_refuses_kinds_that_contradict) {
  put("in.dat", kinds_records);
  const struct {
    strings options;
    const char* err;
  } cases[] = {
      {{"--layout-by", kind_b, "--layout-by", "kind=B:s5"},
       "mbf: --layout-by kind=B: the kind has a layout already\n"},
      {{"--layout-by", kind_b, "--layout-by", "n=2:s5"},
       "mbf: --layout-by n=2: the kinds are told by field kind already\n"},
      {{"--layout-by", "kind=B:kind:s1,record:mbf4", "--record-numbers"},
       "mbf: --layout-by kind=B: --record-numbers: the layout has a field named record already, "
       "the column's name\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    // CSV would also refuse a run without -o, so -o is given for both formats and the
    // contradiction is the only thing left to complain about.
    for (const char* format : {"jsonl", "csv"}) {
      strings args = {"dump", "--layout", kinds_layout, "--format", format, "-o", "out.txt"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back("in.dat");
      const outcome run = mbf(args);
      EXPECT_EQ(run.exit, 1);
      EXPECT_EQ(run.err, c.err);
      // Neither out.txt nor a file for a kind may exist, so the contradiction has to be found
      // before any output is created.
      EXPECT_EQ(joined(names()), "in.dat");
    }
  }
}

}  // namespace
}  // namespace msbin::test
