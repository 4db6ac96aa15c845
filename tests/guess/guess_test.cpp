// Record files made here, of known layout, and what guess_layout and check_layout make of them.
#include "msbin/guess.hpp"

#include <gtest/gtest.h>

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
  // Cuts a value that is too long and pads a short one with spaces, so the field takes exactly
  // size bytes. Like the other field methods it returns the file, so that a record can be written
  // as one chain.
  record_file& text(const std::string& value, std::size_t size) {
    std::string padded = value.substr(0, size);
    padded.resize(size, ' ');
    data.insert(data.end(), padded.begin(), padded.end());
    return *this;
  }
  // Low byte first. 0x0A0D thus becomes the bytes 0D 0A, a CR LF, which is how some records below
  // end in a line break.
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
  // Open to the tests, which append whole files to it or cut bytes off its end.
  bytes data;

 private:
  // The converter leaves MBF bits in a variable of IEEE type. They are not a meaningful number
  // there, so they go straight to bytes and are never used in arithmetic. A result other than 0
  // means the value could not be converted, and fails the test.
  template <typename Ieee>
  record_file& mbf(Ieee value, int (*to_mbf)(const Ieee*, Ieee*)) {
    Ieee stored{};
    EXPECT_EQ(to_mbf(&value, &stored), 0) << value;
    const auto b = std::bit_cast<std::array<unsigned char, sizeof stored>>(stored);
    data.insert(data.end(), b.begin(), b.end());
    return *this;
  }
};

// The longest name has 15 characters, so none is cut in a field of 20. Several loops below pick by
// r % 12 and need the count to stay twelve.
const char* const names[] = {"Hammer",       "Screwdriver set", "Nails 40mm", "Wood glue",
                             "Sandpaper",    "Paint brush",     "Ladder",     "Tape measure",
                             "Spirit level", "Pliers",          "Saw",        "Drill bits"};

// Stock records: name:s20, qty:i2, price:mbf4 (26 bytes), as many as asked.
record_file stock(std::size_t records, std::uint32_t seed = 1) {
  // The standard fixes the output of mt19937, and plain remainders keep it the same on each
  // platform, so a seed stands for one certain file.
  std::mt19937 random(seed);
  record_file file;
  for (std::size_t r = 0; r < records; ++r) {
    file.text(names[random() % std::size(names)], 20);
    file.i2(static_cast<int>(random() % 500));
    // Prices run from 0.50 to 1000.49. The added half keeps zero out of the column.
    file.mbf4(static_cast<float>(random() % 100000) / 100.0f + 0.5f);
  }
  return file;
}

const msbin::guess::candidate& best(const msbin::guess::guess_result& result) {
  // With no candidate, a static empty one is returned, so that failure messages can still ask for
  // its reason. Otherwise the reference points into result, which must outlive its use.
  static const msbin::guess::candidate none;
  return result.candidates.empty() ? none : result.candidates.front();
}

