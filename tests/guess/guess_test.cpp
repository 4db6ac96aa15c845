// Record files made here, of known layout, and what guess_layout and check_layout make of them.
#include "msbin/guess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "msbin/layout.hpp"
#include "msbin/msbin.h"

namespace {

using bytes = std::vector<unsigned char>;
using msbin::guess::confidence;

// A record file under construction, field by field, as FIELD and LSET lay them out.
class record_file {
 public:
  // Adds exactly size bytes whatever the value: a longer value is cut, a shorter one padded with
  // spaces. Record offsets in all the cases below depend on that.
  record_file& text(const std::string& value, std::size_t size) {
    std::string padded = value.substr(0, size);
    padded.resize(size, ' ');
    data.insert(data.end(), padded.begin(), padded.end());
    return *this;
  }
  // Low byte first, in two's complement, so 2573 (0x0A0D) is stored as 0D 0A, which is CR LF.
  record_file& i2(int value) {
    data.push_back(static_cast<unsigned char>(value & 0xFF));
    data.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    return *this;
  }
  record_file& mbf4(float value) { return mbf(value, _fieeetomsbin); }
  record_file& mbf8(double value) { return mbf(value, _dieeetomsbin); }
  record_file& raw(std::initializer_list<unsigned char> values) {
    data.insert(data.end(), values);
    return *this;
  }
  record_file& nul(std::size_t count) {
    data.insert(data.end(), count, 0);
    return *this;
  }
  bytes data;

