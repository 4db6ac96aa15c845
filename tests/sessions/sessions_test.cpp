// The sessions as a front end other than the command uses them: bytes in memory, settings
// instead of options. Which records, their numbers as GET counts them, the notices and the
// errors; the same output on one thread and on several; what recode keeps of -0 and loses.
#include "msbin/sessions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "msbin/msbin.h"
#include "msbin/record_file.hpp"

namespace msbin {
namespace {

using bytes = std::string;

// The span borrows the string's bytes, so the string must outlive whatever is built on the span.
// The tests therefore pass a named value or a parameter, and a temporary handed to dump() lasts
// until that call returns.
std::span<const unsigned char> view(const bytes& b) {
  return {reinterpret_cast<const unsigned char*>(b.data()), b.size()};
}

// Low byte first, as the records store integers: i2(258) is 02 01. Just the low 16 bits of v are
// kept, so the record numbers up to 39999 in the recode tests wrap as a bit pattern, which does no
// harm there because the field is passed through unconverted.
bytes i2(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// The last byte is the exponent, and 0x81 with no fraction bits is 1. The length is spelled out
// because the literal holds zero bytes, at the first of which a plain C string would end.
const bytes mbf_one("\x00\x00\x00\x81", 4);
const bytes mbf_stray_zero("\x01\x00\x00\x00", 4);  // exponent 0, a fraction bit set

// n:i2,v:mbf4 records, n counting from 1, v 1 but where a stray zero is asked for.
bytes records(int count, const std::vector<int>& stray_at = {}) {
  bytes out;
  for (int n = 1; n <= count; ++n) {
    out += i2(n);
    // Each record is 6 bytes, two of n and four of v, a size the tests' headers and chunk sizes
    // build on. With 3 in stray_at, the third record is 03 00 01 00 00 00.
    out +=
        std::find(stray_at.begin(), stray_at.end(), n) != stray_at.end() ? mbf_stray_zero : mbf_one;
  }
  return out;
}

struct dumped {
  bytes rows;
  notices said;
};

// Runs a whole dump in one call, with a new session and sink each time so that nothing carries
// over between cases. Errors from the constructor and from run() both pass through to the caller,
// which lets expect_error wrap the call. Only the first sink is given, so the settings must not
// ask for an output per kind.
dumped dump(dump_settings settings, const bytes& input) {
  dump_session session(std::move(settings));
  memory_source source(view(input));
  string_sink sink;
  dumped out;
  out.said = dump_notices(session.run(source, sink));
  out.rows = sink.bytes;
  return out;
}

// Error is named by the caller and Body is deduced. The whole message has to match, since the
// right exception type with other words is a failure too. An exception of an unrelated type is not
// caught here and goes on to the test framework.
template <typename Error, typename Body>
void expect_error(Body body, const std::string& message) {
  try {
    body();
    ADD_FAILURE() << "no error; expected " << message;
  } catch (const Error& e) {
    // The expected text is a std::string, so this compares characters and not the pointers that
    // two C strings would compare.
    EXPECT_EQ(e.what(), message);
  }
}

TEST(dump_session, records_and_their_numbers_as_get_counts_them) {
  struct row {
    const char* guards;
    std::uint64_t skip;
    std::uint64_t first;
    std::optional<std::uint64_t> last;
    std::optional<std::uint64_t> count;
    const char* rows;
  };
  // Five records after the header; the third holds a stray zero. A header of one whole record
  // is record 1, so that the first after it is 2; one of 4 bytes counts for nothing.
  const row cases[] = {
      {"every record, no header", 0, 1, {}, {}, "record,n,v\n1,1,1\n2,2,1\n3,3,0\n4,4,1\n5,5,1\n"},
      {"a whole-record header is record 1",
       6,
       1,
       {},
       {},
       "record,n,v\n2,1,1\n3,2,1\n4,3,0\n5,4,1\n6,5,1\n"},
      {"a range counts the header", 6, 3, 4, {}, "record,n,v\n3,2,1\n4,3,0\n"},
      {"a range from, with a count", 6, 4, {}, 1, "record,n,v\n4,3,0\n"},
      {"a range inside the header starts after it", 6, 1, 2, {}, "record,n,v\n2,1,1\n"},
      {"a range past the end is empty", 6, 9, {}, {}, "record,n,v\n"},
      {"a partial header counts for nothing", 4, 2, 3, {}, "record,n,v\n2,2,1\n3,3,0\n"},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.guards);
    dump_settings s;
    s.layout = "n:i2,v:mbf4";
    s.skip = c.skip;
    s.first_record = c.first;
    s.last_record = c.last;
    s.count = c.count;
    s.record_numbers = true;
    s.jobs = 1;
    // With skip 6, the 6 zero bytes are record 1 and n = 1 is record 2. The range 3 to 4 therefore
    // shows n = 2 and n = 3, numbered one higher than n. With skip 4 there is no whole record in
    // the header, and the number equals n.
    const dumped out = dump(s, bytes(c.skip, '\0') + records(5, {3}));
    EXPECT_EQ(out.rows, c.rows);
    // The stray zero's notice names the record as the rows number it, when it is dumped.
    const bool stray_dumped = out.rows.find(",3,0\n") != std::string::npos;
    // The stray zero has n = 3, which is record 3 without a whole-record header and record 4 after
    // one. If the range leaves that record out, no notice is due, since the count covers the
    // records dumped and not the file.
    const std::uint64_t stray_record = 3 + (c.skip == 6 ? 1 : 0);
    EXPECT_EQ(out.said, stray_dumped
                            ? notices{"field v: " + stray_zeros_written(1, stray_record, 4)}
                            : notices{});
  }
}

// Bad data names its record as the rows number it: after a header of two records, the first
// record is 3.
TEST(dump_session, errors_name_records_as_get_numbers_them) {
  // Records are 1 byte here, so "hd" is records 1 and 2, 'a' is 3, 'b' is 4 and the byte 0x81 is
  // record 5. ASCII ends at 0x7F, which is why that byte cannot be shown as text.
  dump_settings s;
  s.layout = "s:s1";
  s.skip = 2;
  s.encoding = "ASCII";
  s.jobs = 1;
  expect_error<record_error>([&] { dump(s, "hdab\x81"); },
                             "record 5, field s: byte 0x81 has no character in ASCII");
}

// The 12 zero bytes are two whole 6-byte records, which leave no rows but are counted in a notice.
// The rows on both sides read 1,1 because records(1) starts n at 1 each time.
TEST(dump_session, unwritten_records_left_out_are_counted) {
  dump_settings s;
  s.layout = "n:i2,v:mbf4";
  s.skip_empty = true;
  s.jobs = 1;
  const dumped out = dump(s, records(1) + bytes(12, '\0') + records(1));
  EXPECT_EQ(out.rows, "n,v\n1,1\n1,1\n");
  EXPECT_EQ(out.said, notices{"2 unwritten records (all bytes 0) skipped"});
}

// Many chunks (a small chunk_bytes), every kind of record, a stray zero in several chunks:
// several threads write and say what one does.
TEST(dump_session, several_jobs_write_and_say_what_one_does) {
  std::mt19937 random(17);
  bytes input;
  for (int n = 0; n < 3000; ++n) {
    input += i2(static_cast<int>(random() % 3));
    // The stray zeros are at n = 7, 407 and so on up to 2807, eight records that lie 400 apart.
    // With 60-byte chunks of ten records each, no two of them share a chunk, so their count has to
    // be added up across chunks.
    input += n % 400 == 7 ? mbf_stray_zero : mbf_one;
  }
  for (const row_format format : {row_format::csv, row_format::jsonl}) {
    SCOPED_TRACE(static_cast<int>(format));
    dump_settings s;
    s.layout = "kind:i2,v:mbf4";
    s.format = format;
    s.record_numbers = true;
    s.chunk_bytes = 60;
    // Kinds are set for JSON Lines alone, where rows of different fields can share the one sink
    // that dump() passes. For CSV each kind has columns of its own and needs a sink of its own, as
    // the next test shows.
    if (format == row_format::jsonl) s.kinds = {{"kind", "2", "kind:i2,x:h4"}};
    s.jobs = 1;
    const dumped one = dump(s, input);
    s.jobs = 4;
    const dumped four = dump(s, input);
    EXPECT_EQ(four.rows, one.rows);
    EXPECT_EQ(four.said, one.said);
    // However many chunks found a stray zero, they make one notice for the field. Without this
    // check, two runs that both said nothing, or both repeated themselves, would still agree with
    // each other.
    EXPECT_EQ(one.said.size(), 1U);
  }
}

TEST(dump_session, kinds_go_to_outputs_of_their_own) {
  dump_settings s;
  s.layout = "kind:i2,v:mbf4";
  s.kinds = {{"kind", "2", "kind:i2,x:h4"}};
  s.jobs = 1;
  dump_session session(s);
  // Stops the test here if the kinds would share one output, since the run below passes a sink for
  // the kind as well.
  ASSERT_TRUE(session.output_per_kind());
  const bytes input = i2(1) + mbf_one + i2(2) + mbf_one;
  memory_source source(view(input));
  string_sink first;
  string_sink second;
  // The extra sinks are given apart from the first one, which takes the records no kind claims.
  // Here kind 2 goes to second, where the same four bytes 00 00 00 81 are shown by the h4 field as
  // 00000081 and not as the number 1.
  byte_sink* const kinds[] = {&second};
  EXPECT_EQ(session.run(source, first, kinds), dump_report{});
  EXPECT_EQ(first.bytes, "kind,v\n1,1\n");
  EXPECT_EQ(second.bytes, "kind,x\n2,00000081\n");
}

// Nothing is read in this test: the constructor alone must refuse the settings. A front end can so
// report a bad option before it opens or creates a file.
TEST(dump_session, settings_fail_before_any_input) {
  struct row {
    const char* guards;
    std::function<void(dump_settings&)> change;
    const char* message;
  };
  const row cases[] = {
      {"a layout that does not parse", [](dump_settings& s) { s.layout = "v:mbf3"; }, nullptr},
      {"only hidden fields", [](dump_settings& s) { s.layout = "x4"; },
       "layout: every field is hidden (xN), so there is nothing to show"},
      {"no code page named", [](dump_settings& s) { s.encoding = ""; },
       "encoding: the name is empty"},
      {"a field named record", [](dump_settings& s) { s.layout = "record:i2"; },
       "--record-numbers: the layout has a field named record already, the column's name"},
      {"kinds of another size",
       [](dump_settings& s) {
         s.kinds = {{"n", "1", "n:i2,x:h1"}};
       },
       "--layout-by n=1: its records are 3 bytes, the layout's 6"},
      {"kinds told by a field the layout lacks",
       [](dump_settings& s) {
         s.kinds = {{"m", "1", "m:i2,x:h4"}};
       },
       "--layout-by: the layout has no field m to tell the kinds by"},
      {"two layouts for a kind",
       [](dump_settings& s) {
         s.kinds = {{"n", "1", "n:i2,x:h4"}, {"n", "1", "n:i2,y:h4"}};
       },
       "--layout-by n=1: the kind has a layout already"},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.guards);
    dump_settings s;
    // Each case changes one thing in settings that work. The layout's records are 6 bytes, which
    // the cases for kinds lean on: n:i2,x:h1 makes 3 bytes and is refused, while n:i2,x:h4 fits
    // and fails just when it is given twice.
    s.layout = "n:i2,v:mbf4";
    s.record_numbers = true;
    c.change(s);
    std::string message = c.message ? c.message : "";
    // A null message stands for the layout parser's own error. The text is built here from the
    // layout_error, and the session has to report the same words as a settings_error. If the
    // layout did parse, the message would stay empty and the comparison below would fail.
    if (!c.message) {
      try {
        parse_layout(s.layout);
      } catch (const layout_error& e) {
        message = layout_error_text(s.layout, e);
      }
    }
    expect_error<settings_error>([&] { dump_session session(s); }, message);
  }
}

TEST(dump_session, a_file_that_does_not_fit_fails_before_anything_is_written) {
  struct row {
    const char* guards;
    std::uint64_t skip;
    bytes input;
    const char* message;
  };
  // In the second case 14 bytes make two records of 6 with 2 left over. The message also offers 2
  // records of 7 bytes, a size that divides the file evenly, as a hint that the layout may be
  // wrong.
  const row cases[] = {
      {"shorter than the header", 8, bytes(7, '\0'), "shorter than the 8 bytes to skip"},
      {"a partial record at the end", 0, records(2) + "ab",
       "the file is 14 bytes: 2 records of 7 bytes; the layout's records are 6 bytes, which "
       "leave 2 bytes after record 2 (--ignore-trailing drops them, --pad-last keeps them as a "
       "last record padded with zeros)"},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.guards);
    dump_settings s;
    s.layout = "n:i2,v:mbf4";
    s.skip = c.skip;
    dump_session session(s);
    memory_source source(view(c.input));
    string_sink sink;
    expect_error<input_error>([&] { session.run(source, sink); }, c.message);
    // Not even the header row may be out when the size does not fit, so the check has to come
    // before the first write.
    EXPECT_EQ(sink.bytes, "");
  }
}

