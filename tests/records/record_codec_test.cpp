// The record codec: integers at their range edges, strings padded, trimmed, too long or not
// encodable, and round trips record -> row -> record and row -> record -> row in every format.
#include "msbin/record_codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "msbin/row_reader.hpp"
#include "msbin/row_writer.hpp"
#include "msbin/test/errors.hpp"
#include "msbin/test/hex.hpp"
#include "stand_in_numbers.hpp"

namespace msbin::test {
namespace {

using bytes = std::vector<unsigned char>;

// A layout, a code page and the stand-in numbers, with the conversions in both directions.
struct codec_fixture {
  explicit codec_fixture(const char* layout_text, const char* page = "CP437", bool truncate = false,
                         bool trim = false)
      : fields(parse_layout(layout_text)),
        text(page),
        numbers(stand_in_numbers()),
        codec(fields, text, numbers, truncate, trim) {}

  std::string dump(const std::vector<bytes>& records, row_format format, bool header = true) {
    row_writer out(format, fields);
    if (header) out.header();
    std::uint64_t number = 0;
    for (const bytes& record : records) {
      EXPECT_EQ(record.size(), fields.record_size);
      codec.dump(record.data(), ++number, out);
    }
    return std::string(out.data());
  }

  std::vector<bytes> load(const std::string& input, row_format format, bool header = true) {
    std::istringstream in(input);
    const auto reader = make_row_reader(format, fields, in, header);
    std::vector<bytes> records;
    row r;
    while (reader->next(r)) {
      records.emplace_back(fields.record_size, 0xEE);
      codec.load(r, records.back().data());
    }
    return records;
  }

  // Loads one row of cells given directly, as line 1.
  bytes load_cells(std::vector<std::string_view> cells) {
    bytes record(fields.record_size, 0xEE);
    codec.load(row{1, std::move(cells), {}}, record.data());
    return record;
  }