 private:
  // The converter leaves MBF bits in a variable of the IEEE type, so stored is a container of
  // bytes and no longer a meaningful number. bit_cast takes those bytes out in memory order. A
  // return other than 0 means that the value could not be converted, and fails the test.
  template <typename Ieee>
  record_file& mbf(Ieee value, int (*to_mbf)(const Ieee*, Ieee*)) {
    Ieee stored{};
    EXPECT_EQ(to_mbf(&value, &stored), 0) << value;
    const auto b = std::bit_cast<std::array<unsigned char, sizeof stored>>(stored);
    data.insert(data.end(), b.begin(), b.end());
    return *this;
  }
};

// Several cases index this with a literal 12, so the list must not get shorter. The longest name
// has 15 characters and fits the fields of 16, 20 and 30 bytes, but is cut in the 12-byte field
// used for check_layout.
const char* const names[] = {"Hammer",       "Screwdriver set", "Nails 40mm", "Wood glue",
                             "Sandpaper",    "Paint brush",     "Ladder",     "Tape measure",
                             "Spirit level", "Pliers",          "Saw",        "Drill bits"};

// Stock records: name:s20, qty:i2, price:mbf4 (26 bytes), as many as asked.
record_file stock(std::size_t records, std::uint32_t seed = 1) {
  // A fixed seed makes the same file on each run; another seed gives other rows of the same
  // layout.
  std::mt19937 random(seed);
  record_file file;
  for (std::size_t r = 0; r < records; ++r) {
    file.text(names[random() % std::size(names)], 20);
    // Quantities run from 0 to 499, so the high byte is only ever 0 or 1.
    file.i2(static_cast<int>(random() % 500));
    // Prices run from 0.50 to 1000.49; the half added keeps zero out of the field.
    file.mbf4(static_cast<float>(random() % 100000) / 100.0f + 0.5f);
  }
  return file;
}

// The reference points into result, so result must outlive it. With no candidates it is the static
// empty one, which lets failure messages read its reason without a check of their own.
const msbin::guess::candidate& best(const msbin::guess::guess_result& result) {
  static const msbin::guess::candidate none;
  return result.candidates.empty() ? none : result.candidates.front();
}

// The reason and the evidence of every field, as guess_lines prints them.
std::string said(const msbin::guess::candidate& c) {
  // Wrapping the one candidate in a result of its own keeps the text of the alternatives out, so a
  // phrase found here was said of this candidate.
  msbin::guess::guess_result one;
  one.candidates.push_back(c);
  one.level = c.level;
  return msbin::guess::guess_lines(one);
}

// Every field a proposal skips (xN) holds the same bytes in every record that is written:
// a dump of the proposal loses nothing.
void expect_nothing_hidden(std::span<const unsigned char> data, std::size_t skip,
                           const msbin::guess::candidate& c) {
  const msbin::layout layout = msbin::parse_layout(c.layout);
  // The header is counted from after the skipped bytes, so both are added to reach the first
  // record.
  const std::size_t first = skip + c.header;
  for (const msbin::field& f : layout.fields) {
    if (f.type != msbin::field_type::skip) continue;
    // Reset for each field. The first written record becomes the reference, and a field that
    // varies between any two records must differ from that reference somewhere.
    const unsigned char* seen = nullptr;
    for (std::size_t r = 0; r < c.records; ++r) {
      const unsigned char* record = data.data() + first + r * c.record_size;
      // A record of zeros counts as never written. Without this, a constant mark in a skipped
      // field would seem to vary wherever such a record lies.
      if (std::all_of(record, record + c.record_size, [](unsigned char b) { return b == 0; })) {
        continue;
      }
      if (seen == nullptr) seen = record + f.offset;
      // A failed ASSERT leaves only this function; the test that called it goes on with its next
      // row.
      ASSERT_TRUE(std::equal(seen, seen + f.size, record + f.offset))
          << f.name << " of " << c.layout << " varies, at record " << r + 1;
    }
  }
}

// skip is an input to the guess, while record_size, header, trailing and layout are what must come
// back, the sizes in bytes.
struct layout_case {
  const char* guards;
  bytes data;
  std::size_t skip;
  std::size_t record_size;
  std::size_t header;
  std::size_t trailing;
  const char* layout;
  const char* reason_has;  // a phrase the best candidate's reason must hold
};

std::vector<layout_case> layout_cases() {
  std::vector<layout_case> cases;
  cases.push_back({"strings, integers and MBF singles", stock(60).data, 0, 26, 0, 0,
                   "f1:s20,f2:i2,f3:mbf4", "60 records, none left over"});
  {
    std::mt19937 random(7);
    record_file f;
    for (int r = 0; r < 80; ++r) {
      // Scaling by 2^-7 divides by 128 exactly, giving amounts from 0 to about 7812.49 whose low
      // mantissa bytes are zero.
      f.mbf8(19900101.0 + r).mbf8(std::ldexp(static_cast<double>(random() % 1000000), -7));
      f.text(random() % 2 ? "BUY" : "SELL", 6);
    }
    cases.push_back({"MBF doubles beside text", f.data, 0, 22, 0, 0, "f1:mbf8,f2:mbf8,f3:s6",
                     "f2 mbf8, bytes 9-16: MBF doubles from"});
  }
  {
    record_file f;
    // The title is padded to 26 bytes, the length of one stock record, so the header takes the
    // place of a whole record.
    f.text("STOCK LIST 1987 v2", 26);
    const bytes body = stock(40).data;
    f.data.insert(f.data.end(), body.begin(), body.end());
    cases.push_back({"a header record unlike the others", f.data, 0, 26, 26, 0,
                     "f1:s20,f2:i2,f3:mbf4",
                     "after a header record (text \"STOCK LIST 1987 v2\")"});
  }
  {
    record_file f = stock(40);
    f.raw({0x1A});
    cases.push_back(
        {"a 0x1A end byte", f.data, 0, 26, 0, 1, "f1:s20,f2:i2,f3:mbf4", "then a 0x1A end byte"});
  }
  {
    record_file f = stock(20);
    // Ten unwritten records in the middle and five at the end make the 15 the reason must report,
    // out of 55 records in all.
    f.nul(26 * 10);
    // A second seed, so that the records after the gap do not repeat those before it.
    const bytes more = stock(20, 2).data;
    f.data.insert(f.data.end(), more.begin(), more.end());
    f.nul(26 * 5);
    cases.push_back({"records never written, all NUL", f.data, 0, 26, 0, 0, "f1:s20,f2:i2,f3:mbf4",
                     "(15 never written)"});
  }
  {
    record_file f;
    // 10 + 4 + 14 bytes are one record of 26 and 2 more, which is how the expected reason splits
    // the header.
    f.text("PRICES", 10).raw({0, 0, 1, 2}).nul(14);  // a header of 28 bytes
    const bytes body = stock(40).data;
    f.data.insert(f.data.end(), body.begin(), body.end());
    cases.push_back({"a header of another size", f.data, 0, 26, 28, 0, "f1:s20,f2:i2,f3:mbf4",
                     "after a header record and 2 bytes before it (text \"PRICES\")"});
  }
  {
    record_file f;
    // These seven bytes are passed over by the skip option, so the expected header is 0 and not 7.
    f.raw({'P', 'R', 'C', 0, 9, 9, 1});  // seven bytes of someone else's header
    const bytes body = stock(30).data;
    f.data.insert(f.data.end(), body.begin(), body.end());
    cases.push_back({"bytes skipped before the records", f.data, 7, 26, 0, 0,
                     "f1:s20,f2:i2,f3:mbf4", "30 records"});
  }
  {
    std::mt19937 random(3);
    record_file f;
    for (int r = 0; r < 30; ++r) {
      // The text is at most 28 characters, so at least ten spaces come before the CR LF in bytes
      // 39 and 40.
      f.text(std::to_string(random() % 100000) + " points " + names[r % 12], 38).i2(0x0A0D);
    }
    cases.push_back({"text lines of a fixed length, CR LF as MKI$(2573)", f.data, 0, 40, 0, 0,
                     "f1:s38,f2:i2", "f2 i2, bytes 39-40: CR LF in every record"});
  }
  {
    record_file f = stock(33);
    // 33 records are 858 bytes; without two of them 856 remain, which is 32 whole records and 24
    // bytes trailing.
    f.data.erase(f.data.end() - 2, f.data.end());  // the last price lacks its last two bytes
    cases.push_back({"a short last record", f.data, 0, 26, 0, 24, "f1:s20,f2:i2,f3:mbf4",
                     "then a short last record of 24 bytes"});
  }
  return cases;
}

TEST(guess_layout, finds_record_length_and_fields) {
  for (const layout_case& row : layout_cases()) {
    SCOPED_TRACE(row.guards);
    msbin::guess::guess_options options;
    options.skip = row.skip;
    const msbin::guess::guess_result result = msbin::guess::guess_layout(row.data, options);
    // ASSERT ends the whole test here, so the rows after this one are not tried.
    ASSERT_FALSE(result.candidates.empty()) << result.note;
    const msbin::guess::candidate& c = best(result);
    EXPECT_EQ(result.level, confidence::strong) << msbin::guess::guess_lines(result);
    EXPECT_EQ(c.record_size, row.record_size) << msbin::guess::guess_lines(result);
    EXPECT_EQ(c.header, row.header) << c.reason;
    EXPECT_EQ(c.trailing, row.trailing) << c.reason;
    EXPECT_EQ(c.layout, row.layout) << c.reason;
    EXPECT_NE(said(c).find(row.reason_has), std::string::npos) << said(c);
    // What it proposes is ready for --layout, and of the length it claims.
    EXPECT_EQ(msbin::parse_layout(c.layout).record_size, c.record_size);
    expect_nothing_hidden(row.data, row.skip, c);
  }
}

// CP437 as LSET stores it: the bytes of the code page, not UTF-8.
std::string cp437(std::initializer_list<unsigned char> code) {
  // Codes above 0x7F may become negative chars here, but text turns each back into an unsigned
  // char, so 0xE6 reaches the file as 0xE6.
  return std::string(code.begin(), code.end());
}

// The cases draw from this with a literal 14, so the list must not get shorter. No word is longer
// than six letters.
const char* const words[] = {"the", "price", "of",  "wheat", "rose", "in",     "county",
                             "and", "farm",  "was", "sold",  "at",   "market", "school"};

// Like layout_case but always guessed with default options, and with the level spelled out, since
// some of these files deserve only a weak guess.
struct kind_case {
  const char* guards;
  bytes data;
  std::size_t record_size;
  std::size_t header;
  const char* layout;
  confidence level;
  const char* said_has;  // in the reason or a field's evidence
};

std::vector<kind_case> kind_cases() {
  std::vector<kind_case> cases;
  // None is longer than four bytes, so each is padded with spaces in its field of six and none is
  // cut.
  const std::string units[] = {cp437({0xE6, 's'}),           cp437({0xF8, 'C'}), cp437({0xEA}),
                               cp437({0xF1, '0', '.', '5'}), cp437({'k', 0xEA}), "mA"};
  {
    // A right-aligned tag, two singles, a double, an MKI$ count and a unit in CP437.
    std::mt19937 random(19);
    record_file f;
    for (int r = 0; r < 19; ++r) {
      // Tags run from 1000 to 90999, four or five digits, so the padding below is three or four
      // spaces and the subtraction cannot wrap around.
      const std::string tag = std::to_string(1000 + random() % 90000);
      f.text(std::string(8 - tag.size(), ' ') + tag, 8);
      f.mbf4(static_cast<float>(random() % 10000) / 100.0f + 1.0f);
      // From -60 to 64.75 in steps of a quarter, so negative values occur and an exact zero can
      // too.
      f.mbf4(static_cast<float>(random() % 500) * 0.25f - 60.0f);
      f.mbf8(static_cast<double>(random() % 1000000) / 1000.0 + 0.001);
      f.i2(static_cast<int>(random() % 3000));
      f.text(units[random() % std::size(units)], 6);
    }
    cases.push_back({"a right-aligned tag, numbers, an integer and a CP437 unit", f.data, 32, 0,
                     "f1:s8,f2:mbf4,f3:mbf4,f4:mbf8,f5:i2,f6:s6", confidence::strong,
                     "f6 s6, bytes 27-32: 100% text"});
  }
  {
    // Numbers at MBF's ends: near 2^-128, and BASIC's overflow value, FF FF 7F FF.
    std::mt19937 random(5);
    record_file f;
    for (int r = 0; r < 30; ++r) {
      f.i2(r + 1);
      // The last byte is the MBF exponent: 1 to 6 gives values from 2^-128 to just under 2^-122,
      // and it is never 0, which would mean zero. The mask with 0x7F clears the sign bit. Calls
      // within braces run from left to right, so the random bytes keep their places.
      f.raw({static_cast<unsigned char>(random()), static_cast<unsigned char>(random()),
             static_cast<unsigned char>(random() & 0x7F), static_cast<unsigned char>(1 + r % 6)});
      if (random() % 3 == 0) {
        f.raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF});
      } else {
        // Dividing by 7 mostly gives fractions that never end in binary, so the mantissa is filled
        // down to its low bytes.
        f.mbf8(static_cast<double>(random() % 100000) / 7.0);
      }
      f.text(std::string(names[random() % 12]) + " " + words[random() % 14], 40);
    }
    cases.push_back({"numbers near 2^-128 and BASIC's overflow value", f.data, 54, 0,
                     "f1:i2,f2:mbf4,f3:mbf8,f4:s40", confidence::strong, "1.701412e+38"});
  }
  {
    // An article in records of 60 bytes, space-padded, with no line ends.
    std::mt19937 random(60);
    record_file f;
    for (int r = 0; r < 40; ++r) {
      std::string line;
      while (true) {
        const std::string w = words[random() % 14];
        // The 1 is for the space between words. As words have at most six letters, a line stops at
        // 54 to 60 characters, so text never cuts it and adds at most six spaces.
        if (line.size() + w.size() + 1 > 60) break;
        line += (line.empty() ? "" : " ") + w;
      }
      f.text(line, 60);
    }
    cases.push_back({"text records without line ends", f.data, 60, 0, "f1:s60", confidence::weak,
                     "f1 s60, bytes 1-60: 100% text"});
  }
  {
    record_file f;
    // Singles from 1.5 to 18 and doubles from 701.75 to 1804.5, all exact in binary: 144 bytes in
    // all, very little to judge by.
    for (int r = 0; r < 12; ++r) f.mbf4(1.5f * static_cast<float>(r + 1)).mbf8(100.25 * (r + 7));
    cases.push_back({"twelve records of a single and a double", f.data, 12, 0, "f1:mbf4,f2:mbf8",
                     confidence::strong, "f2 mbf8, bytes 5-12: MBF doubles from"});
  }
  {
    record_file f;
    for (int r = 0; r < 6; ++r) {
      // Records 1, 3 and 5 are left as NULs; 0, 2 and 4 hold the prices 2, 9 and 16.
      if (r % 2 == 1) {
        f.nul(14);
      } else {
        f.text(names[r], 10).mbf4(static_cast<float>(r) * 3.5f + 2.0f);
      }
    }
    cases.push_back({"six records, three never written", f.data, 14, 0, "f1:s10,f2:mbf4",
                     confidence::weak, "(3 never written)"});
  }
  {
    // A header record (a count and a title) before records of a name and two averages.
    std::mt19937 random(24);
    record_file f;
    // 2 + 22 bytes are the length of one record (16 + 4 + 4), and the count of 25 is the true
    // number of records that follow.
    f.i2(25).text("CLASS AVERAGES 1988", 22);
    for (int r = 0; r < 25; ++r) {
      f.text(names[random() % 12], 16).mbf4(60.0f + static_cast<float>(random() % 40) * 0.75f);
      f.mbf4(3.0f + static_cast<float>(random() % 7) * 0.5f);
    }
    cases.push_back({"a header record with a count and a title", f.data, 24, 24,
                     "f1:s16,f2:mbf4,f3:mbf4", confidence::strong,
                     "after a header record (text \"CLASS AVERAGES 1988\")"});
  }
  {
    // A right-aligned tag, a count too large to be small and a price: the tag's last two
    // letters, the count and the price read as a double too, but a double's low bytes are
    // mantissa, whose top bits are as often set as not.
    std::mt19937 random(48);
    record_file f;
    for (int r = 0; r < 20; ++r) {
      const std::string tag = std::to_string(1000 + random() % 90000);
      // The tag's last two bytes (9 and 10), this integer and the price make eight bytes, just the
      // size of the double that must not be proposed. Counts reach 29999, and the field is
      // expected as h2 where smaller counts elsewhere give i2.
      f.text(std::string(10 - tag.size(), ' ') + tag, 10).i2(static_cast<int>(random() % 30000));
      f.mbf4(static_cast<float>(random() % 100000) / 100.0f + 0.5f);
    }
    cases.push_back({"text, a large integer and a single are not read as a double", f.data, 16, 0,
                     "f1:s10,f2:h2,f3:mbf4", confidence::weak,
                     "f3 mbf4, bytes 13-16: MBF singles"});
  }
  {
    // A header whose count is the number of records after it, shaped like the records
    // themselves: a count and a name.
    std::mt19937 random(67);
    record_file f;
    // The header is 32 bytes like the records, and its 30 lies within the 20 to 419 that their own
    // counts span. Only its match with the number of records tells it apart, hence the weak level.
    f.i2(30).text("MEMBERS", 30);
    for (int r = 0; r < 30; ++r)
      f.i2(static_cast<int>(20 + random() % 400)).text(names[r % 12], 30);
    cases.push_back({"a header counting the records, shaped like one", f.data, 32, 32,
                     "f1:i2,f2:s30", confidence::weak,
                     "taken as a header for its count of 30 records, but the records hold such"});
  }
  {
    // Records of two like halves, a tiny single and a date each; those never written show
    // that the record is both halves.
    std::mt19937 random(135);
    record_file f;
    for (int r = 0; r < 120; ++r) {
      // 13 of the 120 records are left as 24 NULs, which is always two neighbours when the file is
      // read as records of 12 bytes.
      if (r % 9 == 4) {
        f.nul(24);
        continue;
      }
      for (int half = 0; half < 2; ++half) {
        // Exponents from -120 to -125 keep these singles tiny but above the smallest MBF can hold.
        f.mbf4(std::ldexp(1.0f + static_cast<float>(random() % 1000) / 1000.0f,
                          -120 - static_cast<int>(random() % 6)));
        f.mbf8(19800101.0 + static_cast<double>(random() % 150000));
      }
    }
    // The shorter length of 12 is still the one expected; the 24 bytes only have to be mentioned
    // in the reason.
    cases.push_back({"records never written in pairs", f.data, 12, 0, "f1:mbf4,f2:mbf8",
                     confidence::weak, "never written come 2 at a time, as records of 24 bytes"});
  }
  return cases;
}