// The short last record kept, the byte order mark and BASIC's numbers are the session's, so
// that every front end writes and says them alike.
TEST(dump_session, pads_marks_and_prints_as_basic_with_their_notices) {
  // The two bytes held are zeros and the two added are zeros too, so v reads as a plain zero. The
  // row is 3,0 and no stray zero joins the notice about padding.
  const bytes short_third = i2(3) + bytes(2, '\0');  // 4 of the record's 6 bytes
  const bytes one_and_a_bit("\x01\x00\x00\x81", 4);  // 1 + 2^-23, which BASIC prints as 1
  // The exponent byte 0x82 is one above that of 1, so the value is 2 times 1.65: the fraction
  // 0x533333 of 0x800000 is about 0.65. BASIC prints 3.3, which reads back to the same bits, so
  // this value is left out of the count in the notice.
  const bytes three_point_three("\x33\x33\x53\x82", 4);
  struct row {
    const char* guards;
    std::function<void(dump_settings&)> change;
    bytes input;
    bytes rows;
    notices said;
  };
  const row cases[] = {
      {"a short last record padded with zeros, and said",
       [](dump_settings& s) { s.pad_last = true; },
       records(2) + short_third,
       "n,v\n1,1\n2,1\n3,0\n",
       {"the last record, 3, held 4 of its 6 bytes; 2 bytes of zeros were added"}},
      {"a whole file is not padded",
       [](dump_settings& s) { s.pad_last = true; },
       records(2),
       "n,v\n1,1\n2,1\n",
       {}},
      {"the mark before the header",
       [](dump_settings& s) { s.bom = true; },
       records(1),
       "\xEF\xBB\xBFn,v\n1,1\n",
       {}},
      {"the mark without a header",
       [](dump_settings& s) {
         s.bom = true;
         s.header = false;
       },
       records(1),
       "\xEF\xBB\xBF"
       "1,1\n",
       {}},
      {"BASIC's digits, counted where they do not read back",
       [](dump_settings& s) { s.basic_numbers = true; },
       i2(1) + three_point_three + i2(2) + one_and_a_bit + i2(3) + one_and_a_bit,
       "n,v\n1,3.3\n2,1\n3,1\n",
       {"2 numbers as BASIC prints them do not read back to the same value, the first in record "
        "2, field v (--numbers shortest keeps every value)"}},
      {"the shortest digits keep every value",
       [](dump_settings&) {},
       i2(1) + three_point_three + i2(2) + one_and_a_bit,
       "n,v\n1,3.3\n2,1.0000001\n",
       {}},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.guards);
    dump_settings s;
    s.layout = "n:i2,v:mbf4";
    c.change(s);
    for (const std::size_t jobs : {std::size_t{1}, std::size_t{3}}) {
      s.jobs = jobs;
      // One 6-byte record to a chunk, so the byte order mark and the header row must come once and
      // not per chunk, the padding must reach just the last chunk, and the numbers that do not
      // read back must be counted across chunks, with the first of them named.
      s.chunk_bytes = 6;
      const dumped out = dump(s, c.input);
      EXPECT_EQ(out.rows, c.rows);
      EXPECT_EQ(out.said, c.said);
    }
  }
}