// header and trailing are byte counts around the records. skip is given to the guesser and is not
// part of the expected header.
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
      // Random whole numbers divided by 128, so fractions vary but stay exact in binary. A record
      // is 8 + 8 + 6 = 22 bytes.
      f.mbf8(19900101.0 + r).mbf8(std::ldexp(static_cast<double>(random() % 1000000), -7));
      f.text(r % 2 ? "BUY" : "SELL", 6);
    }
    cases.push_back({"MBF doubles beside text", f.data, 0, 22, 0, 0, "f1:mbf8,f2:mbf8,f3:s6",
                     "MBF doubles (bytes 1-8, bytes 9-16)"});
  }
  {
    record_file f;
    // The header is padded to 26 bytes, the length of a record, so the record length still divides
    // the whole file and only the content sets the first record apart.
    f.text("STOCK LIST 1987 v2", 26);
    const bytes body = stock(40).data;
    f.data.insert(f.data.end(), body.begin(), body.end());
    cases.push_back({"a header record unlike the others", f.data, 0, 26, 26, 0,
                     "f1:s20,f2:i2,f3:mbf4", "after a header record"});
  }
  {
    record_file f = stock(40);
    f.raw({0x1A});
    cases.push_back(
        {"a 0x1A end byte", f.data, 0, 26, 0, 1, "f1:s20,f2:i2,f3:mbf4", "then a 0x1A end byte"});
  }
  {
    record_file f = stock(20);
    // Ten NUL records between the two runs and five at the end make the 15 never written. The five
    // at the end still count as records, so trailing stays 0.
    f.nul(26 * 10);
    const bytes more = stock(20, 2).data;
    f.data.insert(f.data.end(), more.begin(), more.end());
    f.nul(26 * 5);
    cases.push_back({"records never written, all NUL", f.data, 0, 26, 0, 0, "f1:s20,f2:i2,f3:mbf4",
                     "(15 never written)"});
  }
  {
    record_file f;
    f.text("PRICES", 10).raw({0, 0, 1, 2}).nul(14);  // a header of 28 bytes
    const bytes body = stock(40).data;
    // 10 + 4 + 14 = 28 bytes come first, which is no multiple of the 26-byte record, so the guess
    // must find where the records begin as well as their length.
    f.data.insert(f.data.end(), body.begin(), body.end());
    cases.push_back({"a header of another size", f.data, 0, 26, 28, 0, "f1:s20,f2:i2,f3:mbf4",
                     "after a header of 28 bytes"});
  }
  {
    record_file f;
    f.raw({'P', 'R', 'C', 0, 9, 9, 1});  // seven bytes of someone else's header
    const bytes body = stock(30).data;
    f.data.insert(f.data.end(), body.begin(), body.end());
    // With the seven bytes skipped, no header remains and the expected header is 0.
    cases.push_back({"bytes skipped before the records", f.data, 7, 26, 0, 0,
                     "f1:s20,f2:i2,f3:mbf4", "30 records"});
  }
  {
    std::mt19937 random(3);
    record_file f;
    for (int r = 0; r < 30; ++r) {
      // The text is at most 28 characters long, so spaces fill the rest of its 38 bytes; with the
      // line break, the record has 40.
      f.text(std::to_string(random() % 100000) + " points " + names[r % 12], 38).i2(0x0A0D);
    }
    cases.push_back({"text lines of a fixed length, CR LF as MKI$(2573)", f.data, 0, 40, 0, 0,
                     "f1:s38,f2:i2", "text (bytes 1-38)"});
  }
  {
    record_file f = stock(33);
    // 33 records make 858 bytes, and 856 remain. That is 32 whole records, or 832 bytes, and 24
    // bytes of the last one, which are expected as trailing.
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
    ASSERT_FALSE(result.candidates.empty()) << result.note;
    const msbin::guess::candidate& c = best(result);
    EXPECT_EQ(result.level, confidence::strong) << c.reason;
    EXPECT_EQ(c.record_size, row.record_size) << c.reason;
    EXPECT_EQ(c.header, row.header) << c.reason;
    EXPECT_EQ(c.trailing, row.trailing) << c.reason;
    EXPECT_EQ(c.layout, row.layout) << c.reason;
    EXPECT_NE(c.reason.find(row.reason_has), std::string::npos) << c.reason;
    // What it proposes is ready for --layout, and of the length it claims.
    EXPECT_EQ(msbin::parse_layout(c.layout).record_size, c.record_size);
  }
}

// Strong confidence is wrong for each of these inputs. Where note_has is set there must be no
// candidate either, and the note must give the reason; where it is null, a weaker candidate is
// allowed.
TEST(guess_layout, says_so_when_nothing_convinces) {
  struct row {
    const char* guards;
    bytes data;
    const char* note_has;  // in the note, when there is no candidate at all
  };
  std::vector<row> rows;
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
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
    // About one word in five ends its line, so line lengths vary and no fixed length fits them.
    while (prose.size() < 3000) {
      prose += names[random() % 12];
      prose += random() % 5 == 0 ? ".\r\n" : " ";
    }
    rows.push_back(
        {"text of lines that vary in length", bytes(prose.begin(), prose.end()), nullptr});
  }
  for (const row& r : rows) {
    SCOPED_TRACE(r.guards);
    const msbin::guess::guess_result result = msbin::guess::guess_layout(r.data);
    EXPECT_NE(result.level, confidence::strong) << best(result).reason;
    // Stock records of just three, and the prose, leave open whether there is a candidate, so
    // nothing more is checked for them.
    if (r.note_has != nullptr) {
      EXPECT_TRUE(result.candidates.empty()) << best(result).reason;
      EXPECT_NE(result.note.find(r.note_has), std::string::npos) << result.note;
    }
  }
}