TEST(guess_layout, finds_the_kinds_of_file_programs_write) {
  for (const kind_case& row : kind_cases()) {
    SCOPED_TRACE(row.guards);
    const msbin::guess::guess_result result = msbin::guess::guess_layout(row.data);
    ASSERT_FALSE(result.candidates.empty()) << result.note;
    const msbin::guess::candidate& c = best(result);
    const std::string lines = msbin::guess::guess_lines(result);
    EXPECT_EQ(c.record_size, row.record_size) << lines;
    EXPECT_EQ(c.header, row.header) << lines;
    EXPECT_EQ(c.layout, row.layout) << lines;
    EXPECT_EQ(result.level, row.level) << lines;
    // Looked for in the best candidate alone, while the failure message prints the whole result.
    EXPECT_NE(said(c).find(row.said_has), std::string::npos) << lines;
    expect_nothing_hidden(row.data, 0, c);
  }
}

TEST(guess_layout, is_never_strong_on_bytes_built_to_mislead) {
  struct row {
    const char* guards;
    bytes data;
  };
  std::vector<row> rows;
  {
    // One record of noise repeated, a byte or two changed in each copy.
    std::mt19937 random(11);
    bytes one(37);
    for (unsigned char& b : one) b = static_cast<unsigned char>(random());
    bytes noise;
    for (int r = 0; r < 120; ++r) {
      // Each copy starts again from the same record and has one byte overwritten, so changes do
      // not add up and the period of 37 bytes stays plain, though nothing in it is a field.
      bytes copy = one;
      copy[random() % copy.size()] = static_cast<unsigned char>(random());
      noise.insert(noise.end(), copy.begin(), copy.end());
    }
    rows.push_back({"periodic noise", noise});
  }
  {
    bytes repeated;
    // 200 records of 16 bytes, the byte going from 0 to 199: perfectly regular, yet with no sign
    // of what a field would be.
    for (int r = 0; r < 200; ++r)
      repeated.insert(repeated.end(), 16, static_cast<unsigned char>(r));
    rows.push_back({"records of one repeated byte", repeated});
  }
  rows.push_back({"a file of zeros", bytes(4096, 0)});
  {
    // A picture: rows of 80 bytes, a circle's edge drawn in set bits.
    bytes picture;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 80; ++x) {
        const double dx = x - 40, dy = (y - 50) * 0.8;
        // The distance from the centre at column 40, row 50: there d is 0 and the byte 0x55, while
        // at column 10 of that row d is 30 and the byte 0xFF. The factor 0.8 stretches the shape
        // to about 40 rows either way, so it fits in the 100.
        const double d = std::sqrt(dx * dx + dy * dy);
        picture.push_back(std::fabs(d - 30) < 2 ? 0xFF : d < 30 ? 0x55 : 0x00);
      }
    }
    rows.push_back({"a picture", picture});
  }
  for (const row& r : rows) {
    SCOPED_TRACE(r.guards);
    const msbin::guess::guess_result result = msbin::guess::guess_layout(r.data);
    EXPECT_NE(result.level, confidence::strong) << msbin::guess::guess_lines(result);
    // Even a weak guess or an alternative must not skip bytes that vary, so all candidates are
    // checked and not just the best.
    for (const msbin::guess::candidate& c : result.candidates) expect_nothing_hidden(r.data, 0, c);
  }
}