  layout fields;
  code_page text;
  number_text numbers;
  record_codec codec;
};

struct integer_case {
  const char* type;
  const char* text;
  const char* result;  // the field's bytes, or the error
};

TEST(record_codec, integer_text_and_range_edges) {
  const integer_case cases[] = {
      {"i1", "-128", "80"},
      {"i1", "127", "7F"},
      {"i1", "-129", "line 1, field v: integer -129 does not fit i1"},
      {"i1", "128", "line 1, field v: integer 128 does not fit i1"},
      {"i2", "-32768", "00 80"},
      {"i2", "2573", "0D 0A"},
      {"i2", "70000", "line 1, field v: integer 70000 does not fit i2"},
      {"i4", "-2147483648", "00 00 00 80"},
      {"i4", "2147483647", "FF FF FF 7F"},
      {"i4", "2147483648", "line 1, field v: integer 2147483648 does not fit i4"},
      {"u1", "255", "FF"},
      {"u1", "256", "line 1, field v: integer 256 does not fit u1"},
      {"u2", "65535", "FF FF"},
      {"u4", "0", "00 00 00 00"},
      {"u4", "4294967295", "FF FF FF FF"},
      {"u4", "4294967296", "line 1, field v: integer 4294967296 does not fit u4"},
      {"u4", "-1", "line 1, field v: integer -1 does not fit u4"},
      {"u4", "99999999999999999999999",
       "line 1, field v: integer 99999999999999999999999 does not fit u4"},
      {"i2", "-0", "00 00"},
      {"u2", "-0", "00 00"},
      {"i2", "+5", "05 00"},
      {"u1", "+0", "00"},
      {"i2", "007", "07 00"},
      {"i2", "1e3", "line 1, field v: \"1e3\" is not an integer"},
      {"i2", "5.0", "line 1, field v: \"5.0\" is not an integer"},
      {"i2", " 5", "05 00"},  // the spaces PRINT # puts around a number
      {"i2", "5 ", "05 00"},
      {"i2", " -5 ", "FB FF"},
      {"i2", " ", "line 1, field v: \" \" is not an integer"},
      {"i2", "", "line 1, field v: \"\" is not an integer"},
      {"i2", "-", "line 1, field v: \"-\" is not an integer"},
      {"i2", "+-5", "line 1, field v: \"+-5\" is not an integer"},
      {"i2", "0x10", "line 1, field v: \"0x10\" is not an integer"},
  };
  for (const integer_case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.text);
    codec_fixture f((std::string("v:") + c.type).c_str());
    std::string result;
    try {
      result = hex(f.load_cells({c.text}));
    } catch (const record_error& e) {
      result = e.what();
    }
    EXPECT_EQ(result, c.result);
  }
}

TEST(record_codec, integers_dump_in_decimal) {
  codec_fixture f("a:i1,b:i2,c:i4,d:u1,e:u2,g:u4");
  const bytes lowest{0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const bytes highest{0x7F, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F,
                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const bytes minus_one(f.fields.record_size, 0xFF);
  EXPECT_EQ(f.dump({lowest, highest, minus_one}, row_format::csv, false),
            "-128,-32768,-2147483648,0,0,0\n"
            "127,32767,2147483647,255,65535,4294967295\n"
            "-1,-1,-1,255,65535,4294967295\n");
}

TEST(record_codec, number_errors_name_line_and_field) {
  codec_fixture f("a:mbf4,b:mbf8,c:f4,d:f8");
  const struct {
    std::vector<std::string_view> cells;
    const char* message;
  } cases[] = {
      {{"abc", "0", "0", "0"}, "line 1, field a: \"abc\" is not a number"},
      {{"0", "1e39", "0", "0"}, "line 1, field b: 1e39 has no 8-byte MBF form"},
      {{"1e39", "0", "0", "0"}, "line 1, field a: 1e39 has no 4-byte MBF form"},
      {{"0", "0", "1e39", "0"}, "line 1, field c: 1e39 does not fit f4"},
      {{"0", "0", "0"}, "line 1: expected 4 fields, found 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(message_of<record_error>([&] { f.load_cells(c.cells); }), c.message);
  }
}

TEST(record_codec, numbers_pass_their_bits_little_endian) {
  codec_fixture f("a:mbf4,b:mbf8");
  const bytes record{0x03, 0xB2, 0x49, 0x83, 0, 0, 0, 0, 0, 0, 0x80, 0x00};
  EXPECT_EQ(f.dump({record}, row_format::csv, false), "2202644995,-0\n");
  EXPECT_EQ(hex(f.load_cells({"2202644995", "-0"})), hex(record));
}

TEST(record_codec, strings_lose_trailing_pad_on_dump_and_get_it_back_on_load) {
  codec_fixture f("s:s6,x2");
  const auto record = [](std::string_view text) {
    bytes r(8, 0);
    std::copy(text.begin(), text.end(), r.begin());
    return r;
  };
  EXPECT_EQ(f.dump({record("  ab  "), record("      "), record(std::string_view("a\0\0   ", 6))},
                   row_format::jsonl),
            "{\"s\":\"  ab\"}\n{\"s\":\"\"}\n{\"s\":\"a\\u0000\\u0000\"}\n");
  EXPECT_EQ(hex(f.load_cells({"ab"})), "61 62 20 20 20 20 00 00");
  EXPECT_EQ(hex(f.load_cells({""})), "20 20 20 20 20 20 00 00");
  EXPECT_EQ(hex(f.load_cells({"\u00C7a\u2591"})), "80 61 B0 20 20 20 00 00");
  // Spaces at the end of the text are padding, however many there are.
  EXPECT_EQ(hex(f.load_cells({"ab        "})), "61 62 20 20 20 20 00 00");

  // UTF-7 would end the base64 of U+001A with the space that follows it, and without that
  // space, at the end of the text, with a '-': the bytes stored are the latter, which dump.
  codec_fixture utf7("s:s8", "UTF-7");
  const bytes closed = utf7.load_cells({"a\x1A "});
  EXPECT_EQ(hex(closed), "61 2B 41 42 6F 2D 20 20");
  EXPECT_EQ(utf7.dump({closed}, row_format::csv, false), "a\x1A\n");
}

TEST(record_codec, trimming_takes_rsets_padding_off_right_aligned_fields_and_puts_it_back) {
  const auto record = [](std::string_view l, std::string_view r) {
    bytes out(l.begin(), l.end());
    out.insert(out.end(), r.begin(), r.end());
    return out;
  };
  const struct {
    const char* guards;
    bool trim;
    const char* left;   // s6, as LSET fills it
    const char* right;  // s6r, as RSET fills it
    const char* row;
  } cases[] = {
      {"without trimming a right-aligned field keeps its leading spaces", false, "ab    ", "    7B",
       "ab,    7B\n"},
      {"trimming drops RSET's leading spaces", true, "ab    ", "    7B", "ab,7B\n"},
      {"trimming leaves a left-aligned field's leading spaces, which are its text", true, "  ab  ",
       "   12A", "  ab,12A\n"},
      {"a field of spaces only is empty either way", true, "      ", "      ", ",\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guards);
    codec_fixture f("l:s6,r:s6r", "CP437", false, c.trim);
    const bytes r = record(c.left, c.right);
    const std::string row = f.dump({r}, row_format::csv, false);
    EXPECT_EQ(row, c.row);
    // Loaded back the same way, the record is the same: RSET's padding goes before the text.
    const std::vector<bytes> back = f.load(row, row_format::csv, false);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(hex(back[0]), hex(r));
  }
  codec_fixture loading("l:s6,r:s6r", "CP437", false, true);
  EXPECT_EQ(hex(loading.load_cells({"ab", "7B"})), "61 62 20 20 20 20 20 20 20 20 37 42");
  // Without trim a right-aligned field is padded after its text, so that a plain dump of text
  // another statement left-aligned there loads back the same.
  codec_fixture plain("l:s6,r:s6r");
  EXPECT_EQ(hex(plain.load_cells({"ab", "7B"})), "61 62 20 20 20 20 37 42 20 20 20 20");
}

TEST(record_codec, string_too_long_is_an_error_unless_truncation_is_asked_for) {
  codec_fixture strict("a:i1,s:s4");
  EXPECT_EQ(message_of<record_error>([&] {
              strict.load_cells({"1", "abcde"});
            }),
            "line 1, field s: text of 5 bytes does not fit s4");
  EXPECT_EQ(hex(strict.load_cells({"1", "abc\u00E9"})), "01 61 62 63 82");

  codec_fixture truncating("a:i1,s:s4", "CP437", true);
  EXPECT_EQ(hex(truncating.load_cells({"1", "abcde"})), "01 61 62 63 64");
  codec_fixture multi_byte("a:i1,s:s4", "SHIFT_JIS", true);
  EXPECT_EQ(hex(multi_byte.load_cells({"1", "A\u65E5\u672C"})), "01 41 93 FA 20");
}

// A cut text of a stateful encoding keeps its return to the initial state, so the field dumps
// as what was kept and loads back, without truncation, to the same bytes.
TEST(record_codec, truncated_stateful_text_dumps_and_loads_back_the_same) {
  struct cut_case {
    const char* page;
    const char* layout;
    const char* bytes;
  };
  const cut_case cases[] = {
      {"ISO-2022-JP", "s:s7", "20 20 20 20 20 20 20"},
      {"ISO-2022-JP", "s:s9", "1B 24 42 46 7C 1B 28 42 20"},
      {"UTF-7", "s:s6", "2B 5A 65 55 2D 20"},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.layout);
    codec_fixture truncating(c.layout, c.page, true);
    const bytes record = truncating.load_cells({"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8"});
    EXPECT_EQ(hex(record), c.bytes);
    codec_fixture strict(c.layout, c.page);
    for (const row_format format : {row_format::csv, row_format::tsv, row_format::jsonl}) {
      const std::vector<bytes> back = strict.load(strict.dump({record}, format), format);
      ASSERT_EQ(back.size(), 1u);
      EXPECT_EQ(hex(back[0]), c.bytes);
    }
  }
  // A cut after spaces: UTF-7 ends base64 with a space that is followed by more text, but with a
  // '-' at the end; the spaces kept are padding, so the '-' is written.
  codec_fixture truncating("s:s7", "UTF-7", true);
  const bytes record = truncating.load_cells({"`   x"});
  EXPECT_EQ(hex(record), "2B 41 47 41 2D 20 20");
  EXPECT_EQ(truncating.dump({record}, row_format::csv, false), "`\n");
}

TEST(record_codec, code_page_errors_name_record_or_line_and_field) {
  codec_fixture cp437("n:i1,s:s4");
  EXPECT_EQ(message_of<record_error>([&] {
              cp437.load_cells({"1", "5\u20AC"});
            }),
            "line 1, field s: character '\u20AC' (U+20AC) has no byte in CP437");
  codec_fixture ascii("n:i1,s:s4", "ASCII");
  EXPECT_EQ(message_of<record_error>([&] {
              ascii.dump({{1, 'o', 'k', ' ', ' '}, {2, 'b', 0x80, 'd', ' '}}, row_format::csv);
            }),
            "record 2, field s: byte 0x80 has no character in ASCII");
}

// Bytes that a multi-byte code page would spell differently for the same text load back as
// other bytes, so dump refuses them; the page's own spelling dumps and loads back as it was.
TEST(record_codec, multi_byte_strings_dump_only_in_the_spelling_encoding_gives) {
  codec_fixture jis("s:s8", "ISO-2022-JP");
  const bytes own{0x1B, '$', 'B', 0x46, 0x7C, 0x1B, '(', 'B'};  // U+65E5, shifted and back
  const std::string text = jis.dump({own}, row_format::csv, false);
  EXPECT_EQ(text, "\u65E5\n");
  EXPECT_EQ(jis.load(text, row_format::csv, false), std::vector<bytes>{own});
  const struct {
    bytes field;
    const char* guards;
  } others[] = {
      {{0x1B, '(', 'B', 'a', ' ', ' ', ' ', ' '}, "a shift to ASCII, where it is already"},
      {{0x1B, '$', 'B', 0x46, 0x7C, ' ', ' ', ' '}, "no shift back at the end"},
  };
  for (const auto& c : others) {
    SCOPED_TRACE(c.guards);
    EXPECT_EQ(message_of<record_error>([&] { jis.dump({c.field}, row_format::csv, false); }),
              "record 1, field s: bytes that ISO-2022-JP would write differently for the same "
              "text, so they would not load back the same");
  }
}

TEST(record_codec, hidden_fields_load_as_zero_bytes) {
  codec_fixture f("x2,a:u1,pad:x3");
  EXPECT_EQ(hex(f.load_cells({"9"})), "00 00 09 00 00 00");
}

// Every field type, with records that hit the edges a text format has to carry: quotes,
// separators, line breaks, backslashes, NUL and the pad byte inside strings, all-ones
// integers, the signed MBF zeros, the quiet NaNs; then random bytes.
std::vector<bytes> edge_records(const layout& fields) {
  std::vector<bytes> records;
  const auto make = [&](auto fill) {
    bytes r(fields.record_size, 0);
    for (const field& f : fields.fields) {
      if (f.visible()) fill(f, r.data() + f.offset);
    }
    records.push_back(std::move(r));
  };
  make([](const field&, unsigned char*) {});
  make([](const field& f, unsigned char* at) { std::memset(at, 0xFF, f.size); });
  const std::string_view texts[] = {"a,\"b\"", "1\t\\\n\r",    std::string_view("\0 x", 3),
                                    " ",       "\xFF\x7F\x01", "\"\"\"\"\"\""};
  for (const std::string_view text : texts) {
    make([&](const field& f, unsigned char* at) {
      switch (f.type) {
        case field_type::mbf4:
          std::memcpy(at, "\x00\x00\x80\x00", 4);
          break;
        case field_type::mbf8:
          std::memcpy(at, "\0\0\0\0\0\0\x80\0", 8);
          break;
        case field_type::f4:
          std::memcpy(at, "\x00\x00\xC0\x7F", 4);
          break;
        case field_type::f8:
          std::memcpy(at, "\0\0\0\0\0\0\xF8\x7F", 8);
          break;
        case field_type::str:
          std::memset(at, ' ', f.size);
          std::memcpy(at, text.data(), std::min(text.size(), f.size));
          break;
        default:
          std::memset(at, 0x80, f.size);
          at[0] = 0x01;
      }
    });
  }
  std::mt19937 random(20240601);
  for (int i = 0; i < 300; ++i) {
    make([&](const field& f, unsigned char* at) {
      for (std::size_t b = 0; b < f.size; ++b) at[b] = static_cast<unsigned char>(random());
    });
  }
  return records;
}

constexpr const char* every_type =
    "m4:mbf4,m8:mbf8,f4:f4,f8:f8,a:i1,b:i2,c:i4,d:u1,e:u2,g:u4,s:s6,pad:x3,t:s1";

TEST(record_codec, record_row_record_round_trip_in_every_format) {
  for (const row_format format : {row_format::csv, row_format::tsv, row_format::jsonl}) {
    for (const bool header : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(format)) + (header ? " header" : ""));
      codec_fixture f(every_type);
      const std::vector<bytes> records = edge_records(f.fields);
      const std::vector<bytes> back = f.load(f.dump(records, format, header), format, header);
      ASSERT_EQ(back.size(), records.size());
      for (std::size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(hex(back[i]), hex(records[i])) << "record " << i + 1;
    }
  }
}

TEST(record_codec, one_string_field_of_spaces_survives_csv_and_tsv) {
  for (const row_format format : {row_format::csv, row_format::tsv}) {
    codec_fixture f("s:s3");
    const std::vector<bytes> records{{' ', ' ', ' '}, {'a', ' ', ' '}, {' ', ' ', ' '}};
    EXPECT_EQ(f.load(f.dump(records, format, false), format, false), records);
  }
}

// Long names and a record of control bytes, which JSON writes as \u0001: the JSON Lines row is
// over 15 MiB and the CSV and TSV header rows over 9 MiB, past the 8 MiB a small layout gets;
// the reader takes whatever the writer made of the layout.
TEST(record_codec, rows_longer_than_8_mib_load_back) {
  const std::string name(3 << 20, 'n');
  const std::size_t size = (std::size_t{1} << 20) / 3;
  std::string layout_text;
  for (const char first : {'a', 'b', 'c'})
    layout_text += first + name + ":s" + std::to_string(size) + ",";
  layout_text.pop_back();
  codec_fixture f(layout_text.c_str());
  std::vector<bytes> records{bytes(f.fields.record_size, 0x01)};
  records[0][0] = '"';  // quoted in CSV
  for (const row_format format : {row_format::csv, row_format::tsv, row_format::jsonl}) {
    SCOPED_TRACE(static_cast<int>(format));
    const std::string text = f.dump(records, format);
    EXPECT_GT(text.find('\n'), std::size_t{8} << 20);
    const std::vector<bytes> back = f.load(text, format);
    ASSERT_EQ(back.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(back[i] == records[i]) << i;
  }
}

TEST(record_codec, row_record_row_round_trip_in_every_format) {
  struct text_case {
    row_format format;
    const char* text;
  };
  const text_case cases[] = {
      {row_format::csv,
       "n,v,s\n"
       "-0,-5,plain\n"
       "1078530011,32767,\"a,\"\"b\"\"\"\n"
       "0,0,\"two\nlines\"\n"
       "7,-32768,\n"},
      {row_format::tsv,
       "n\tv\ts\n"
       "-0\t-5\tpl, \"q\"\n"
       "1\t2\ttab\\there\\\\\n"
       "7\t-32768\t\n"},
      {row_format::jsonl,
       "{\"n\":-0,\"v\":-5,\"s\":\"plain\"}\n"
       "{\"n\":1,\"v\":2,\"s\":\"\\\"\\\\\\n\\u0001\u00E9\"}\n"
       "{\"n\":7,\"v\":-32768,\"s\":\"\"}\n"},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.text);
    codec_fixture f("n:mbf4,x1,v:i2,s:s12");
    EXPECT_EQ(f.dump(f.load(c.text, c.format), c.format), c.text);
  }
}

}  // namespace
}  // namespace msbin::test
