// The messages mended for migrations: a misspelt option named with the nearest one, a file
// shorter than one record, a layout file's errors by line, show's notes on bytes and its IEEE
// forms of the MBF zeros and the subnormal singles, and the field types in --help.
#include <gtest/gtest.h>

#include <string>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

// Each test writes small input files into its own fresh directory, runs the real mbf binary on
// them as a child process, and checks the exit status, standard output and standard error. Most
// error texts are compared whole, so a change of one character in a message fails here, while help
// and show output is searched for fragments. Cases in a loop share the directory and write over
// the same input name, so a case must put its file before it runs. When MSBIN_TEST_JOBS is set,
// dump and load also receive --jobs, and the same messages are expected of them.
class messages : public mbf_test {};

// The suggestion depends on the subcommand as well as the spelling: --formt brings up --format
// under dump, but nothing under recode.
TEST_F(messages, an_unknown_option_is_named_with_the_nearest_one) {
  // The file is whole records of the layout used below, so for dump and recode the option is the
  // only thing wrong. It is not CSV, so the load cases also need the option to be refused before
  // the input is parsed.
  put("in.dat", price_records());
  const struct {
    strings args;
    const char* err;
  } cases[] = {
      {{"dump", "--layout", price_layout, "--formt", "csv", "in.dat"},
       "mbf: dump: unknown option --formt; did you mean --format?\n"},
      // Before the required options: not "--layout is required".
      {{"dump", "--layot", price_layout, "in.dat"},
       "mbf: dump: unknown option --layot; did you mean --layout?\n"},
      {{"load", "--layot", price_layout, "-o", "out.dat", "in.dat"},
       "mbf: load: unknown option --layot; did you mean --layout?\n"},
      {{"load", "--layout", price_layout, "--ouput", "out.dat", "in.dat"},
       "mbf: load: unknown option --ouput; did you mean --output?\n"},
      {{"load", "--layout", price_layout, "--by-nam", "-o", "out.dat", "in.dat"},
       "mbf: load: unknown option --by-nam; did you mean --by-name?\n"},
      {{"dump", "--layout", price_layout, "--record-number", "in.dat"},
       "mbf: dump: unknown option --record-number; did you mean --record-numbers?\n"},
      {{"dump", "--layout", price_layout, "--skip-emtpy", "in.dat"},
       "mbf: dump: unknown option --skip-emtpy; did you mean --skip-empty?\n"},
      // Nothing near enough: no suggestion.
      {{"dump", "--layout", price_layout, "--zzzzzzz", "in.dat"},
       "mbf: dump: unknown option --zzzzzzz\n"},
      {{"recode", "--layout", price_layout, "--formt", "in.dat"},
       "mbf: recode: unknown option --formt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const outcome run = mbf(c.args);
    // A mistake on the command line exits with 2; the short files and bad layouts in the later
    // tests exit with 1.
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    // Several cases name out.dat, so this also checks that a refused command leaves neither an
    // output file nor a temporary one behind.
    EXPECT_EQ(joined(names()), "in.dat");
  }
}

// The count in the message is what remains after --skip: "HDRabc" is 6 bytes, 3 are skipped, and 3
// are left against a record of 20. The record size is the sum of the fields, 4 + 8 = 12 for mbf4
// and mbf8. One byte takes the singular, "is" and "it".
TEST_F(messages, a_file_shorter_than_one_record_says_so) {
  const struct {
    // A std::string rather than a pointer, because the last case is built at run time: 20 + 3
    // bytes, one whole record and a remainder.
    std::string content;
    strings command;
    const char* err;
  } cases[] = {
      {"abc",
       {"dump", "--layout", "s:s20"},
       "mbf: in.dat: 3 bytes are shorter than one record of 20 bytes (--ignore-trailing accepts "
       "them)\n"},
      {"a",
       {"dump", "--layout", "s:s20"},
       "mbf: in.dat: 1 byte is shorter than one record of 20 bytes (--ignore-trailing accepts "
       "it)\n"},
      {"HDRabc",
       {"dump", "--layout", "s:s20", "--skip", "3"},
       "mbf: in.dat: 3 bytes are shorter than one record of 20 bytes (--ignore-trailing accepts "
       "them)\n"},
      {"abc",
       {"recode", "--layout", "a:mbf4,b:mbf8", "--to", "ieee", "-o", "out.dat"},
       "mbf: in.dat: 3 bytes are shorter than one record of 12 bytes (--ignore-trailing accepts "
       "them)\n"},
      // After whole records, the message it always was.
      {std::string(20, 'a') + "abc",
       {"dump", "--layout", "s:s20"},
       "mbf: in.dat: 3 bytes after record 1 do not make a whole record of 20 bytes "
       "(--ignore-trailing accepts them)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    put("in.dat", c.content);
    strings args = c.command;
    args.push_back("in.dat");
    const outcome run = mbf(args);
    EXPECT_EQ(run.exit, 1);
    // This holds even for the case with one whole record before the stray bytes: neither a header
    // nor that row may come out.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // Piped, the size is learnt at the end.
  put("in.dat", "abc");
  // The second argument makes in.dat the child's standard input, and "-" tells mbf to read it, so
  // the message names standard input instead of the file.
  const outcome piped = mbf({"dump", "--layout", "s:s20", "-"}, "in.dat");
  EXPECT_EQ(piped.exit, 1);
  EXPECT_EQ(piped.err,
            "mbf: standard input: 3 bytes are shorter than one record of 20 bytes "
            "(--ignore-trailing accepts them)\n");
}

TEST_F(messages, a_layout_file_is_read_and_its_errors_named_by_line) {
  // The length 8 is given because the literal holds NUL bytes that would otherwise end the string.
  // The record splits as "ab", then 01 00 for 1, then 00 00 00 82, the MBF single for 2.
  put("in.dat", std::string("ab\x01\x00\x00\x00\x00\x82", 8));
  put("good.layout",
      "# stock record, 8 bytes\r\n"
      "\r\n"
      "NAME$:S2   # LSET\r\n"
      "qty%:I2\r\n"
      "price!:Mbf4\r\n");
  const outcome good = mbf({"dump", "--layout", "@good.layout", "in.dat"});
  EXPECT_EQ(good.exit, 0) << good.err;
  EXPECT_EQ(good.out, "NAME$,qty%,price!\nab,1,2\n");
  // A line number is expected only when the layout has more than one line; the last two cases give
  // a column alone. Columns count from 1 and point at the offending character: in "b:h0" the size
  // is column 4. A bad UTF-8 character is quoted whole, not as its first byte.
  const struct {
    const char* layout;
    const char* err;
  } cases[] = {
      {"a:i2,\n,b:i2\n", "mbf: layout: line 2, column 1: empty field\n"},
      {"# note\na:i2 b:i2\n",
       "mbf: layout: line 2, column 6: expected ',' or a new line before 'b'\n"},
      {"a:i2\nna\xC3\xAFve:s6\n",
       "mbf: layout: line 2, column 3: bad character '\xC3\xAF' in name\n"},
      {"a:i2\nb:h0\n", "mbf: layout: line 2, column 4: size 0 in 'h0'\n"},
      {"a%$:i2,b:s6", "mbf: layout: column 2: bad character '%' in name\n"},
      {"!:i2,b:s6", "mbf: layout: column 1: bad character '!' in name\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    put("bad.layout", c.layout);
    const outcome run = mbf({"dump", "--layout", "@bad.layout", "in.dat"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, c.err);
  }
  // '#' ends a name with BASIC's suffix only in a name; after a type it starts a comment.
  const outcome suffix = mbf({"dump", "--layout", "a#:i2#note\nb$:s6", "in.dat"});
  // The same 8 bytes read through another layout: "ab" as a little-endian i2 is 0x6261, or 25185,
  // and the other six bytes are text. Control bytes come out as they are, NULs included, and CP437
  // 0x82 becomes é.
  EXPECT_EQ(suffix.out, "a#,b$\n25185," + std::string("\x01\0\0\0\0", 5) + "\u00E9\n");
}

TEST_F(messages, show_notes_digits_read_as_bytes_and_gives_what_conversions_give) {
  // Four spellings of the same digits, of which only the bare one is ambiguous. The exact
  // comparison of standard error below proves that the decimal point, the 0x and the spaces each
  // keep the note away.
  const outcome digits = mbf({"show", "12345678", "12345678.0", "0x12345678", "12 34 56 78"});
  EXPECT_EQ(digits.exit, 0);
  EXPECT_EQ(digits.err,
            "mbf: 12345678: read as MBF bytes; for the decimal number write 12345678.0 or "
            "12345678e0\n");
  EXPECT_NE(digits.out.find("12 34 56 78: MBF single"), std::string::npos);
  EXPECT_NE(digits.out.find("12345678.0: decimal"), std::string::npos);

  const outcome sixteen = mbf({"show", "1234567812345678"});
  EXPECT_EQ(sixteen.err,
            "mbf: 1234567812345678: read as MBF bytes; for the decimal number write "
            "1234567812345678.0 or 1234567812345678e0\n");
  EXPECT_NE(sixteen.out.find(": MBF double"), std::string::npos);

  // Every MBF zero converts to +0.0, exactly; the IEEE single of exponent byte 1 or 2 is
  // subnormal and loses low bits, said once.
  const struct {
    // The last byte is the exponent, so 0x12345600 is a zero whatever its other bytes hold. 01 00
    // 00 01 is 2^-128 + 2^-151: the smallest step of an IEEE single is 2^-149, so the low bit goes
    // and 0x00200000 remains, while a double holds both bits.
    const char* value;
    const char* single;
    const char* dbl;
  } cases[] = {
      {"00 00 80 00", "  IEEE single  00 00 00 00              exact",
       "  IEEE double  00 00 00 00 00 00 00 00  exact"},
      {"00 00 00 00 00 00 80 00", "  IEEE single  00 00 00 00              exact",
       "  IEEE double  00 00 00 00 00 00 00 00  exact"},
      {"0x12345600", "  IEEE single  00 00 00 00              exact",
       "  IEEE double  00 00 00 00 00 00 00 00  exact"},
      {"01 00 00 01",
       "  IEEE single  00 00 20 00              lossy       sign 0  exponent 00  fraction 200000 "
       "(subnormal), low bits dropped",
       "  IEEE double  00 00 00 20 00 00 F0 37  exact"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const outcome run = mbf({"show", c.value});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("every MBF zero"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("subnormal), subnormal"), std::string::npos) << run.out;
    bool single = false;
    bool dbl = false;
    for (const std::string& line : lines_of(run.out)) {
      // rfind with position 0 matches only at the start of the line, so show may add text after
      // the expected part.
      single = single || line.rfind(c.single, 0) == 0;
      dbl = dbl || line.rfind(c.dbl, 0) == 0;
    }
    EXPECT_TRUE(single) << run.out;
    EXPECT_TRUE(dbl) << run.out;
  }
  const outcome help = mbf({"show", "--help"});
  EXPECT_NE(help.out.find("Bare decimal digits of that length (12345678) are read as bytes"),
            std::string::npos)
      << help.out;
}

TEST_F(messages, help_lists_the_field_types_and_points_to_the_man_page) {
  // Searched for as one block, so the order, spacing and line breaks of the field types must match
  // in the help of mbf itself and of all three subcommands listed below.
  const char* const footer =
      "Field types of a layout ([NAME:]TYPE, separated by commas or new lines):\n"
      "  mbf4 mbf8    MBF single and double, as MKS$ and MKD$ write them\n"
      "  f4 f8        IEEE 754 single and double (QuickBASIC 4 and later)\n"
      "  i1 i2 i4     signed little-endian integers; i2 is MKI$, i4 is MKL$\n"
      "  u1 u2 u4     unsigned little-endian integers\n"
      "  sN           N bytes of text, space-padded as LSET pads them\n"
      "  hN           N bytes shown as 2N hex digits, loaded back as they were\n"
      "  xN           N bytes carried along but not shown\n"
      "The man page (man mbf) has every option and example.\n";
  for (const strings& args : {strings{"--help"}, strings{"dump", "--help"},
                              strings{"load", "--help"}, strings{"recode", "--help"}}) {
    SCOPED_TRACE(args[0]);
    const outcome run = mbf(args);
    EXPECT_EQ(run.exit, 0);
    EXPECT_NE(run.out.find(footer), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Exit status: 0 done; 1 bad data"), std::string::npos);
  }
  const outcome dump = mbf({"dump", "--help"});
  // Only the presence of each option name is checked, which leaves the wording and order of the
  // option list free to change.
  for (const char* option : {"--records", "--count", "--record-numbers", "--skip-empty", "--glyphs",
                             "--fixed", "--delimiter", "--layout-by"}) {
    EXPECT_NE(dump.out.find(option), std::string::npos) << option;
  }
  const outcome load = mbf({"load", "--help"});
  for (const char* option : {"--text-encoding", "--delimiter", "--by-name", "--record-numbers",
                             "--glyphs", "--skip", "--header-from", "--count-at"}) {
    EXPECT_NE(load.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace msbin::test