// From 130 to 182 bytes of data the right length must already come first, but with weak
// confidence. This fixes the step between three records, which must not be strong, and the larger
// files above.
TEST(guess_layout, few_records_make_a_weak_guess) {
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
  for (int r = 0; r < 50; ++r) {
    f.text("Player " + std::to_string(r), 18).i2(0x0A0D);
    f.text(std::to_string(r * 37), 18).i2(r);
  }
  for (std::size_t top : {1u, 2u, 4u}) {
    msbin::guess::guess_options options;
    options.top = top;
    const msbin::guess::guess_result result = msbin::guess::guess_layout(f.data, options);
    ASSERT_FALSE(result.candidates.empty());
    // top is an upper bound and not a promised count, so fewer candidates are accepted.
    EXPECT_LE(result.candidates.size(), top);
    for (std::size_t i = 0; i < result.candidates.size(); ++i) {
      // Compares each candidate with those before it. A second layout of the same record length
      // would use up a place that another length could have.
      for (std::size_t k = 0; k < i; ++k) {
        EXPECT_NE(result.candidates[i].record_size, result.candidates[k].record_size);
      }
      const msbin::guess::candidate& c = result.candidates[i];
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

// The layout is given here, so the data may contradict it, and the summary must then name the
// field or the size that is wrong. A bad fit is a result with fits set to false, not an exception.
TEST(check_layout, scores_a_given_layout) {
  record_file eof = stock(20);
  // Three NUL bytes follow the 0x1A. Together they are four bytes after the 520 of the records,
  // and they do not spoil the fit.
  eof.raw({0x1A, 0, 0, 0});
  record_file short_last = stock(30);
  // 777 bytes remain: 29 whole records and 23 bytes of the thirtieth. This passes as a short last
  // record, while the five odd bytes of left_over, 785 - 780, do not.
  short_last.data.erase(short_last.data.end() - 3, short_last.data.end());
  record_file left_over = stock(30);
  left_over.raw({0xFF, 0xFE, 0x01, 0x02, 0x03});
  record_file doubles;
  // Each double takes 8 bytes, as do two singles, so the size agrees with the wrong layout and
  // only the values can give it away.
  for (int r = 0; r < 20; ++r) doubles.mbf8(1.0 / (r + 3));
  record_file zeros;
  for (int r = 0; r < 20; ++r) zeros.text(names[r % 12], 20).i2(r).mbf4(0);
  // In the case with x1 the layout is 27 bytes against records of 26, so the fields slide by one
  // more byte with each record. In the one with a skip of 60 only 52 bytes exist, and the rest
  // must count as 0 bytes, not wrap round below zero.
  const std::vector<fit_case> cases = {
      {"the layout that made the file", stock(30).data, "name:s20,qty:i2,price:mbf4", 0, true,
       "fits"},
      {"a record length that does not divide the size", stock(30).data, "s20,i2,mbf4,x1", 0, false,
       "field f3"},
      {"bytes left over that are no record", left_over.data, "s20,i2,mbf4", 0, false,
       "does not divide 785 bytes: 5 left over"},
      {"text read as MBF singles", stock(30).data, "mbf4,s16,i2,mbf4", 0, false,
       "field f1, bytes 1-4: 100% of the records hold no MBF number of plausible size"},
      {"MBF doubles read as singles", doubles.data, "mbf4,mbf4", 0, false, "field f1, bytes 1-4"},
      {"a 0x1A end byte and slack after the records", eof.data, "s20,i2,mbf4", 0, true, "fits"},
      {"a record longer than the data", stock(1).data, "s40", 0, false, "more than the 26 bytes"},
      {"a short last record", short_last.data, "s20,i2,mbf4", 0, true, "fits"},
      {"a skip past the end", stock(2).data, "s20,i2,mbf4", 60, false, "more than the 0 bytes"},
      {"zero in every record still fits", zeros.data, "s20,i2,mbf4", 0, true, "fits"},
  };
  for (const fit_case& row : cases) {
    SCOPED_TRACE(row.guards);
    const msbin::guess::layout_fit fit =
        msbin::guess::check_layout(row.data, msbin::parse_layout(row.layout), row.skip);
    EXPECT_EQ(fit.fits, row.fits) << fit.summary;
    EXPECT_NE(fit.summary.find(row.summary_has), std::string::npos) << fit.summary;
    // There is an entry for each field of the layout, hidden ones included, even when the data is
    // too short for a single record.
    EXPECT_EQ(fit.fields.size(), msbin::parse_layout(row.layout).fields.size());
    if (fit.fits && fit.trailing > 0) {
      EXPECT_NE(fit.size_reason, "") << "bytes left over are named";
    }
  }
}

TEST(check_layout, notes_strings_and_integers_without_failing) {
  // Programs keep binary in string fields; that is said, but the layout still fits.
  record_file f;
  // The values -1, -2, -4 and so on have MBF bytes with no readable text: -1 is 00 00 80 81. The
  // integers run from 20000 to 20019, which is unusual enough to be mentioned but not to fail the
  // layout.
  for (int r = 0; r < 20; ++r) f.mbf4(std::ldexp(-1.0f, r)).i2(20000 + r);
  const msbin::guess::layout_fit fit =
      msbin::guess::check_layout(f.data, msbin::parse_layout("s4,i2"));
  EXPECT_TRUE(fit.fits) << fit.summary;
  // ASSERT stops the test here, because the next lines index both entries.
  ASSERT_EQ(fit.fields.size(), 2u);
  EXPECT_EQ(fit.fields[0].reason, "bytes 1-4: 0% text");
  EXPECT_EQ(fit.fields[1].reason, "bytes 5-6: large or arbitrary values in 100% of the records");
}

}  // namespace
