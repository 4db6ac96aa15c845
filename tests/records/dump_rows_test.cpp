// record_codec::dump_rows writes whole rows straight into a row writer's text: over generated
// layouts of every field type and records of random bytes and awkward strings, in every format,
// delimiter, number text, with and without record numbers, it must write what the cells one by
// one through dump_cells write (the reference), and fail on the same record with the same
// message.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "msbin/decimal_text.hpp"
#include "msbin/record_codec.hpp"
#include "msbin/row_writer.hpp"
#include "msbin/test/errors.hpp"
#include "stand_in_numbers.hpp"

namespace msbin::test {
namespace {

using bytes = std::vector<unsigned char>;

// The rows one cell at a time: the general path.
void dump_one_by_one(record_codec& codec, const unsigned char* records, std::size_t count,
                     std::size_t stride, std::uint64_t first, bool numbered, cell_writer& out) {
  // The value first + i serves twice: as the text of the number cell and as the record number
  // handed to dump_cells, so both count from first rather than from zero.
  for (std::size_t i = 0; i < count; ++i) {
    out.begin_row();
    if (numbered) {
      char* cell = out.number_begin();
      // to_chars writes no terminating null. It returns the end of the digits, and number_end
      // takes that pointer to learn how much of the reserved space was used.
      out.number_end(std::to_chars(cell, cell + max_number_text, first + i).ptr);
    }
    codec.dump_cells(records + i * stride, first + i, out);
    out.end_row();
  }
}

// A row writer seen only through the cell calls, without its frame.
class cells_only final : public cell_writer {
 public:
  explicit cells_only(row_writer& out) : out_(out) {}
  void begin_row() override { out_.begin_row(); }
  // The caller gets the wrapped writer's own pointer and writes its digits there, so number_end
  // must pass back an end within that same space before any other call.
  char* number_begin(std::size_t max) override { return out_.number_begin(max); }
  void number_end(char* end) override { out_.number_end(end); }
  void text(std::string_view utf8) override { out_.text(utf8); }
  void end_row() override { out_.end_row(); }

