// The record library's text for migrations: hN fields as hex digits, numbers as BASIC's PRINT #
// writes them, fixed notation, and the CP437 pictures of control bytes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "msbin/code_page.hpp"
#include "msbin/decimal_text.hpp"
#include "msbin/record_codec.hpp"
#include "msbin/record_file.hpp"
#include "msbin/row_reader.hpp"
#include "msbin/row_writer.hpp"
#include "msbin/test/hex.hpp"

namespace msbin::test {
namespace {

using bytes = std::vector<unsigned char>;

// A codec on the project's decimal text, dumping rows of CSV.
struct codec_fixture {
  // When numbers is given it replaces the decimal text altogether, and fixed then has no effect.
  explicit codec_fixture(const char* layout_text, bool fixed = false, bool glyphs = false,
                         const number_text* numbers = nullptr)
      : fields(parse_layout(layout_text)),
        text("CP437", glyphs),
        codec(fields, text, numbers != nullptr ? *numbers : decimal_number_text(fixed)) {}

  // Only the pointer is handed on, so the record must hold at least record_size bytes. No header
  // is written, and the result is one CSV row with its line break.
  std::string dump(const bytes& record) {
    row_writer out(row_format::csv, fields);
    codec.dump(record.data(), 1, out);
    return std::string(out.data());
  }

  // The record for one row of cells, or the record_error's message.
  std::string load(std::vector<std::string_view> cells) {
    // The filler is a value the tests do not expect, so a byte that load leaves unwritten shows up
    // as EE in the hex.
    bytes record(fields.record_size, 0xEE);
    try {
      codec.load(row{1, std::move(cells), {}}, record.data());
    } catch (const record_error& e) {
      // An error comes back in place of the hex, so a table can hold good and refused cells in one
      // result column.
      return e.what();
    }
    return hex(std::string(record.begin(), record.end()));
  }