TEST(guess_layout, says_so_when_nothing_convinces) {
  struct row {
    const char* guards;
    bytes data;
    // A null pointer means that candidates are allowed, and then only the level is checked.
    const char* note_has;  // in the note, when there is no candidate at all
  };
  std::vector<row> rows;
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    // The three seeds give files of 4429, 4762 and 5095 bytes, so the result does not hang on one
    // file size.
    bytes noise(4096 + seed * 333);
    for (unsigned char& b : noise) b = static_cast<unsigned char>(random());
    rows.push_back({"random bytes", noise, "no record length stands out"});
  }
  rows.push_back({"three records only", stock(3).data, nullptr});
  rows.push_back({"too few bytes", bytes{1, 2, 3, 4, 5}, "too few bytes"});
  rows.push_back({"nothing", bytes{}, "no bytes"});
  rows.push_back({"every byte alike", bytes(5000, 0), "every byte is the same"});
  {
    std::mt19937 random(9);
    std::string prose;
    while (prose.size() < 3000) {
      prose += names[random() % 12];
      // About one name in five ends a line, so line ends fall at no fixed distance.
      prose += random() % 5 == 0 ? ".\r\n" : " ";
    }
    rows.push_back(
        {"text of lines that vary in length", bytes(prose.begin(), prose.end()), nullptr});
  }
  for (const row& r : rows) {
    SCOPED_TRACE(r.guards);
    const msbin::guess::guess_result result = msbin::guess::guess_layout(r.data);
    EXPECT_NE(result.level, confidence::strong) << best(result).reason;
    if (r.note_has != nullptr) {
      EXPECT_TRUE(result.candidates.empty()) << best(result).reason;
      EXPECT_NE(result.note.find(r.note_has), std::string::npos) << result.note;
    }
  }
}