// A file dumped in runs of its records, as the page's workers dump it: the runs' reports add up
// to the whole dump's, and so do their notices, wherever the cuts fall.
TEST(dump_session, reports_of_runs_add_up_to_the_whole_dump) {
  const bytes mbf8_one("\x00\x00\x00\x00\x00\x00\x00\x81", 8);
  const bytes mbf8_stray_zero("\x00\x00\x01\x00\x00\x00\x00\x00", 8);
  const bytes three_point_three("\x33\x33\x53\x82", 4);  // BASIC prints 3.3, which reads back
  const bytes one_and_a_bit("\x01\x00\x00\x81", 4);      // BASIC prints 1, which does not
  constexpr std::size_t record_size = 14;                // a:mbf4,b:mbf8,n:i2
  std::mt19937 random(7);
  for (std::size_t trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const int count = 1 + static_cast<int>(random() % 30);
    // The three headers in turn are a whole record, which shifts the record numbers by one, 5
    // bytes, which shift nothing, and none at all.
    const std::uint64_t skip = trial % 3 == 0 ? record_size : trial % 3 == 1 ? 5 : 0;
    bytes input(skip, '\0');
    for (int n = 0; n < count; ++n) {
      // About one record in five is left all zeros, for skip_empty to drop and count in the even
      // trials. The other records have a bit set in every choice of a, so even the one with n = 0
      // is not taken for unwritten.
      if (random() % 5 == 0) {
        input += bytes(record_size, '\0');
        continue;
      }
      const bytes as[] = {mbf_one, mbf_stray_zero, three_point_three, one_and_a_bit};
      input += as[random() % 4];
      input += random() % 3 == 0 ? mbf8_stray_zero : mbf8_one;
      input += i2(n);
    }
    dump_settings s;
    s.layout = "a:mbf4,b:mbf8,n:i2";
    s.skip = skip;
    s.skip_empty = trial % 2 == 0;
    s.basic_numbers = trial % 4 < 2;
    s.pad_last = trial % 5 == 0;
    // Cuts the last record to 11 of its 14 bytes, which takes n and the exponent byte of b.
    // Padding puts zeros there: the double 1 turns into a plain zero, while the stray zero keeps
    // its fraction bit and stays one. There is at least one record, so the cut cannot reach into
    // the header.
    if (s.pad_last) input.resize(input.size() - 3);
    s.jobs = 1 + trial % 3;
    s.chunk_bytes = record_size * (1 + trial % 4);
    // Runs one dump and returns its report with a copy of the rows, so that both outlive the sink.
    // The whole dump and each part go through here and differ in their settings alone.
    const auto run = [&](const dump_settings& settings) {
      dump_session session(settings);
      memory_source source(view(input));
      string_sink sink;
      return std::pair{session.run(source, sink), sink.bytes};
    };
    const auto [whole, whole_rows] = run(s);
    // The runs of the page: the first numbers and counts from its plan.
    const record_pick picked = pick_records(skip, record_size, 1, std::nullopt, std::nullopt);
    // Rounds up so that a last record cut short counts as one: 25 bytes after the header are (25 +
    // 13) / 14 = 2 records. When the bytes divide evenly, the extra 13 change nothing.
    const std::uint64_t records = (input.size() - skip + record_size - 1) / record_size;
    std::vector<std::uint64_t> cuts{0, records};
    // A cut may fall on 0, on the end or on another cut. Two equal cuts make a run of no records,
    // whose report must add nothing to the sum.
    for (int k = 0; k < 3; ++k) cuts.push_back(random() % (records + 1));
    std::sort(cuts.begin(), cuts.end());
    dump_report added;
    bytes rows;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      dump_settings part = s;
      // Cuts count records after the header from 0, while first_record is a number as GET counts
      // it, so the plan's first number is added. After a header of one whole record, cut 3 starts
      // at record 5.
      part.first_record = picked.first_number + cuts[k];
      part.count = cuts[k + 1] - cuts[k];
      // The first run writes the header row even if it has no records. A header in a later run
      // would land in the middle of the joined rows.
      part.header = k == 0;
      const auto [report, part_rows] = run(part);
      // The parts are added in the order of the file. The notices name the first record concerned,
      // so the sum must keep the earlier run's record and not replace it with a later one.
      added.add(report);
      rows += part_rows;
    }
    EXPECT_EQ(rows, whole_rows);
    EXPECT_EQ(added, whole);
    EXPECT_EQ(dump_notices(added), dump_notices(whole));
  }
}

