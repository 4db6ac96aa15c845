// Rows in blocks (row_reader::next_block) are the rows next reads, on the same lines, with the
// same error at the same point: generated texts of every format are read row by row, and again
// with blocks of random sizes mixed with single rows, and the two readings must agree. The
// texts mix rows the block path takes with every kind it leaves to next (quotes, escapes,
// blank lines, CR and CR LF ends, wrong cell counts, objects with spaces), and run past the
// reader's 64 KiB of input at a time, so that blocks end on what is read in.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "msbin/record_error.hpp"
#include "msbin/row_reader.hpp"

namespace msbin::test {
namespace {

// The rows of text, each with its line and cells, then "error: " and the message if reading
// failed. With blocks, next_block is tried first for up to a random number of rows.
std::string read_all(row_format format, const layout& fields, const std::string& text,
                     const row_options& options, std::uint32_t blocks_seed) {
  std::istringstream in(text);
  std::string out;
  const auto add = [&](std::uint64_t line, std::string_view number, const std::string_view* cells,
                       std::size_t count) {
    out += std::to_string(line) + ":";
    if (!number.empty()) out += " #" + std::string(number);
    for (std::size_t i = 0; i < count; ++i) out += " [" + std::string(cells[i]) + "]";
    out += '\n';
  };
  try {
    const auto reader = make_row_reader(format, fields, in, options);
    std::mt19937 random(blocks_seed);
    row r;
    row_block block;
    for (;;) {
      if (blocks_seed != 0) {
        const std::size_t most = 1 + random() % 3000;
        const std::size_t got = reader->next_block(block, most);
        EXPECT_LE(got, most);
        if (got > 0) {
          EXPECT_EQ(block.rows, got);
          for (std::size_t i = 0; i < got; ++i)
            add(block.lines[i], {}, block.cells.data() + i * block.columns, block.columns);
          continue;
        }
      }
      if (!reader->next(r)) break;
      add(r.line, r.number, r.cells.data(), r.cells.size());
    }
  } catch (const record_error& e) {
    out += std::string("error: ") + e.what() + "\n";
  }
  return out;
}

// A random cell: mostly numbers as dump writes them, now and then one of the others.
std::string cell_text(std::mt19937& random, row_format format) {
  static constexpr const char* plain[] = {"1",      "-73.89", "0.07", "",      " 5 ",
                                          "1.5D+3", "+007",   "abc",  "1e-05", "x y"};
  static constexpr const char* csv_only[] = {"\"quoted\"",     "\"a,b\"", "\"say \"\"hi\"\"\"",
                                             "\"two\nlines\"", "a;b",     "bad\"quote"};
  static constexpr const char* tsv_only[] = {"tab\\there", "back\\\\slash", "bad\\escape", "a,b"};
  const auto pick = random() % 40;
  if (pick < 30) return plain[random() % std::size(plain)];
  if (format == row_format::tsv) return tsv_only[random() % std::size(tsv_only)];
  return csv_only[random() % std::size(csv_only)];
}

std::string line_end(std::mt19937& random) {
  const auto pick = random() % 20;
  return pick == 0 ? "\r\n" : pick == 1 ? "\r" : "\n";
}

// A text of about size bytes for a layout of columns cells, mostly rows the block path takes.
// The header row, when not empty, goes first.
std::string delimited_text(std::mt19937& random, row_format format, std::size_t columns,
                           std::size_t size, const std::string& header) {
  const char delimiter = format == row_format::tsv ? '\t' : ',';
  std::string text = header;
  while (text.size() < size) {
    const auto pick = random() % 200;
    if (pick == 0) {
      text += line_end(random);  // a blank line
      continue;
    }
    // Now and then a row of one cell too many or too few, which fails the reading.
    std::size_t count = columns;
    if (pick == 1 && size > 100000) count = random() % 2 == 0 || columns == 1 ? columns + 1 : 1;
    for (std::size_t c = 0; c < count; ++c) {
      if (c > 0) text += delimiter;
      text += cell_text(random, format);
    }
    text += line_end(random);
  }
  return text;
}

std::string jsonl_text(std::mt19937& random, std::size_t size, bool numbered) {
  std::string text;
  std::uint64_t number = 0;
  while (text.size() < size) {
    const auto pick = random() % 100;
    if (pick == 0) {
      text += line_end(random);
      continue;
    }
    static constexpr const char* values[] = {"1", "-73.89", "1e-05", "0.07", "-0"};
    const std::string a = values[random() % std::size(values)];
    const std::string number_key = numbered ? "\"record\":" + std::to_string(++number) + "," : "";
    if (pick == 1) {
      text += "{" + number_key + "\"a\": " + a + ", \"b\": \"spaced\"}";  // for the parser
    } else if (pick == 2) {
      text += "{" + number_key + "\"b\":\"first\",\"a\":" + a + "}";  // keys in another order
    } else if (pick == 3) {
      text += "{" + number_key + "\"b\":\"esc\\u0041ped\",\"a\":" + a + "}";
    } else if (pick == 4 && size > 100000) {
      text += "{\"a\":1}";  // a field missing: the reading fails here
    } else {
      text += "{" + number_key + "\"a\":" + a + ",\"b\":\"text\"}";
    }
    text += line_end(random);
  }
  return text;
}

TEST(row_block, delimited_blocks_read_as_rows) {
  for (const row_format format : {row_format::csv, row_format::tsv}) {
    for (const std::size_t columns : {1u, 3u}) {
      const layout fields = parse_layout(columns == 1 ? "c0:s20" : "c0:s20,c1:s20,c2:s20");
      for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        row_options options;
        options.header = seed % 3 == 0;
        options.by_name = seed % 6 == 0;
        if (seed % 4 == 1) options.number_column = "record";
        const std::size_t size = seed % 2 == 0 ? 300000 : 2000;
        const char delimiter = format == row_format::tsv ? '\t' : ',';
        const std::string d(1, delimiter);
        std::string header = options.number_column.empty() ? "" : "record" + d;
        // By name, the header puts the columns in another order.
        header += columns == 1      ? "c0\n"
                  : options.by_name ? "c2" + d + "c1" + d + "c0\n"
                                    : "c0" + d + "c1" + d + "c2\n";
        const std::size_t cells = columns + (options.number_column.empty() ? 0 : 1);
        std::string text =
            delimited_text(random, format, cells, size, options.header ? header : "");
        if (seed == 5) text.insert(0, "\xEF\xBB\xBF");
        if (seed == 7) text += "\x1A";
        if (seed == 9) text.pop_back();  // no line end at the end
        SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)) + ", columns " +
                     std::to_string(columns) + ", seed " + std::to_string(seed));
        const std::string rows = read_all(format, fields, text, options, 0);
        EXPECT_EQ(read_all(format, fields, text, options, seed), rows);
        EXPECT_EQ(read_all(format, fields, text, options, seed + 1000), rows);
      }
    }
  }
}