TEST(guess_layout, few_records_make_a_weak_guess) {
  // 130 to 182 bytes: enough to find the length of 26, but too little to be sure of it.
  for (std::size_t records : {5u, 6u, 7u}) {
    SCOPED_TRACE(records);
    const msbin::guess::guess_result result = msbin::guess::guess_layout(stock(records).data);
    EXPECT_EQ(result.level, confidence::weak) << best(result).reason;
    EXPECT_EQ(best(result).record_size, 26u) << best(result).reason;
  }
}

TEST(guess_layout, alternatives_are_other_lengths_and_top_limits_them) {
  // Two interleaved kinds of 20-byte record: one record of 40 bytes, or of 20.
  record_file f;
  // Each turn writes 18 + 2 + 18 + 2 bytes. Both halves have the same shape, but only the first
  // ends in CR LF; the second ends in the number r, so lengths of 20 and 40 both have something
  // for them.
  for (int r = 0; r < 50; ++r) {
    f.text("Player " + std::to_string(r), 18).i2(0x0A0D);
    f.text(std::to_string(r * 37), 18).i2(r);
  }
  for (std::size_t top : {1u, 2u, 4u}) {
    msbin::guess::guess_options options;
    options.top = top;
    const msbin::guess::guess_result result = msbin::guess::guess_layout(f.data, options);
    ASSERT_FALSE(result.candidates.empty());
    EXPECT_LE(result.candidates.size(), top);
    for (std::size_t i = 0; i < result.candidates.size(); ++i) {
      // Comparing each candidate with those before it covers every pair once.
      for (std::size_t k = 0; k < i; ++k) {
        EXPECT_NE(result.candidates[i].record_size, result.candidates[k].record_size);
      }
      const msbin::guess::candidate& c = result.candidates[i];
      // Alternatives too must parse to the record length they claim, not just the first.
      EXPECT_EQ(msbin::parse_layout(c.layout).record_size, c.record_size) << c.layout;
    }
  }
}