TEST(dump_session, refuses_padding_and_basic_numbers_that_cannot_work) {
  struct row {
    const char* guards;
    std::function<void(dump_settings&)> change;
    const char* message;
  };
  const row cases[] = {
      {"padded and dropped at once",
       [](dump_settings& s) {
         s.pad_last = true;
         s.ignore_trailing = true;
       },
       "--ignore-trailing excludes --pad-last: the bytes are dropped or kept"},
      {"BASIC's numbers in JSON",
       [](dump_settings& s) {
         s.basic_numbers = true;
         s.format = row_format::jsonl;
       },
       "--numbers basic: BASIC's .25 and 1D+16 are no JSON numbers; dump CSV or TSV"},
      {"BASIC's numbers in fixed notation",
       [](dump_settings& s) {
         s.basic_numbers = true;
         s.fixed = true;
       },
       "--numbers basic excludes --fixed: BASIC's PRINT has its own notation"},
  };
  // Each setting works alone, as the padding and basic_numbers cases above show; it is the
  // combination that must be refused, and by the constructor, before a source exists.
  for (const row& c : cases) {
    SCOPED_TRACE(c.guards);
    dump_settings s;
    s.layout = "n:i2,v:mbf4";
    c.change(s);
    expect_error<settings_error>([&] { dump_session session(s); }, c.message);
  }
}

TEST(dump_session, trailing_bytes_offer_padding_only_where_the_front_end_has_it) {
  dump_settings s;
  s.layout = "n:i2,v:mbf4";
  // An empty pad_option means that the front end has no such setting. The message then leaves out
  // the advice to pad, and says that the bytes can be accepted.
  s.pad_option.clear();
  dump_session session(s);
  const bytes input = records(2) + "ab";
  memory_source source(view(input));
  expect_error<input_error>([&] { session.check(source); },
                            "the file is 14 bytes: 2 records of 7 bytes; the layout's records are "
                            "6 bytes, which leave 2 bytes after record 2 (--ignore-trailing "
                            "accepts them)");
}

// The counterpart of dump(): one session, text in and record bytes out. The header bytes go to
// run() and not into the settings, and an empty header leaves the session to fill the skipped
// bytes with zeros.
bytes load(load_settings settings, const std::string& text, const bytes& header = {}) {
  load_session session(std::move(settings));
  std::istringstream in(text);
  string_sink sink;
  session.run(in, sink, header);
  return sink.bytes;
}

TEST(load_session, record_numbers_place_records_after_the_header) {
  load_settings s;
  s.layout = "n:i2";
  s.skip = 2;  // one whole record: the first after it is record 2
  s.record_numbers = true;
  // The count goes into header bytes 0 and 1. The last record named is 5 and the first after the
  // header is 2, so the output holds records 2 to 5 and the count is 4: it takes in the zero
  // records that fill the gaps, but not the header.
  s.count_at = "0:i2";
  // Records 3 and 5 are named; 2 and 4 are written as BASIC leaves records never PUT.
  EXPECT_EQ(load(s, "record,n\n3,7\n5,9\n"), i2(4) + i2(0) + i2(7) + i2(0) + i2(9));
  expect_error<record_error>(
      [&] { load(s, "record,n\n1,7\n"); },
      "line 2, field record: record 1 comes before the first one after the header, 2");
}

// A header of 3 bytes is not a whole number of 2-byte records, and is still written at its full
// length before the first record. Given bytes replace the zeros one for one.
TEST(load_session, the_header_is_given_or_zeros) {
  load_settings s;
  s.layout = "n:i2";
  s.skip = 3;
  EXPECT_EQ(load(s, "n\n1\n"), bytes(3, '\0') + i2(1));
  EXPECT_EQ(load(s, "n\n1\n", "HDR"), "HDR" + i2(1));
}

// Text of many chunks with a quote part of the way in: several jobs cut where the readers say
// it is safe, go on in sequence from the quote and load what one job does.
TEST(load_session, several_jobs_load_what_one_does) {
  for (const row_format format : {row_format::csv, row_format::tsv, row_format::jsonl}) {
    SCOPED_TRACE(static_cast<int>(format));
    dump_settings d;
    d.layout = "n:i2,s:s3";
    d.format = format;
    d.jobs = 1;
    bytes input;
    for (int n = 0; n < 2000; ++n) {
      input += i2(n);
      // Record 1200 has the single value with a quote in it, far enough in that many chunks come
      // before and after it. Every value fills its 3-byte field, so the round trip does not depend
      // on how short text is padded.
      input += n == 1200 ? bytes("a\"b") : bytes("abc");
    }
    const bytes text = dump(d, input).rows;
    load_settings s;
    s.layout = d.layout;
    s.format = format;
    s.chunk_bytes = 64;
    s.jobs = 1;
    const bytes one = load(s, text);
    s.jobs = 4;
    EXPECT_EQ(load(s, text), one);
    // Equal results on one job and four could both be wrong, so the loaded records are also held
    // against the bytes the text was dumped from.
    EXPECT_EQ(one, input);
  }
}