 private:
  // Not owned: the row_writer must outlive this wrapper, and the finished text is read from it.
  row_writer& out_;
};

// Texts that need quotes, escapes or care in some format, as code page bytes.
const std::string awkward[] = {
    "",
    "a,b",
    "say \"hi\"",
    "tab\there",
    "line\nend",
    "cr\rlf",
    "back\\slash",
    "semi;",
    std::string("\0nul", 4),
    "\x01\x1F\x7F",
    "\xE9t\xE9",
    "   ",
    "e.5+-",
    "x",
};

// Builds one to six comma-separated name:type fields, such as
// "f0:mbf4,a_rather_long_field_name_1:s7". The index at the end of each name keeps names distinct
// within a layout.
std::string random_layout(std::mt19937& random) {
  static const char* const types[] = {"mbf4", "mbf8", "f4", "f8",   "i1",   "i2",
                                      "i4",   "u1",   "u2", "u4",   "s1",   "s7",
                                      "s12r", "h3",   "x2", "h300", "s2000"};
  const int fields = 1 + static_cast<int>(random() % 6);
  std::string text;
  for (int i = 0; i < fields; ++i) {
    if (i != 0) text += ',';
    // Some names longer than a short prefix, for JSON Lines.
    text.append(random() % 4 == 0 ? "a_rather_long_field_name_" : "f");
    text.append(std::to_string(i)).append(":").append(types[random() % std::size(types)]);
  }
  return text;
}

// Fills each record with random bytes, then overwrites some fields with values chosen for their
// type. Fields that match no branch keep the random bytes, among them about a quarter of the
// strings.
bytes random_records(const layout& fields, std::size_t count, std::mt19937& random) {
  bytes records(fields.record_size * count);
  for (std::size_t r = 0; r < count; ++r) {
    unsigned char* record = records.data() + r * fields.record_size;
    for (std::size_t b = 0; b < fields.record_size; ++b)
      record[b] = static_cast<unsigned char>(random());
    for (const field& f : fields.fields) {
      unsigned char* at = record + f.offset;
      const unsigned pick = random() % 4;
      if (f.type == field_type::str && pick != 0) {
        const std::string& text = awkward[random() % std::size(awkward)];
        // Padding comes first, so a short text ends in spaces; a long one is cut at the field's
        // width. In an s7 field, say "hi" loses its closing quote.
        std::memset(at, ' ', f.size);
        std::memcpy(at, text.data(), std::min(text.size(), f.size));
      } else if ((f.type == field_type::mbf4 || f.type == field_type::mbf8) && pick == 1) {
        at[f.size - 1] = 0;  // zero exponent: a zero, perhaps with stray bits
      } else if ((f.type == field_type::f4 || f.type == field_type::f8) && pick == 1) {
        // This sets the upper seven exponent bits and leaves the sign. The rest of the exponent
        // sits at the top of the byte below: one bit for f4, four for f8. The random fraction then
        // decides between infinity and NaN.
        at[f.size - 1] |= 0x7F;  // NaN or infinity, mostly
        at[f.size - 2] |= f.type == field_type::f4 ? 0x80 : 0xF0;
      } else if (f.type == field_type::mbf4 && pick == 2) {
        // A price, two decimals: the short digits' path.
        const float price = static_cast<float>(random() % 10000000) / 100;
        std::uint32_t ieee = 0;
        std::memcpy(&ieee, &price, 4);
        // Rebiasing adds 2 to the exponent, the sign moves from bit 31 to bit 23, and the fraction
        // stays put. For 1.00, e is 127, so the exponent byte becomes 129 and the stored bytes are
        // 00 00 00 81. A price of zero has e == 0 and must stay all zero, as adding 2 would make
        // it a nonzero number.
        const std::uint32_t e = (ieee >> 23) & 0xFF;
        const std::uint32_t mbf =
            e == 0 ? 0 : (e + 2) << 24 | (ieee >> 31) << 23 | (ieee & 0x7FFFFF);
        for (int b = 0; b < 4; ++b) at[b] = static_cast<unsigned char>(mbf >> (8 * b));
      }
    }
  }
  return records;
}

TEST(dump_rows, writes_what_the_cells_one_by_one_write) {
  // The fixed seed makes every run generate the same layouts and records, so a failure can be
  // repeated.
  std::mt19937 random(19860812);
  const number_text stand_in = stand_in_numbers();
  const number_text* const number_texts[] = {
      &decimal_number_text(false), &decimal_number_text(true), &basic_number_text(), &stand_in};
  // The delimiters e and . can also occur inside a number's text, and the double quote is itself
  // the quoting character, so number cells need as much care here as strings.
  const struct {
    row_format format;
    char delimiter;
  } formats[] = {{row_format::csv, ','},  {row_format::csv, ';'}, {row_format::csv, 'e'},
                 {row_format::csv, '.'},  {row_format::csv, '"'}, {row_format::tsv, ','},
                 {row_format::jsonl, ','}};
  for (int round = 0; round < 300; ++round) {
    const std::string layout_text = random_layout(random);
    const layout fields = parse_layout(layout_text);
    // From 0 to 39 records, so the empty dump is covered too.
    const std::size_t count = random() % 40;
    const bytes records = random_records(fields, count, random);
    const bool glyphs = random() % 2 == 0;
    const code_page strings("CP437", glyphs);
    const bool trim = random() % 2 == 0;
    const number_text& numbers = *number_texts[random() % std::size(number_texts)];
    for (const auto& format : formats) {
      for (const bool numbered : {false, true}) {
        SCOPED_TRACE(layout_text + " format " + std::to_string(static_cast<int>(format.format)) +
                     " delimiter " + format.delimiter + (numbered ? " numbered" : "") +
                     (glyphs ? " glyphs" : "") + (trim ? " trim" : "") + " numbers " +
                     std::to_string(&numbers - number_texts[0]));
        row_options options;
        options.delimiter = format.delimiter;
        if (numbered) options.number_column = "record";
        record_codec codec(fields, strings, numbers, false, trim);
        row_writer expected(format.format, fields, options);
        dump_one_by_one(codec, records.data(), count, fields.record_size, 7, numbered, expected);
        // In two calls, the second appending to the first's rows.
        row_writer direct(format.format, fields, options);
        // With 5 records, half is 2: the second call starts at the third record and numbers it 9.
        // With a single record the first call gets none and must add no row.
        const std::size_t half = count / 2;
        codec.dump_rows(records.data(), half, fields.record_size, 7, numbered, direct);
        codec.dump_rows(records.data() + half * fields.record_size, count - half,
                        fields.record_size, 7 + half, numbered, direct);
        ASSERT_EQ(direct.data(), expected.data());
        // The same rows once more, through a writer that offers dump_rows nothing but the cell
        // calls, so its fallback must agree with the reference as well.
        row_writer general(format.format, fields, options);
        cells_only cells(general);
        codec.dump_rows(records.data(), count, fields.record_size, 7, numbered, cells);
        ASSERT_EQ(general.data(), expected.data());
      }
    }
  }
}

TEST(dump_rows, fails_on_the_record_and_field_the_cells_fail_on) {
  const layout fields = parse_layout("n:i1,s:s8");
  const code_page jis("ISO-2022-JP");
  record_codec codec(fields, jis, decimal_number_text());
  // In the second record, ESC ( B selects ASCII, which ISO-2022-JP text already starts in. The
  // field therefore decodes to "a" and spaces, but encoding that gives no escape sequence, so the
  // bytes differ.
  bytes records{1, 'o',  'k', ' ', ' ', ' ', ' ', ' ', ' ',  //
                2, 0x1B, '(', 'B', 'a', ' ', ' ', ' ', ' '};
  for (const row_format format : {row_format::csv, row_format::tsv, row_format::jsonl}) {
    row_writer out(format, fields);
    // Numbering starts at 4, so the second record is reported as record 5 even though no number
    // column is written.
    EXPECT_EQ(message_of<record_error>(
                  [&] { codec.dump_rows(records.data(), 2, fields.record_size, 4, false, out); }),
              "record 5, field s: bytes that ISO-2022-JP would write differently for the same "
              "text, so they would not load back the same");
    // The row completed before the failure must remain intact. Only that prefix is compared,
    // because part of the failed row may follow it.
    row_writer first(format, fields);
    codec.dump(records.data(), 4, first);
    EXPECT_EQ(out.data().substr(0, first.size()), first.data());
  }
}

}  // namespace
}  // namespace msbin::test