// Names of one letter, and one whose key with what comes before it is longer than the 16 bytes
// the scan compares at once.
std::string long_names(std::string text) {
  for (std::size_t at = 0; (at = text.find("\"a\"", at)) != std::string::npos; at += 3)
    text.replace(at, 3, "\"a_rather_long_column\"");
  return text;
}

TEST(row_block, json_lines_blocks_read_as_rows) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    row_options options;
    if (seed % 4 == 1) options.number_column = "record";
    const std::size_t size = seed % 2 == 0 ? 300000 : 2000;
    const bool long_name = seed % 3 == 0;
    const layout fields =
        parse_layout(long_name ? "a_rather_long_column:mbf4,b:s20" : "a:mbf4,b:s20");
    std::string text = jsonl_text(random, size, !options.number_column.empty());
    if (long_name) text = long_names(text);
    if (seed == 5) text.insert(0, "\xEF\xBB\xBF");
    if (seed == 9) text.pop_back();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string rows = read_all(row_format::jsonl, fields, text, options, 0);
    EXPECT_EQ(read_all(row_format::jsonl, fields, text, options, seed), rows);
  }
}

// Values for a number field: prices as dump writes them, numbers of every other JSON shape
// (spaces about them too), and texts that are no JSON number, each of which fails the reading.
constexpr const char* prices[] = {"-0.07", "0", "-0", "123.45", "99999.99", "0.5", "10"};
constexpr const char* other_numbers[] = {"1e5", "1.5E-3", "-2e+7", "1e100",
                                         "0e0", "-0.0",   "1 ",    " 1"};
constexpr const char* not_numbers[] = {"01",   "1.",    "1.e5", ".5",    "+1",  "-",    "1e",
                                       "--1",  "1.2.3", "00",   "-01.5", "-00", "0x10", "1-2",
                                       "1.5e", "-.5",   "null", "true",  "1\\2"};

// A valid value: mostly a price, now and then another number or digits about the 16 bytes
// scanned at once, in any part of a number.
std::string number_value(std::mt19937& random) {
  const auto pick = random() % 100;
  if (pick < 70) return prices[random() % std::size(prices)];
  if (pick < 80) return other_numbers[random() % std::size(other_numbers)];
  std::string digits = std::to_string(1 + random() % 9);
  for (std::size_t n = random() % 18; n > 0; --n) digits += static_cast<char>('0' + random() % 10);
  const auto dot = random() % (digits.size() + 1);
  if (dot > 0 && dot < digits.size()) digits.insert(dot, ".");
  return random() % 2 == 0 ? "-" + digits : digits;
}