// A failing text that looks like JSON Lines, or like CP437, says so in the front end's words;
// without them, nothing is added.
TEST(load_session, a_failure_says_what_the_text_may_be_instead) {
  const std::string json = "{\"n\":1,\"s\":\"abc\"}\n";
  // The byte 0x82 can continue a UTF-8 sequence but not start one, so the text fails as UTF-8 in
  // field s, while CP437 has a character for it.
  const std::string cp437 = "n,s\n1,\x82\n";
  struct row {
    const char* guards;
    std::string text;
    std::function<void(load_settings&)> change;
    const char* message;
  };
  const row cases[] = {
      {"JSON Lines read as CSV", json, [](load_settings&) {},
       "line 1: bad quoting (a quote inside an unquoted field, or text after a closing quote) (the "
       "text looks like JSON Lines: --format jsonl reads "
       "it)"},
      {"without a way to say so", json, [](load_settings& s) { s.jsonl_option.clear(); },
       "line 1: bad quoting (a quote inside an unquoted field, or text after a closing quote)"},
      {"CP437 read as UTF-8", cp437, [](load_settings&) {},
       "line 2, field s: text is not valid UTF-8 (if the text is CP437, as DOS programs wrote "
       "it, --text-encoding CP437 reads it)"},
      {"a code page given", cp437, [](load_settings& s) { s.cp437_option.clear(); },
       "line 2, field s: text is not valid UTF-8"},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.guards);
    // The same line, field and hint must come from one job and from several, although several jobs
    // may reach the bad text in another order.
    for (const std::size_t jobs : {std::size_t{1}, std::size_t{3}}) {
      load_settings s;
      s.layout = "n:i2,s:s3";
      s.jobs = jobs;
      s.chunk_bytes = 8;
      c.change(s);
      expect_error<record_error>([&] { load(s, c.text); }, c.message);
    }
  }
}

TEST(load_session, settings_fail_before_any_input) {
  struct row {
    const char* guards;
    std::function<void(load_settings&)> change;
    const char* message;
  };
  const row cases[] = {
      {"names without a header", [](load_settings& s) { s.by_name = true, s.header = false; },
       "--by-name matches columns by the header's names, which --no-header says there are none "
       "of"},
      {"a count outside the header", [](load_settings& s) { s.count_at = "1:i2"; },
       "--count-at: 1:i2 does not lie within the 2 header bytes of --skip"},
      {"a count of text", [](load_settings& s) { s.count_at = "0:s2"; },
       "--count-at: 0:s2: the count needs a number type (i2, u4, mbf4, ...)"},
      {"only hidden fields", [](load_settings& s) { s.layout = "x2"; },
       "layout: every field is hidden (xN), so there is nothing to show"},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.guards);
    load_settings s;
    s.layout = "n:i2";
    // Two header bytes, 0 and 1, set the bounds for count_at. A count at 1:i2 would need bytes 1
    // and 2 and does not fit, while 0:s2 does fit and is refused for its type alone.
    s.skip = 2;
    c.change(s);
    expect_error<settings_error>([&] { load_session session(s); }, c.message);
  }
}

// A source that does not lend its bytes, so that recode reads and converts in place.
class reading_source final : public byte_source {
 public:
  explicit reading_source(const bytes& b) : inner_(view(b)) {}
  std::size_t read(unsigned char* buffer, std::size_t size) override {
    return inner_.read(buffer, size);
  }
  // The size is passed on as it is, so that this source differs from the plain memory_source just
  // in not lending its bytes.
  std::optional<std::uint64_t> size() const override { return inner_.size(); }

 private:
  memory_source inner_;
};

// A source of unknown size, as a pipe is.
class streamed_source final : public byte_source {
 public:
  // size() is not overridden, so the session gets the base class's answer and has to find the end
  // of the input by reading.
  explicit streamed_source(const bytes& b) : inner_(view(b)) {}
  std::size_t read(unsigned char* buffer, std::size_t size) override {
    return inner_.read(buffer, size);
  }

 private:
  memory_source inner_;
};

// Copies the value's bits as they lie in memory, which keeps the sign of -0.0 and the exact
// pattern of any MBF word. The expected bytes are written low byte first, so the tests count on a
// little-endian machine. T has to be a type that memcpy may copy.
template <typename T>
bytes bytes_of(T value) {
  bytes out(sizeof value, '\0');
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

TEST(recode_session, keeps_negative_zero_and_says_what_is_lost_however_it_reads) {
  struct row {
    const char* guards;
    recode_target to;
    const char* layout;
    bytes input;
    bytes output;
    notices said;
  };
  const bytes header = "HDR";
  // In the last case the set bit is the lowest of an MBF double's 55 fraction bits. An IEEE double
  // has 52, so the lowest three are dropped and the value becomes exactly 1.0, with a notice. The
  // header bytes and the fields i2 and s1 must come through unchanged.
  const row cases[] = {
      {"-0.0 single is BASIC's -0",
       recode_target::mbf,
       "a:i2,v:f4",
       i2(1) + bytes_of(-0.0F) + i2(2) + bytes_of(1.0F),
       i2(1) + bytes("\x00\x00\x80\x00", 4) + i2(2) + mbf_one,
       {"field v: 1 value was -0, written as BASIC's -0 (00 00 80 00), the first in record 1"}},
      {"-0.0 double is BASIC's -0",
       recode_target::mbf,
       "v:f8",
       bytes_of(2.0) + bytes_of(-0.0),
       bytes("\x00\x00\x00\x00\x00\x00\x00\x82", 8) + bytes("\x00\x00\x00\x00\x00\x00\x80\x00", 8),
       {"field v: 1 value was -0, written as BASIC's -0 (00 00 00 00 00 00 80 00), the first in "
        "record 2"}},
      {"a stray zero becomes +0.0",
       recode_target::ieee,
       "v:mbf4,t:s1",
       mbf_one + "a" + mbf_stray_zero + "b",
       bytes_of(1.0F) + "a" + bytes_of(0.0F) + "b",
       {"field v: 1 MBF zero with other bits set became +0.0, the first in record 2"}},
      {"low bits lost",
       recode_target::ieee,
       "v:mbf8",
       bytes("\x01\x00\x00\x00\x00\x00\x00\x81", 8),
       bytes_of(1.0),
       {"field v: 1 value lost low-order bits, the first in record 1"}},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.guards);
    recode_settings s;
    s.layout = c.layout;
    s.to = c.to;
    s.skip = header.size();
    s.chunk_bytes = 1;  // a record at a time: the counts run across chunks
    const bytes input = header + c.input;
    memory_source lending(view(input));
    reading_source reading(input);
    streamed_source streamed(input);
    // A source is used up by one run, so there is one of each sort, and each gets a session and a
    // sink of its own. The three must agree byte for byte and in their notices.
    for (byte_source* source : std::initializer_list<byte_source*>{&lending, &reading, &streamed}) {
      recode_session session(s);
      string_sink sink;
      EXPECT_EQ(session.run(*source, sink), c.said);
      EXPECT_EQ(sink.bytes, header + c.output);
    }
  }
}

