// The messages mended for migrations: a misspelt option named with the nearest one, a file
// shorter than one record, a layout file's errors by line, show's notes on bytes and its IEEE
// forms of the MBF zeros and the subnormal singles, and the field types in --help.
#include <gtest/gtest.h>

#include <string>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

// Runs mbf by its command line and compares its messages with the exact words expected. In each
// test, put writes the input files, mbf takes the arguments and, where given, the name of a file
// to feed as standard input, and the outcome holds exit status, output and error text. Most tests
// walk a table of cases, with SCOPED_TRACE naming the row that failed. A misused command line is
// expected to exit with 2, a file or layout that does not fit with 1.
class messages : public mbf_test {};

// Suggestions come from the options of the command being run, not from one common list: dump
// answers --formt with --format, but recode gets the bare message for the same misspelling.
TEST_F(messages, an_unknown_option_is_named_with_the_nearest_one) {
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
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    // Several rows name out.dat with -o; a refused command may leave no such file behind, so
    // in.dat has to be the only name.
    EXPECT_EQ(joined(names()), "in.dat");
  }
}

// Issue 20: the message leads to the fix, naming the record lengths that would divide the
// file, then the options that take the bytes after the last whole record anyway.
TEST_F(messages, a_file_that_is_no_whole_number_of_records_says_what_would_be) {
  // The lengths suggested divide the bytes after --skip. For 280 bytes, 7 x 40 and 8 x 35 fit,
  // while 7 x 39 is 273 and leaves 7. With 128 skipped, 152 is 4 x 38 or 2 x 76, and 3 x 39 is
  // 117, leaving 35. 23 is prime, so nothing is suggested. The options offered depend on the
  // command: dump's rows name --pad-last too, recode's only --ignore-trailing.
  const struct {
    std::string content;
    strings command;
    const char* err;
  } cases[] = {
      {"abc",
       {"dump", "--layout", "s:s20"},
       "mbf: in.dat: the file is 3 bytes, shorter than one record of 20 bytes (--ignore-trailing "
       "drops them, --pad-last keeps them as a last record padded with zeros)\n"},
      {"a",
       {"dump", "--layout", "s:s20"},
       "mbf: in.dat: the file is 1 byte, shorter than one record of 20 bytes (--ignore-trailing "
       "drops it, --pad-last keeps it as a last record padded with zeros)\n"},
      {"HDRabc",
       {"dump", "--layout", "s:s20", "--skip", "3"},
       "mbf: in.dat: the file is 6 bytes, 3 after the 3 skipped, shorter than one record of 20 "
       "bytes (--ignore-trailing drops them, --pad-last keeps them as a last record padded with "
       "zeros)\n"},
      {"abc",
       {"recode", "--layout", "a:mbf4,b:mbf8", "--to", "ieee", "-o", "out.dat"},
       "mbf: in.dat: the file is 3 bytes, shorter than one record of 12 bytes (--ignore-trailing "
       "accepts them)\n"},
      {std::string(23, 'a'),
       {"dump", "--layout", "s:s20"},
       "mbf: in.dat: the file is 23 bytes, which no record length near 20 divides; the layout's "
       "records of 20 bytes leave 3 bytes after record 1 (--ignore-trailing drops them, "
       "--pad-last keeps them as a last record padded with zeros)\n"},
      {std::string(280, 'a'),
       {"dump", "--layout", "s:s39"},
       "mbf: in.dat: the file is 280 bytes: 7 records of 40 bytes or 8 of 35; the layout's "
       "records are 39 bytes, which leave 7 bytes after record 7 (--ignore-trailing drops them, "
       "--pad-last keeps them as a last record padded with zeros)\n"},
      {std::string(128 + 152, 'a'),
       {"recode", "--layout", "a:s35,b:mbf4", "--to", "ieee", "--skip", "128", "-o", "out.dat"},
       "mbf: in.dat: the file is 280 bytes, 152 after the 128 skipped: 4 records of 38 bytes or "
       "2 of 76; the layout's records are 39 bytes, which leave 35 bytes after record 3 "
       "(--ignore-trailing accepts them)\n"},
      // Lengths that would make one record only are no suggestion.
      {std::string(30, 'a'),
       {"dump", "--layout", "s:s16"},
       "mbf: in.dat: the file is 30 bytes: 2 records of 15 bytes; the layout's records are 16 "
       "bytes, which leave 14 bytes after record 1 (--ignore-trailing drops them, --pad-last "
       "keeps them as a last record padded with zeros)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    put("in.dat", c.content);
    strings args = c.command;
    args.push_back("in.dat");
    const outcome run = mbf(args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // Piped, the size is learnt at the end.
  put("in.dat", "abc");
  // The second argument is the file fed to "-". Apart from the input's name, the message has to be
  // the one a named file gets.
  const outcome piped = mbf({"dump", "--layout", "s:s20", "-"}, "in.dat");
  EXPECT_EQ(piped.exit, 1);
  EXPECT_EQ(piped.err,
            "mbf: standard input: the file is 3 bytes, shorter than one record of 20 bytes "
            "(--ignore-trailing drops them, --pad-last keeps them as a last record padded with "
            "zeros)\n");
}

// Issue 20: a short last record that holds data can be kept, padded with zero bytes, and it is
// counted on standard error; records passed over are not padded, nor is a whole file.
TEST_F(messages, pad_last_keeps_a_short_last_record) {
  // The length 4 keeps the NUL, and the literal is split before "cd" because c and d are hex
  // digits that the \x00 escape would swallow. The file is 7 bytes for records of 4, so one zero
  // byte completes the second: q becomes 02 00, low byte first, which is 2.
  put("in.dat", std::string("ab\x01\x00", 4) + "cd\x02");
  const outcome run = mbf({"dump", "--layout", "n:s2,q:i2", "--pad-last", "in.dat"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "n,q\nab,1\ncd,2\n");
  EXPECT_EQ(run.err,
            "mbf: in.dat: the last record, 2, held 3 of its 4 bytes; 1 byte of zeros was added\n");
  // Skipping 4 bytes passes over record 1, yet the next is still numbered 2 in the table and in
  // the note: numbers count from the start of the file.
  const outcome numbered =
      mbf({"dump", "--layout", "n:s2,q:i2", "--pad-last", "--skip", "4", "--record-numbers", "-"},
          "in.dat");
  EXPECT_EQ(numbered.out, "record,n,q\n2,cd,2\n");
  EXPECT_EQ(numbered.err,
            "mbf: standard input: the last record, 2, held 3 of its 4 bytes; 1 byte of zeros was "
            "added\n");
  // --records 1 stops before the short record, so there is nothing to pad and no note to give.
  const outcome first_only =
      mbf({"dump", "--layout", "n:s2,q:i2", "--pad-last", "--records", "1", "in.dat"});
  EXPECT_EQ(first_only.out, "n,q\nab,1\n");
  EXPECT_EQ(first_only.err, "");
  put("whole.dat", std::string("ab\x01\x00", 4));
  EXPECT_EQ(mbf({"dump", "--layout", "n:s2,q:i2", "--pad-last", "whole.dat"}).err, "");
  const outcome both =
      mbf({"dump", "--layout", "n:s2,q:i2", "--pad-last", "--ignore-trailing", "in.dat"});
  EXPECT_EQ(both.exit, 2);
  EXPECT_EQ(both.err.substr(0, 42), "mbf: --ignore-trailing excludes --pad-last") << both.err;
}

// Issue 20: load says what a text it cannot read may be instead, and how to read it so.
TEST_F(messages, load_says_what_the_text_may_be_instead) {
  // The same name in two encodings: é is C3 A9 in UTF-8 and 82 in CP437. Byte 82 cannot begin a
  // UTF-8 character, which is why the second text fails.
  const std::string json = "{\"n\":\"Ren\xC3\xA9\",\"v\":-1}\n";
  const std::string cp437 = "n,v\nRen\x82,1\n";
  const struct {
    std::string text;
    strings options;
    bool piped;
    std::string err;
    const char* guards;
  } cases[] = {
      {json,
       {},
       false,
       "mbf: in.txt: line 1: bad quoting (a quote inside an unquoted field, or text after a "
       "closing quote) (the text looks like JSON Lines: --format jsonl reads it)\n",
       "JSON Lines read as CSV"},
      {"\xEF\xBB\xBF\n  " + json,
       {"--format", "tsv", "--no-header"},
       false,
       "mbf: in.txt: line 1: expected 2 fields, found 1 (the text looks like JSON Lines: --format "
       "jsonl reads it)\n",
       "as TSV, after a byte order mark and blank space"},
      {"n,v\n{1},x\n",
       {},
       false,
       "mbf: in.txt: line 2, field v: \"x\" is not a number\n",
       "a brace later on is no JSON"},
      {cp437,
       {},
       false,
       "mbf: in.txt: line 2, field n: text is not valid UTF-8 (if the text is CP437, as DOS "
       "programs wrote it, --text-encoding CP437 reads it)\n",
       "CP437 read as UTF-8"},
      {cp437,
       {},
       true,
       "mbf: standard input: line 2, field n: text is not valid UTF-8 (if the text is CP437, as "
       "DOS programs wrote it, --text-encoding CP437 reads it)\n",
       "piped"},
      {cp437, {"--text-encoding", "CP850"}, false, "", "a code page given is not second-guessed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    put("in.txt", c.text);
    strings args = {"load", "--layout", "n:s4,v:mbf4", "-o", "out.dat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.piped ? "-" : "in.txt");
    const outcome run = c.piped ? mbf(args, "in.txt") : mbf(args);
    EXPECT_EQ(run.err, c.err);
  }
  // Read as it says, each loads.
  put("in.txt", json);
  EXPECT_EQ(
      mbf({"load", "--layout", "n:s4,v:mbf4", "--format", "jsonl", "-o", "out.dat", "in.txt"}).err,
      "");
  put("in.txt", cp437);
  EXPECT_EQ(mbf({"load", "--layout", "n:s4,v:mbf4", "--text-encoding", "CP437", "-o", "out.dat",
                 "in.txt"})
                .err,
            "");
  // Both loads write out.dat, so these bytes are the second one's: "Ren", 82 as it was, then 1 as
  // an MBF single. Exponent byte 81 is 129, and 0.5 x 2^(129-128) is 1. The JSON text's -1 would
  // show 80 before the 81.
  EXPECT_EQ(hex(get("out.dat")), "52 65 6E 82 00 00 00 81");
}

TEST_F(messages, a_layout_file_is_read_and_its_errors_named_by_line) {
  // One record of 8 bytes: "ab", 01 00 for 1, and 00 00 00 82 for 2, since 82 hex is 130 and 0.5 x
  // 2^(130-128) is 2.
  put("in.dat", std::string("ab\x01\x00\x00\x00\x00\x82", 8));
  // New lines separate the fields here as commas do, CR LF included. Types are taken in either
  // case, while names reach the header with their case and suffix kept.
  put("good.layout",
      "# stock record, 8 bytes\r\n"
      "\r\n"
      "NAME$:S2   # LSET\r\n"
      "qty%:I2\r\n"
      "price!:Mbf4\r\n");
  const outcome good = mbf({"dump", "--layout", "@good.layout", "in.dat"});
  EXPECT_EQ(good.exit, 0) << good.err;
  EXPECT_EQ(good.out, "NAME$,qty%,price!\nab,1,2\n");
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
  EXPECT_EQ(suffix.out, "a#,b$\n25185," + std::string("\x01\0\0\0\0", 5) + "\u00E9\n");
}

TEST_F(messages, show_notes_digits_read_as_bytes_and_gives_what_conversions_give) {
  // Only the first form is ambiguous: eight bare digits could be four bytes or a number. A point,
  // 0x or spaces settle it, so one note is all that standard error holds.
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
    // MBF keeps the exponent in the last byte, and exponent 0 means zero whatever the other bits
    // are, so a set sign bit or the stray 12 34 56 still gives +0.0. The value 01 00 00 01 is
    // 2^-128 + 2^-151. Subnormal singles go in steps of 2^-149: 2^-128 is 2^21 steps, fraction
    // 200000 hex, and 2^-151 is lost. A double holds both.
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
      // rfind at position 0 tests whether the line starts with the text, so more may follow it. A
      // flag once set stays set, as the two lines stand among others.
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

// The footer has to be the same, to the letter, in the general help and in that of three commands;
// where it stands in the output is left open.
TEST_F(messages, help_lists_the_field_types_and_points_to_the_man_page) {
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