// About size bytes of objects of columns numbers, mostly as dump writes them, with bad (when
// not null) in place of one value about halfway through.
std::string number_lines(std::mt19937& random, std::size_t columns, std::size_t size,
                         const char* bad) {
  static constexpr const char* keys[] = {"a", "b", "c"};
  std::string text;
  while (text.size() < size) {
    const auto pick = random() % 100;
    if (pick == 0) {
      text += line_end(random);
      continue;
    }
    std::string values[3];
    for (std::size_t c = 0; c < columns; ++c) values[c] = number_value(random);
    if (bad != nullptr && text.size() >= size / 2) {
      values[random() % columns] = bad;
      bad = nullptr;
    }
    std::string line = "{";
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t key = pick == 1 ? columns - 1 - c : c;  // keys in another order
      if (c > 0) line += pick == 2 ? ", " : ",";
      line += pick == 3 && c == 0 ? "\"\\u0061\":" : std::string("\"") + keys[key] + "\":";
      line += values[key];
    }
    line += pick == 4 ? "} " : "}";
    text += line + line_end(random);
  }
  return text;
}

// Objects of numbers alone, which the block path scans whole when each is of the plain shape
// dump writes: numbers of every JSON shape, of every length about the 16 bytes the scan
// classifies at once, each text but one with one value that is no JSON number; and lines the
// parser must read (spaces, escapes, keys in another order, CR LF). The lines shift by one
// byte after another against 16- and 64-byte boundaries and the end of what is read in.
TEST(row_block, json_lines_of_numbers_read_as_rows) {
  for (const char* const layout_text : {"a:mbf4", "a:mbf8,b:f4", "a:i4,b:mbf4,c:f8"}) {
    const layout fields = parse_layout(layout_text);
    const std::size_t columns = fields.visible.size();
    for (std::uint32_t bad = 0; bad <= std::size(not_numbers); ++bad) {
      std::mt19937 random(bad + 1);
      const std::size_t size = bad % 3 == 0 ? 200000 : 5000;
      std::string text = number_lines(random, columns, size,
                                      bad < std::size(not_numbers) ? not_numbers[bad] : nullptr);
      if (bad % 5 == 0) text.pop_back();
      SCOPED_TRACE(std::string(layout_text) + ", case " + std::to_string(bad));
      const std::string rows = read_all(row_format::jsonl, fields, text, row_options(), 0);
      EXPECT_NE(rows.find("error: ") != std::string::npos, bad == std::size(not_numbers));
      EXPECT_EQ(read_all(row_format::jsonl, fields, text, row_options(), 1 + 2 * bad), rows);
      // Every line moved by one byte, two and three, against the boundaries.
      for (const std::string shift : {"\n", "\r\n", "\n\n\n"}) {
        const std::string shifted = shift + text;
        EXPECT_EQ(read_all(row_format::jsonl, fields, shifted, row_options(), 2 + 2 * bad),
                  read_all(row_format::jsonl, fields, shifted, row_options(), 0));
      }
    }
  }
}

// The cases where a block must stop, each at the end of a text that blocks read up to there.
TEST(row_block, stops_where_next_must_read) {
  struct stop_case {
    row_format format;
    const char* text;
    const char* guards;
  };
  const stop_case cases[] = {
      {row_format::csv, "1,2\n3,\"4\"\n5,6\n", "a quoted cell"},
      {row_format::csv, "1,2\n3,4,5\n5,6\n", "a cell too many"},
      {row_format::csv, "1,2\n3\n5,6\n", "a cell too few"},
      {row_format::csv, "1,2\n\n\r\n5,6\n", "blank lines, skipped"},
      {row_format::csv, "1,2\r3,4\r\n5,6", "CR, CR LF, and no end on the last line"},
      {row_format::csv, "1,2\r", "a CR last: an LF could follow"},
      {row_format::tsv, "1\t2\n3\t4\\t\n5\t6\n", "an escape"},
      {row_format::tsv, "1\t2\n\n5\t6\n", "a blank line: one empty cell, too few"},
      {row_format::tsv, "1\t2\n3\t\\x\n", "a bad escape"},
      {row_format::jsonl, "{\"a\":1,\"b\":2}\n{\"a\": 3,\"b\":4}\n{\"a\":5,\"b\":6}\n",
       "an object the parser reads"},
      {row_format::jsonl, "{\"a\":1,\"b\":2}\n{\"a\":3}\n", "a field missing"},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.guards);
    const layout fields = parse_layout("a:mbf4,b:mbf4");
    row_options options;
    options.header = false;
    const std::string rows = read_all(c.format, fields, c.text, options, 0);
    for (std::uint32_t seed = 1; seed <= 20; ++seed)
      EXPECT_EQ(read_all(c.format, fields, c.text, options, seed), rows) << "seed " << seed;
  }
}

}  // namespace
}  // namespace msbin::test