// Records of random values, the rare exponents (0, 1 and 2) only after the first block of
// values the session converts at a time: the records it names count across blocks and chunks.
TEST(recode_session, to_ieee_converts_as_the_functions_do_across_blocks_and_chunks) {
  constexpr std::size_t count = 40000;
  std::mt19937 random(7);
  // Makes an MBF single with its exponent in the top byte. From rare_from on, 3 picks in 64 force
  // the exponent to 0, 1 or 2 (pick 2 turns 9A123456 into 02123456) and one makes a plain zero.
  // Before it, exponents under 3 get 0x80 added, so 01123456 becomes 81123456 and no early record
  // can be a stray zero or lose bits.
  const auto mbf4_value = [&](std::size_t n, std::size_t rare_from) {
    std::uint32_t w = static_cast<std::uint32_t>(random());
    const std::uint32_t pick = static_cast<std::uint32_t>(random()) % 64;
    if (n >= rare_from && pick < 3) w = (w & 0x00FFFFFF) | pick << 24;  // exponent 0, 1 or 2
    if (n >= rare_from && pick == 3) w = 0;
    if (n < rare_from && (w >> 24) < 3) w |= std::uint32_t{0x80} << 24;
    if ((w >> 24) == 0 && pick == 4) w = 0x00800000;  // BASIC's -0, no stray zero
    return w;
  };
  std::vector<std::uint32_t> v(count);
  std::vector<std::uint64_t> w(count);
  for (std::size_t n = 0; n < count; ++n) {
    v[n] = mbf4_value(n, 20000);
    // The single's bits on top: its exponent byte is the double's. Below, bits whose lowest
    // three the conversion drops, none set in the records before the rare ones.
    const auto low = static_cast<std::uint32_t>(random());
    w[n] = std::uint64_t{mbf4_value(n, 9000)} << 32 | (n < 9000 ? low & ~std::uint32_t{7} : low);
  }
  // What each field should become and what should be said of it, value by value.
  struct expected {
    bytes ieee;
    std::uint64_t stray = 0, first_stray = 0, lost = 0, first_lost = 0;
    // The post-increment is 0 at the first hit alone, so the first record is set once and later
    // hits just count. Indexes start at 0 and records at 1, hence n + 1.
    void count(bool is_stray, bool is_lost, std::size_t n) {
      if (is_stray && stray++ == 0) first_stray = n + 1;
      if (is_lost && lost++ == 0) first_lost = n + 1;
    }
    // Stray zeros are said before lost bits, the order in which the session gives a field's
    // notices. The first sentence is in the plural, so it fits counts above 1, which this many
    // records provide.
    void say(const char* name, notices& said) const {
      const std::string field = std::string("field ") + name + ": ";
      if (stray != 0) {
        said.push_back(field + std::to_string(stray) +
                       " MBF zeros with other bits set became +0.0, the first in record " +
                       std::to_string(first_stray));
      }
      if (lost != 0) said.push_back(field + lost_bits(lost, first_lost));
    }
  } ev, ew;
  for (std::size_t n = 0; n < count; ++n) {
    float mbf4, ieee4;
    std::memcpy(&mbf4, &v[n], 4);
    _fmsbintoieee(&mbf4, &ieee4);
    ev.ieee += bytes_of(ieee4);
    // The smallest normal float is 2^-126, which is MBF exponent 3. Exponent 2 is one step below
    // and loses the lowest fraction bit, exponent 1 is two steps below and loses the lowest two,
    // hence the masks 1 and 3. Exponent 0 is a zero, stray unless the word is all zeros or just
    // the sign bit.
    const std::uint32_t e4 = v[n] >> 24;
    ev.count(e4 == 0 && v[n] != 0 && v[n] != 0x00800000,
             (e4 == 1 && (v[n] & 3) != 0) || (e4 == 2 && (v[n] & 1) != 0), n);
    double mbf8, ieee8;
    std::memcpy(&mbf8, &w[n], 8);
    // For doubles the function's own result says whether bits were lost: a return other than 0
    // counts as a loss. An MBF double's exponent range lies well inside that of an IEEE double, so
    // the loss comes from the three extra fraction bits and not from small exponents.
    const bool lost = _dmsbintoieee(&mbf8, &ieee8) != 0;
    ew.ieee += bytes_of(ieee8);
    ew.count((w[n] >> 56) == 0 && w[n] != 0 && w[n] != (std::uint64_t{1} << 55), lost, n);
  }
  // Proves that the data tests what it is meant to: the first stray zero and the first loss lie
  // beyond the records kept plain, and they exist, as a first record of 0 would fail here too.
  ASSERT_GT(ev.first_stray, 20000U);
  ASSERT_GT(ev.lost, 0U);
  ASSERT_GT(ew.first_lost, 9000U);
  struct layout_case {
    const char* layout;
    std::function<bytes(std::size_t, bool)> record;  // record n as MBF, or as it should become
    notices said;
  };
  const auto field_v = [&](std::size_t n, bool ieee) {
    return ieee ? ev.ieee.substr(4 * n, 4) : bytes_of(v[n]);
  };
  const auto field_w = [&](std::size_t n, bool ieee) {
    return ieee ? ew.ieee.substr(8 * n, 8) : bytes_of(w[n]);
  };
  notices v_said, w_said, both_said;
  ev.say("v", v_said);
  ew.say("w", w_said);
  ev.say("v", both_said);
  ew.say("w", both_said);
  // The first two layouts put values of one type side by side. The third has 15-byte records with
  // v at offset 2 and w at offset 7, so its values lie at a stride and mostly unaligned. Its
  // notices follow the order of the fields, v before w.
  const layout_case layouts[] = {
      {"v:mbf4", field_v, v_said},
      {"w:mbf8", field_w, w_said},
      {"a:i2,v:mbf4,t:s1,w:mbf8",
       [&](std::size_t n, bool ieee) {
         return i2(static_cast<int>(n)) + field_v(n, ieee) + "t" + field_w(n, ieee);
       },
       both_said},
  };
  for (const layout_case& l : layouts) {
    SCOPED_TRACE(l.layout);
    bytes input, output;
    for (std::size_t n = 0; n < count; ++n) {
      input += l.record(n, false);
      output += l.record(n, true);
    }
    // A chunk of the default size, of one record, and of an odd number of records.
    for (const std::size_t chunk_bytes :
         {default_chunk_bytes, std::size_t{1}, std::size_t{77777}}) {
      SCOPED_TRACE(chunk_bytes);
      recode_settings s;
      s.layout = l.layout;
      s.to = recode_target::ieee;
      s.chunk_bytes = chunk_bytes;
      memory_source lending(view(input));
      reading_source reading(input);
      streamed_source streamed(input);
      for (byte_source* source :
           std::initializer_list<byte_source*>{&lending, &reading, &streamed}) {
        recode_session session(s);
        string_sink sink;
        EXPECT_EQ(session.run(*source, sink), l.said);
        // Compared as a plain condition, because EXPECT_EQ would print both strings on a failure,
        // up to 600,000 bytes each.
        EXPECT_TRUE(sink.bytes == output);
      }
    }
  }
}

