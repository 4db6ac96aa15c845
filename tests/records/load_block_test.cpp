// The codec's fast load (load_block, and the direct calls of the project's own parsers) against
// its general path: the same number text reached through other function pointers, which the
// codec reads cell by cell through parse_basic_number. Generated rows of number cells in every
// spelling the fast path begins or ends at (exact ties of both widths, the range's ends, zeros
// of either sign, spaces around, D exponents, '+' signs, leading zeros, long digit strings, not
// numbers at all) go to fields of every number type, and each must give the same bytes, or the
// same error, both ways.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "msbin/code_page.hpp"
#include "msbin/decimal_text.hpp"
#include "msbin/record_codec.hpp"
#include "msbin/text.hpp"

namespace msbin::test {
namespace {

// decimal_number_text's parsers behind pointers of their own, which the codec does not know.
number_text general_numbers() {
  number_text t = decimal_number_text();
  t.parse_mbf4 = [](std::string_view s, std::uint32_t& bits) {
    return decimal_number_text().parse_mbf4(s, bits);
  };
  t.parse_mbf8 = [](std::string_view s, std::uint64_t& bits) {
    return decimal_number_text().parse_mbf8(s, bits);
  };
  t.parse_f4 = [](std::string_view s, std::uint32_t& bits) {
    return decimal_number_text().parse_f4(s, bits);
  };
  t.parse_f8 = [](std::string_view s, std::uint64_t& bits) {
    return decimal_number_text().parse_f8(s, bits);
  };
  return t;
}

// Cells the fast paths meet at their edges.
constexpr const char* edge_cells[] = {"73.89",
                                      "-0.07",
                                      "0",
                                      "-0",
                                      "+0",
                                      "-0.0",
                                      "0e5",
                                      ".5",
                                      "5.",
                                      ".",
                                      "-",
                                      "+",
                                      "",
                                      " ",
                                      "1.5D+3",
                                      "1.5d-3",
                                      " 5 ",
                                      "  -2.5",
                                      "7 ",
                                      "+12.5",
                                      "007.50",
                                      "-000.001",
                                      "16777216",
                                      "16777217",
                                      "16777219",
                                      "8388608.5",
                                      "8388609.5",
                                      "0.5",
                                      "1e10",
                                      "1e11",
                                      "1e-10",
                                      "1e-11",
                                      "1.5e+7",
                                      "2E3",
                                      "1e999",
                                      "1e-999",
                                      "1e0001",
                                      "1.701412e38",
                                      "1.7014118e38",
                                      "1.70141184e38",
                                      "1.7014119e38",
                                      "-1.701412E+38",
                                      "2.938736e-39",
                                      "2.9387358e-39",
                                      "1.4693679e-39",
                                      "1e-39",
                                      "1e39",
                                      "1.701411834604692D+38",
                                      "12345678901234567890",
                                      "1234567890123456789",
                                      "0.0000000000000000001",
                                      "1.2345678901234567890123",
                                      "9007199254740993",
                                      "inf",
                                      "-nan",
                                      "1e",
                                      "1e+",
                                      "1.2.3",
                                      "--1",
                                      "0x10",
                                      "1,5",
                                      "32767",
                                      "-32768",
                                      "32768",
                                      "255",
                                      "-1",
                                      "65535"};

// A random cell: an edge cell, the shortest text of a random single or double, or random digits
// with a '.' and an exponent, now and then spelt as BASIC or a person might write it.
std::string random_cell(std::mt19937_64& random) {
  std::string cell;
  const auto pick = random() % 8;
  if (pick == 0) return edge_cells[random() % std::size(edge_cells)];
  if (pick <= 3) {
    char text[mbf8_chars_max];
    cell.assign(text, pick == 1 ? format_mbf8(text, random())
                                : format_mbf4(text, static_cast<std::uint32_t>(random())));
  } else {
    const auto digits = 1 + random() % 22;
    for (std::uint64_t i = 0; i < digits; ++i) cell += static_cast<char>('0' + random() % 10);
    if (random() % 2 == 0) {
      const std::string fraction = cell.substr(random() % (cell.size() + 1));
      cell.resize(cell.size() - fraction.size());
      cell += '.';
      cell += fraction;
    }
    if (random() % 3 == 0) {
      cell += random() % 2 == 0 ? 'e' : 'E';
      cell += std::to_string(static_cast<int>(random() % 90) - 45);
    }
    if (random() % 3 == 0) cell.insert(0, 1, random() % 2 == 0 ? '-' : '+');
  }
  switch (random() % 12) {
    case 0:
      cell.insert(0, 1, ' ');
      break;
    case 1:
      cell += " ";
      break;
    case 2: {
      const std::size_t e = cell.find_first_of("eE");
      if (e != std::string::npos) cell[e] = 'D';
      break;
    }
    case 3:
      if (!cell.empty() && cell[0] != '-') cell.insert(0, 1, '+');
      break;
    case 4:
      cell.insert(cell[0] == '-' ? 1 : 0, "00");
      break;
    default:
      break;
  }
  return cell;
}

// The bytes of one record, or the error's message.
std::string load_row(record_codec& codec, const row& r, std::size_t size) {
  std::string record(size, '\x55');
  try {
    codec.load(r, reinterpret_cast<unsigned char*>(record.data()));
  } catch (const record_error& e) {
    return std::string("error: ") + e.what();
  }
  return record;
}

std::string load_block_rows(record_codec& codec, const row_block& block, std::size_t first,
                            std::size_t count, std::size_t size) {
  std::string records(count * size, '\x55');
  try {
    codec.load_block(block, first, count, reinterpret_cast<unsigned char*>(records.data()));
  } catch (const record_error& e) {
    return std::string("error: ") + e.what();
  }
  return records;
}

TEST(load_block, reads_every_cell_as_the_general_path) {
  const layout fields = parse_layout("a:mbf4,b:mbf8,c:f4,d:f8,e:i2,f:u1,g:s4,h:h1,x:x2");
  const code_page text("CP437");
  const number_text general = general_numbers();
  record_codec fast(fields, text, decimal_number_text());
  record_codec slow(fields, text, general);
  const std::size_t size = fields.record_size;
  const std::size_t columns = fields.visible.size();
  std::mt19937_64 random(1);
  constexpr std::size_t rows = 200000;
  row_block block;
  block.columns = columns;
  block.rows = rows;
  block.lines.resize(rows);
  block.cells.resize(rows * columns);
  std::vector<std::string> storage(rows);  // each row's number cell, sent to every number field
  std::string expected;                    // the records of the good rows, one after another
  std::vector<std::size_t> good;
  std::size_t failures = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    storage[i] = i < std::size(edge_cells) ? edge_cells[i] : random_cell(random);
    block.lines[i] = i + 2;
    std::string_view* cells = block.cells.data() + i * columns;
    // One field in turn takes the cell; the others have cells that load.
    const std::size_t target = i % 6;
    static constexpr const char* fine[] = {"1", "2", "3", "4", "5", "6"};
    for (std::size_t c = 0; c < 6; ++c)
      cells[c] = c == target ? std::string_view(storage[i]) : std::string_view(fine[c]);
    cells[6] = "abc";
    cells[7] = "0f";
    row r;
    r.line = block.lines[i];
    r.cells.assign(cells, cells + columns);
    const std::string want = load_row(slow, r, size);
    const std::string got = load_block_rows(fast, block, i, 1, size);
    if (got != want && ++failures <= 10) {
      ADD_FAILURE() << "cell \"" << storage[i] << "\" in field " << target << ": block gave " << got
                    << ", the general path " << want;
    }
    EXPECT_EQ(load_row(fast, r, size), want) << "load, cell \"" << storage[i] << "\"";
    if (want.rfind("error: ", 0) != 0) {
      good.push_back(i);
      expected += want;
    }
  }
  // The good rows in one block, in place of the rows that fail.
  row_block together;
  together.columns = columns;
  for (const std::size_t i : good) {
    for (std::size_t c = 0; c < columns; ++c)
      together.cells.push_back(block.cells[i * columns + c]);
    together.lines.push_back(block.lines[i]);
  }
  together.rows = good.size();
  EXPECT_GT(good.size(), rows / 4);
  EXPECT_EQ(load_block_rows(fast, together, 0, good.size(), size), expected);
}

TEST(load_block, a_wrong_column_count_is_the_rows_error) {
  const layout fields = parse_layout("a:mbf4,b:mbf4");
  const code_page text("CP437");
  record_codec codec(fields, text, decimal_number_text());
  row_block block;
  block.columns = 1;
  block.rows = 1;
  block.cells = {"1"};
  block.lines = {7};
  row r{7, {"1"}, {}};
  EXPECT_EQ(load_block_rows(codec, block, 0, 1, fields.record_size),
            load_row(codec, r, fields.record_size));
}

}  // namespace
}  // namespace msbin::test