struct fit_case {
  const char* guards;
  bytes data;
  const char* layout;
  std::size_t skip;
  bool fits;
  const char* summary_has;
};

TEST(check_layout, scores_a_given_layout) {
  record_file eof = stock(20);
  // Four bytes after the 20 records: the end byte and three of slack, which together must not
  // count against the layout.
  eof.raw({0x1A, 0, 0, 0});
  record_file short_last = stock(30);
  // 777 bytes are 29 whole records and 23 bytes of the thirtieth.
  short_last.data.erase(short_last.data.end() - 3, short_last.data.end());
  record_file left_over = stock(30);
  left_over.raw({0xFF, 0xFE, 0x01, 0x02, 0x03});
  record_file doubles;
  // Values from 1/3 down to 1/22. The first four bytes of such a double are the low part of its
  // mantissa, which a layout of two singles wrongly takes for a number.
  for (int r = 0; r < 20; ++r) doubles.mbf8(1.0 / (r + 3));
  record_file zeros;
  for (int r = 0; r < 20; ++r) zeros.text(names[r % 12], 20).i2(r).mbf4(0);
  // BASIC writes -0 itself (00 00 80 00): a zero, unlike a zero with other stray bits.
  record_file negative_zeros;
  record_file stray_zeros;
  for (int r = 0; r < 20; ++r) {
    negative_zeros.text(names[r % 12], 20).i2(r);
    stray_zeros.text(names[r % 12], 20).i2(r);
    // 7 of the 20 records get the special zero. The two files differ only in the lowest bit of its
    // first byte, so that bit alone decides between fitting and not.
    if (r % 3 == 0) {
      negative_zeros.raw({0x00, 0x00, 0x80, 0x00});
      stray_zeros.raw({0x01, 0x00, 0x80, 0x00});
    } else {
      negative_zeros.mbf4(static_cast<float>(r) * 1.5f);
      stray_zeros.mbf4(static_cast<float>(r) * 1.5f);
    }
  }
  // Fields without a name are called f1, f2 and so on, as the summaries expect. With x1 added the
  // record is 27 bytes, so each record is read one byte further off than the last. A skip of 60 in
  // a file of 52 bytes must leave 0 bytes, not a size that wraps around.
  const std::vector<fit_case> cases = {
      {"the layout that made the file", stock(30).data, "name:s20,qty:i2,price:mbf4", 0, true,
       "fits"},
      {"a record length that does not divide the size", stock(30).data, "s20,i2,mbf4,x1", 0, false,
       "field f3"},
      {"bytes left over that are no record", left_over.data, "s20,i2,mbf4", 0, false,
       "does not divide 785 bytes: 5 left over"},
      {"text read as MBF singles", stock(30).data, "mbf4,s16,i2,mbf4", 0, false,
       "field f1, bytes 1-4: no MBF singles in any record"},
      {"MBF doubles read as singles", doubles.data, "mbf4,mbf4", 0, false, "field f1, bytes 1-4"},
      {"a 0x1A end byte and slack after the records", eof.data, "s20,i2,mbf4", 0, true, "fits"},
      {"a record longer than the data", stock(1).data, "s40", 0, false, "more than the 26 bytes"},
      {"a short last record", short_last.data, "s20,i2,mbf4", 0, true, "fits"},
      {"a skip past the end", stock(2).data, "s20,i2,mbf4", 60, false, "more than the 0 bytes"},
      {"zero in every record still fits", zeros.data, "s20,i2,mbf4", 0, true, "fits"},
      {"BASIC's -0 is a zero", negative_zeros.data, "s20,i2,mbf4", 0, true, "fits"},
      {"a zero with other bits set is no number", stray_zeros.data, "s20,i2,mbf4", 0, false,
       "field f3"},
  };
  for (const fit_case& row : cases) {
    SCOPED_TRACE(row.guards);
    const msbin::guess::layout_fit fit =
        msbin::guess::check_layout(row.data, msbin::parse_layout(row.layout), row.skip);
    EXPECT_EQ(fit.fits, row.fits) << fit.summary;
    EXPECT_NE(fit.summary.find(row.summary_has), std::string::npos) << fit.summary;
    // Each field of the layout gets an entry even when the layout cannot fit, as when one record
    // is longer than the data.
    EXPECT_EQ(fit.fields.size(), msbin::parse_layout(row.layout).fields.size());
    if (fit.fits && fit.trailing > 0) {
      EXPECT_NE(fit.size_reason, "") << "bytes left over are named";
    }
  }
}