// To MBF, -0.0 and values with no MBF form only past the first block of values converted at
// a time, one field and several, at three chunk sizes: the bytes and the records named.
TEST(recode_session, to_mbf_converts_as_the_functions_do_across_blocks_and_chunks) {
  constexpr std::size_t count = 40000;
  std::mt19937 random(5);
  std::normal_distribution<double> normal;
  std::vector<float> v(count);
  std::vector<double> w(count);
  for (std::size_t n = 0; n < count; ++n) {
    v[n] = static_cast<float>(normal(random));
    w[n] = normal(random);
  }
  // Indexes count from 0, so these are records 20002, 20003 and 40000. The infinities below are
  // records 30001 and 39001, the doubles' -0.0 records 9002 and 9003, and 1e300 is record 12001,
  // far above the largest MBF value of about 1.7e38.
  for (const std::size_t n : {std::size_t{20001}, std::size_t{20002}, count - 1}) v[n] = -0.0F;
  for (const std::size_t n : {std::size_t{30000}, std::size_t{39000}}) {
    v[n] = std::numeric_limits<float>::infinity();
  }
  for (const std::size_t n : {std::size_t{9001}, std::size_t{9002}}) w[n] = -0.0;
  w[12000] = 1e300;
  // The bytes each field becomes, by the per-value functions: BASIC's -0 for -0.0, a zero
  // keeping the sign for a value with no MBF form.
  const auto mbf_v = [&](std::size_t n) {
    float out = 0;
    // -0.0 compares equal to 0, so the sign bit has to be asked for as well; a +0.0 goes on to the
    // ordinary conversion.
    if (v[n] == 0 && std::signbit(v[n])) return bytes("\x00\x00\x80\x00", 4);
    // The values that fail here are +infinity, and 1e300 among the doubles. Both are positive, so
    // the zero that keeps their sign is all zero bytes.
    if (_fieeetomsbin(&v[n], &out) != 0) return std::string(4, '\0');
    return bytes_of(out);
  };
  const auto mbf_w = [&](std::size_t n) {
    double out = 0;
    if (w[n] == 0 && std::signbit(w[n])) return bytes("\x00\x00\x00\x00\x00\x00\x80\x00", 8);
    if (_dieeetomsbin(&w[n], &out) != 0) return std::string(8, '\0');
    return bytes_of(out);
  };
  const std::string v_said[] = {
      "field v: 3 values were -0, written as BASIC's -0 (00 00 80 00), the first in record 20002",
      "field v: 2 values had no MBF form and were written as zeros, the first in record 30001"};
  const std::string w_said[] = {
      "field w: 2 values were -0, written as BASIC's -0 (00 00 00 00 00 00 80 00), the first in "
      "record 9002",
      "field w: 1 value had no MBF form and was written as a zero, the first in record 12001"};
  struct layout_case {
    const char* layout;
    std::function<bytes(std::size_t, bool)> record;  // record n as IEEE, or as it should become
    notices said;
  };
  // The second layout has w before v, so w's notices come first although the fields' letters
  // suggest the other order. Within a field, the -0 notice comes before the one about values with
  // no MBF form.
  const layout_case layouts[] = {
      {"v:f4",
       [&](std::size_t n, bool mbf) { return mbf ? mbf_v(n) : bytes_of(v[n]); },
       {v_said[0], v_said[1]}},
      {"a:i2,w:f8,v:f4",
       [&](std::size_t n, bool mbf) {
         return i2(static_cast<int>(n)) +
                (mbf ? mbf_w(n) + mbf_v(n) : bytes_of(w[n]) + bytes_of(v[n]));
       },
       {w_said[0], w_said[1], v_said[0], v_said[1]}},
  };
  for (const layout_case& l : layouts) {
    SCOPED_TRACE(l.layout);
    bytes input, output;
    for (std::size_t n = 0; n < count; ++n) {
      input += l.record(n, false);
      output += l.record(n, true);
    }
    for (const std::size_t chunk_bytes :
         {default_chunk_bytes, std::size_t{1}, std::size_t{77777}}) {
      SCOPED_TRACE(chunk_bytes);
      recode_settings s;
      s.layout = l.layout;
      s.to = recode_target::mbf;
      s.impossible = impossible_policy::zero;
      s.chunk_bytes = chunk_bytes;
      memory_source lending(view(input));
      reading_source reading(input);
      for (byte_source* source : std::initializer_list<byte_source*>{&lending, &reading}) {
        recode_session session(s);
        string_sink sink;
        EXPECT_EQ(session.run(*source, sink), l.said);
        EXPECT_TRUE(sink.bytes == output);
      }
      // With the policy of errors, the first value with no MBF form is named.
      s.impossible = impossible_policy::error;
      recode_session session(s);
      memory_source source(view(input));
      string_sink sink;
      // The error names the earliest failing record. With v alone that is 30001, while the mixed
      // layout meets 1e300 in w at record 12001 first. The -0.0 values before them are no error
      // under either policy.
      expect_error<record_error>([&] { session.run(source, sink); },
                                 std::string(l.layout[0] == 'v' ? "record 30001, field v: inf"
                                                                : "record 12001, field w: 1e+300") +
                                     " has no MBF form (--impossible zero writes zeros instead)");
    }
  }
}