  // Members are built in the order they are declared, and codec is made from fields and text, so
  // it has to stay after both.
  layout fields;
  code_page text;
  record_codec codec;
};

TEST(hex_field, dumps_upper_case_digits_and_loads_either_case) {
  codec_fixture f("a:h1,b:h3");
  // h1 takes the first byte and h3 the other three, in record order: unlike a number, a hex field
  // is not turned round as little-endian.
  EXPECT_EQ(f.dump({0x00, 0x0A, 0xBC, 0xFF}), "00,0ABCFF\n");
  EXPECT_EQ(f.dump({0x7F, 0x00, 0x00, 0x00}), "7F,000000\n");
  const struct {
    std::string_view a;
    std::string_view b;
    const char* result;
  } cases[] = {
      {"00", "0abcff", "00 0A BC FF"},
      {"7f", "0ABCFF", "7F 0A BC FF"},
      {"Ff", "aBcDeF", "FF AB CD EF"},
      {"0", "000000", "line 1, field a: \"0\" is not 2 hex digits for h1"},
      {"000", "000000", "line 1, field a: \"000\" is not 2 hex digits for h1"},
      {"00", "00000", "line 1, field b: \"00000\" is not 6 hex digits for h3"},
      {"00", "0000000", "line 1, field b: \"0000000\" is not 6 hex digits for h3"},
      {"00", "", "line 1, field b: \"\" is not 6 hex digits for h3"},
      {"0x", "000000", "line 1, field a: \"0x\" is not 2 hex digits for h1"},
      {"00", "00 000", "line 1, field b: \"00 000\" is not 6 hex digits for h3"},
      {"00", " 00000", "line 1, field b: \" 00000\" is not 6 hex digits for h3"},
      {"00", "g00000", "line 1, field b: \"g00000\" is not 6 hex digits for h3"},
      {"-1", "000000", "line 1, field a: \"-1\" is not 2 hex digits for h1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "," + std::string(c.b));
    // An hN cell needs exactly 2N digits: a shorter one is not filled with zeros, and spaces are
    // not taken off as they are around numbers.
    EXPECT_EQ(f.load({c.a, c.b}), c.result);
  }
}

// Every byte value in each position dumps to its two digits and loads back.
TEST(hex_field, every_byte_round_trips) {
  codec_fixture f("h:h2");
  for (unsigned b = 0; b < 256; ++b) {
    // The second byte runs down while the first runs up, so 256 records take both positions
    // through all values. For b = 10 the record is 0A F5.
    const bytes record = {static_cast<unsigned char>(b), static_cast<unsigned char>(255 - b)};
    const std::string text = f.dump(record);
    // Four digits and the line break, which the substr below leaves out of the cell.
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(f.load({std::string_view(text).substr(0, 4)}),
              hex(std::string(record.begin(), record.end())));
  }
}

TEST(basic_number, spaces_and_d_exponents_read_as_dump_writes) {
  codec_fixture f("s:mbf4,d:mbf8,i:i2,e:f8");
  const struct {
    std::string_view s, d, i, e;
    std::string_view as_s, as_d, as_i, as_e;  // the same numbers as dump writes them
  } cases[] = {
      {" 5 ", " 5 ", " 5 ", " 5 ", "5", "5", "5", "5"},
      {"-1.5 ", "-1.5 ", "-2 ", "-1.5 ", "-1.5", "-1.5", "-2", "-1.5"},
      {"1.5E+10", "1.5D+10", "1", "1.5D+10", "1.5e10", "1.5e10", "1", "1.5e10"},
      {"2.5d-3", " 2.5d-03 ", "1", "2.5D3", "2.5e-3", "2.5e-3", "1", "2.5e3"},
      {".5D1", "5.D0", "1", "1D0", "5", "5", "1", "1"},
      {" -0 ", "-0", "0", "-0", "-0", "-0", "0", "-0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.d));
    // Both spellings are loaded and their results compared, so the table needs no bytes: ".5D1"
    // has to give the record that "5" gives.
    EXPECT_EQ(f.load({c.s, c.d, c.i, c.e}), f.load({c.as_s, c.as_d, c.as_i, c.as_e}));
  }
  // A D that is no exponent, and spaces inside a number, stay refused.
  const struct {
    std::string_view cell;
    const char* error;
  } errors[] = {
      {"D5", "line 1, field d: \"D5\" is not a number"},
      {"1D", "line 1, field d: \"1D\" is not a number"},
      {"1D+", "line 1, field d: \"1D+\" is not a number"},
      {"1D5D5", "line 1, field d: \"1D5D5\" is not a number"},
      {"1E5D5", "line 1, field d: \"1E5D5\" is not a number"},
      {"1 D5", "line 1, field d: \"1 D5\" is not a number"},
      {"- 1", "line 1, field d: \"- 1\" is not a number"},
      {"\t1", "line 1, field d: \"\\t1\" is not a number"},
      {"", "line 1, field d: \"\" is not a number"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(std::string(e.cell));
    // The cell goes into the mbf8 field d with zeros in the others, so the message can only be
    // about d. Spaces at the ends are dropped but a tab is not, and the message shows it escaped.
    EXPECT_EQ(f.load({"0", e.cell, "0", "0"}), e.error);
  }
}

TEST(basic_number, fixed_text_of_each_number_type) {
  codec_fixture plain("s:mbf4,d:mbf8,f:f4,e:f8");
  codec_fixture fixed("s:mbf4,d:mbf8,f:f4,e:f8", true);
  // The record is made once, by loading, so that both codecs dump the very same bytes.
  const std::string record_hex = plain.load({"6e6", "1.5e-5", "2e20", "-1e-6"});
  bytes record;
  // Each byte is two digits and a space, hence the step of 3.
  for (std::size_t i = 0; i < record_hex.size(); i += 3) {
    record.push_back(static_cast<unsigned char>(std::stoi(record_hex.substr(i, 2), nullptr, 16)));
  }
  EXPECT_EQ(plain.dump(record), "6e+06,1.5e-05,2e+20,-1e-06\n");
  // Fixed notation fills the shortest digits up with zeros: no single is exactly 2e20, yet the
  // text is a 2 and twenty zeros, not the stored value's full expansion.
  EXPECT_EQ(fixed.dump(record), "6000000,0.000015,200000000000000000000,-0.000001\n");
}

// Little-endian bytes of an integer.
bytes le(std::uint64_t bits, std::size_t size) {
  bytes b;
  for (std::size_t i = 0; i < size; ++i) b.push_back(static_cast<unsigned char>(bits >> (8 * i)));
  return b;
}

// Issue 20: a spreadsheet user wants 3.3 where BASIC printed 3.3, and the text of BASIC's
// overflow values; what BASIC's text does not keep is found field by field.
TEST(basic_number, mbf_fields_as_basic_prints_them) {
  codec_fixture basic("a:mbf4,b:mbf4,c:mbf8,d:f4,e:mbf4,z:mbf4", false, false,
                      &basic_number_text());
  const layout& fields = basic.fields;
  bytes record;
  // One entry for each field, in layout order and at its size, so that the joined bytes fall on
  // the layout's offsets.
  for (const bytes& field : {le(0x82533334, 4), le(0xFF7FFFFF, 4), le(0xFF7FFFFFFFFFFFFF, 8),
                             le(0x40533334, 4), le(0x80000000, 4), le(0x00800000, 4)}) {
    record.insert(record.end(), field.begin(), field.end());
  }
  // Fields a and d have the same low 23 bits, one as MBF and one as IEEE: BASIC's text rounds the
  // first to 3.3, while the IEEE field prints as 3.3000002.
  EXPECT_EQ(basic.dump(record), "3.3,1.701412E+38,1.701411834604692D+38,3.3000002,.5,0\n");
  const struct {
    bool reads_back;
    const char* guards;
  } fields_back[] = {
      {false, "a: the single above 3.3 prints as 3.3, which reads as the single nearest it"},
      {true, "b: BASIC's overflow value reads back from its printed text"},
      {false, "c: the largest double's text reads as the double nearest it, 12 units below"},
      {true, "d: an IEEE field keeps its shortest text"},
      {true, "e: .5 is exact"},
      {false, "z: BASIC's -0 prints as 0"},
  };
  for (std::size_t i = 0; i < fields.fields.size(); ++i) {
    SCOPED_TRACE(fields_back[i].guards);
    // The whole record is passed, and the field's offset finds the bytes in it. The table above is
    // indexed by field, so it needs a row for each one.
    EXPECT_EQ(number_reads_back(fields.fields[i], record.data(), basic_number_text()),
              fields_back[i].reads_back);
    // The shortest decimal text loses nothing, not even the sign of MBF's -0, so every field reads
    // back.
    EXPECT_TRUE(number_reads_back(fields.fields[i], record.data(), decimal_number_text()));
  }
  // The fields that do not read back show their loss here: a ends one unit lower, at 33 for 34, c
  // starts with F3 for FF, which is 12 units, and z has lost its sign bit.
  EXPECT_EQ(basic.load({"3.3", "1.701412E+38", "1.701411834604692D+38", "3.3000002", ".5", "0"}),
            "33 33 53 82 FF FF 7F FF F3 FF FF FF FF FF 7F FF 34 33 53 40 00 00 00 80 00 00 00 00");
  EXPECT_EQ(basic_numbers_inexact(3, 2, "a", "--numbers shortest"),
            "3 numbers as BASIC prints them do not read back to the same value, the first in "
            "record 2, field a (--numbers shortest keeps every value)");
  // One number puts the sentence in the singular, and with no option given the closing advice in
  // brackets is left out.
  EXPECT_EQ(basic_numbers_inexact(1, 7, "avg"),
            "1 number as BASIC prints it does not read back to the same value, the first in "
            "record 7, field avg");
}

TEST(glyphs, every_control_byte_has_its_picture_both_ways) {
  // Entry 0 is the picture of byte 1, as NUL has none; the 31 entries end at byte 0x1F.
  const char* const pictures[] = {
      "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022", "\u25D8",
      "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C", "\u25BA",
      "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8", "\u2191",
      "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC"};
  const code_page glyphs("CP437", true);
  const code_page plain("CP437");
  // Goes from 1 to 0x1F and then jumps to 0x7F, the one control byte above the printable ones. Its
  // picture is not in the table.
  for (unsigned b = 1; b <= 0x7F; b = b == 0x1F ? 0x7F : b + 1) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    const std::string picture = b == 0x7F ? "\u2302" : pictures[b - 1];
    std::string out;
    glyphs.decode(byte, out);
    EXPECT_EQ(out, picture);
    out.clear();
    EXPECT_TRUE(glyphs.encode(picture, out));
    EXPECT_EQ(hex(out), hex(byte));
    // Without glyphs the byte is the control character, and the picture has no byte.
    out.clear();
    plain.decode(byte, out);
    EXPECT_EQ(out, byte);
    out.clear();
    // CP437 without glyphs has no byte for the picture, so encoding throws and does not fall back
    // to the control byte.
    EXPECT_THROW(plain.encode(picture, out), encoding_error);
  }
  // NUL, the other bytes, and the control characters themselves are as without glyphs.
  std::string out;
  // The length is given because the text starts with a NUL, which would otherwise end it at once.
  glyphs.decode(std::string("\0A\x81\xFE", 4), out);
  // Seven bytes of UTF-8: one each for NUL and A, two for U+00FC and three for U+25A0.
  EXPECT_EQ(out, std::string("\0A\u00FC\u25A0", 7));
  out.clear();
  // Encoding takes the control character as well as its picture, so two different texts lead to
  // the same byte.
  EXPECT_TRUE(glyphs.encode("\x01\x1F", out));
  EXPECT_EQ(hex(out), "01 1F");
}

TEST(glyphs, a_picture_the_code_page_has_elsewhere_keeps_its_control_byte) {
  // CP850 and ISO-8859-1 hold the pilcrow and the section sign at bytes of their own.
  for (const char* name : {"CP850", "ISO-8859-1"}) {
    SCOPED_TRACE(name);
    const code_page page(name, true);
    std::string out;
    page.decode("\x13\x14\x15\x16", out);
    // Bytes 14 and 15 stay control characters: as pictures they would be encoded to the page's own
    // pilcrow and section sign, and the record would not load back the same. The pictures of 13
    // and 16 are in neither page, so those are used.
    EXPECT_EQ(out, "\u203C\x14\x15\u25AC");
    std::string back;
    EXPECT_TRUE(page.encode("\u203C\u00B6\u00A7\u25AC", back));
    // The two signs go to the page's own bytes, F4 and F5 in CP850 and B6 and A7 in ISO-8859-1,
    // not to 14 and 15.
    EXPECT_EQ(hex(back), std::string(name) == "CP850" ? "13 F4 F5 16" : "13 B6 A7 16");
  }
  // Glyphs are refused for these two multi-byte code pages, already when the page is constructed.
  EXPECT_THROW(code_page("SHIFT_JIS", true), encoding_error);
  EXPECT_THROW(code_page("UTF-8", true), encoding_error);
}

}  // namespace
}  // namespace msbin::test