TEST(check_layout, judges_each_field_with_its_evidence) {
  // The overflow value BASIC stores is a number like any other.
  record_file f;
  for (int r = 0; r < 20; ++r) {
    f.text(names[r % 12], 12);
    // Five records hold the overflow value, the first among them; the others run from 2.5 to 47.5.
    // That gives the range from 2.5 to 1.701412e+38 in the evidence expected below.
    if (r % 4 == 0) {
      f.raw({0xFF, 0xFF, 0x7F, 0xFF});
    } else {
      f.mbf4(static_cast<float>(r) * 2.5f);
    }
  }
  const msbin::guess::layout_fit right =
      msbin::guess::check_layout(f.data, msbin::parse_layout("name:s12,value:mbf4"));
  EXPECT_TRUE(right.fits) << right.summary;
  ASSERT_EQ(right.fields.size(), 2u);
  EXPECT_TRUE(right.fields[0].evidence.evident) << right.fields[0].evidence.evidence;
  EXPECT_TRUE(right.fields[1].evidence.evident) << right.fields[1].evidence.evidence;
  EXPECT_EQ(right.fields[1].evidence.evidence,
            "MBF singles from 2.5 to 1.701412e+38 in 20 of 20 records");

  // The same 16 bytes per record, with the single laid over the start of the name and the real
  // number left under x4. The size agrees, so only the fields can show the mistake.
  const msbin::guess::layout_fit wrong =
      msbin::guess::check_layout(f.data, msbin::parse_layout("value:mbf4,name:s8,more:x4"));
  EXPECT_FALSE(wrong.fits);
  ASSERT_EQ(wrong.fields.size(), 3u);
  EXPECT_FALSE(wrong.fields[0].fits);
  // rfind from position 0 finds the phrase only at the very start, so this tests what the summary
  // begins with.
  EXPECT_EQ(wrong.summary.rfind("field value, bytes 1-4:", 0), 0u) << wrong.summary;
  EXPECT_EQ(wrong.fields[2].reason, "bytes 13-16: bytes that vary, never shown");
  const std::string lines = msbin::guess::check_lines(wrong);
  EXPECT_EQ(lines.substr(0, lines.find('\n')), "does not fit: 20 records; " + wrong.summary);
}

TEST(check_layout, notes_strings_and_integers_without_failing) {
  // Programs keep binary in string fields; that is said, but the layout still fits.
  record_file f;
  // Negative powers of two, from -1 to -524288. As MBF, -1 is 00 00 80 81: two NULs, then two
  // bytes of 0x80 or above, which is odd content for a string but no reason to reject the layout.
  for (int r = 0; r < 20; ++r) f.mbf4(std::ldexp(-1.0f, r)).i2(20000 + r);
  const msbin::guess::layout_fit fit =
      msbin::guess::check_layout(f.data, msbin::parse_layout("s4,i2"));
  EXPECT_TRUE(fit.fits) << fit.summary;
  ASSERT_EQ(fit.fields.size(), 2u);
  EXPECT_EQ(fit.fields[0].reason, "bytes 1-4: 50% text, 50% of it code-page");
  EXPECT_EQ(fit.fields[1].reason,
            "bytes 5-6: integers from 20000 to 20019; large or arbitrary values in 100% of the "
            "records");
}

}  // namespace