// The first session fails for its layout alone, as an i2 field has nothing to convert. The second
// has a field to convert and fails at its data, in record 2 after a good 1.0. The policy is left
// at its default here, and that default is to fail.
TEST(recode_session, refuses_what_cannot_work) {
  recode_settings s;
  s.layout = "v:i2";
  s.to = recode_target::mbf;
  expect_error<settings_error>([&] { recode_session session(s); },
                               "layout: no f4 or f8 field for --to mbf to convert");
  s.layout = "v:f4";
  recode_session session(s);
  const bytes infinite = bytes_of(std::numeric_limits<float>::infinity());
  const bytes with_infinity = bytes_of(1.0F) + infinite;
  memory_source source(view(with_infinity));
  string_sink sink;
  expect_error<record_error>(
      [&] { session.run(source, sink); },
      "record 2, field v: inf has no MBF form (--impossible zero writes zeros instead)");
}

TEST(negative_zero_to_mbf, only_minus_zero_is_rewritten) {
  unsigned char mbf[8] = {};
  const bytes minus4 = bytes_of(-0.0F), plus4 = bytes_of(0.0F);
  // -1e-300 is negative and so small that it would become -0 as a float, yet as a double it is not
  // zero. The function must look at the value in its own size and leave this one to the ordinary
  // conversion.
  const bytes minus8 = bytes_of(-0.0), small8 = bytes_of(-1e-300);
  EXPECT_TRUE(negative_zero_to_mbf(view(minus4).data(), mbf, 4));
  EXPECT_EQ(bytes(reinterpret_cast<char*>(mbf), 4), bytes("\x00\x00\x80\x00", 4));
  EXPECT_TRUE(negative_zero_to_mbf(view(minus8).data(), mbf, 8));
  EXPECT_EQ(bytes(reinterpret_cast<char*>(mbf), 8), bytes("\x00\x00\x00\x00\x00\x00\x80\x00", 8));
  EXPECT_FALSE(negative_zero_to_mbf(view(plus4).data(), mbf, 4));
  EXPECT_FALSE(negative_zero_to_mbf(view(small8).data(), mbf, 8));
}

// What every front end picks, for dump's first, last and count settings and read()'s records
// and nrows alike.
TEST(pick_records, counts_a_header_of_whole_records_as_get_does) {
  struct row {
    const char* guards;
    std::uint64_t skip;
    std::uint64_t first;
    std::optional<std::uint64_t> last;
    std::optional<std::uint64_t> count;
    record_pick picked;
  };
  // The value of most when neither a last record nor a count sets a limit.
  constexpr std::uint64_t all = UINT64_MAX;
  const row cases[] = {
      {"every record", 0, 1, std::nullopt, std::nullopt, {1, 0, all}},
      {"a header of two records comes first", 12, 1, std::nullopt, std::nullopt, {3, 0, all}},
      {"a header of other bytes is no record", 7, 1, std::nullopt, std::nullopt, {1, 0, all}},
      {"a range after the header", 12, 4, 5, std::nullopt, {4, 1, 2}},
      {"a range into the header starts after it", 12, 2, 4, std::nullopt, {3, 0, 2}},
      {"a range inside the header is empty", 12, 1, 2, std::nullopt, {3, 0, 0}},
      {"a count is not shortened by the header", 12, 1, std::nullopt, 2, {3, 0, 2}},
      {"the fewer of range and count", 0, 2, 9, 3, {2, 1, 3}},
      {"a last before the first", 0, 5, 3, std::nullopt, {5, 4, 0}},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.guards);
    // Records are 6 bytes, so skip 12 is records 1 and 2. For the range 4 to 5, the first record
    // after the header is 3, so one is passed over, numbering starts at 4 and at most 2 are taken.
    // A last of 3 before a first of 5 must give 0, where an unsigned subtraction would wrap to a
    // huge count.
    const record_pick got = pick_records(c.skip, 6, c.first, c.last, c.count);
    EXPECT_EQ(got.first_number, c.picked.first_number);
    EXPECT_EQ(got.passed, c.picked.passed);
    EXPECT_EQ(got.most, c.picked.most);
  }
}

TEST(lost_bits, says_how_many_and_the_first) {
  EXPECT_EQ(lost_bits(1, 7), "1 value lost low-order bits, the first in record 7");
  EXPECT_EQ(lost_bits(3, 2), "3 values lost low-order bits, the first in record 2");
}

// The count field as another front end names the setting and the header: the same rules.
TEST(parse_count_at, words_the_setting_as_the_front_end_names_it) {
  const count_words python{"count_at", "bytes of the header"};
  // Bytes 2 and 3 are the last two of a 4-byte header, so 2:i2 just fits, while 3:i2 below would
  // also need byte 4. The value 258 is 0x0102, stored low byte first as 02 01.
  const count_field field = parse_count_at("2:i2", 4, python);
  EXPECT_EQ(field.offset, 2U);
  EXPECT_EQ(count_bytes(field, 258, "count_at"), "\x02\x01");
  expect_error<settings_error>([&] { parse_count_at("3:i2", 4, python); },
                               "count_at: 3:i2 does not lie within the 4 bytes of the header");
  expect_error<settings_error>([&] { parse_count_at("i2", 4, python); },
                               "count_at: i2 is not OFFSET:TYPE (0:i2 for MKI$ in bytes 1-2)");
  // Without words of its own, the call falls back on the command's name for the setting,
  // --count-at. The place is valid, so it is count_bytes that fails, once it is given 300, which a
  // single byte cannot hold.
  const count_field small = parse_count_at("0:i1", 4);
  expect_error<settings_error>([&] { count_bytes(small, 300); },
                               "--count-at: integer 300 does not fit i1");
}

}  // namespace
}  // namespace msbin
