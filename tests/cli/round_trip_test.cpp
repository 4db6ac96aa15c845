// dump then load, in every format, gives back the records byte for byte: every field type,
// generated records and the edges of each type, zeros that are not canonical, every byte of a
// CP437 string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

constexpr const char* every_type =
    "m4:mbf4,m8:mbf8,f4:f4,f8:f8,i1:i1,i2:i2,i4:i4,u1:u1,u2:u2,u4:u4,s:s10,x:x3";
constexpr std::size_t every_type_size = 4 + 8 + 4 + 8 + 1 + 2 + 4 + 1 + 2 + 4 + 10 + 3;

const std::uint32_t f4_edges[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000,
                                  0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x3F800000};
const std::uint64_t f8_edges[] = {0x0000000000000000, 0x8000000000000000, 0x0000000000000001,
                                  0x000FFFFFFFFFFFFF, 0x0010000000000000, 0x7FEFFFFFFFFFFFFF,
                                  0xFFEFFFFFFFFFFFFF, 0x7FF0000000000000, 0xFFF0000000000000,
                                  0x3FB999999999999A};

// Random valid records of every_type, seeded so that a failure can be replayed. The first
// records carry the edge values; the x field holds zeros, as load writes them.
std::string every_type_records(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  auto random_bytes = [&random](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(random() & 0xFF));
    return out;
  };
  std::string file;
  for (std::size_t r = 0; r < count; ++r) {
    std::string m4 = random_bytes(4);
    std::string m8 = random_bytes(8);
    if (m4[3] == 0) m4[3] = 1;  // exponent byte 0 is a zero, canonical or not: tested apart
    if (m8[7] == 0) m8[7] = 1;
    if (r < std::size(mbf4_edges)) m4 = from_hex(mbf4_edges[r]);
    if (r < std::size(mbf8_edges)) m8 = from_hex(mbf8_edges[r]);

    std::uint32_t f4 = static_cast<std::uint32_t>(random());
    if ((f4 & 0x7F800000) == 0x7F800000) f4 &= 0xBFFFFFFF;  // no NaN: its payload is not kept
    std::uint64_t f8 = random();
    if ((f8 & 0x7FF0000000000000) == 0x7FF0000000000000) f8 &= 0xBFFFFFFFFFFFFFFF;
    if (r < std::size(f4_edges)) f4 = f4_edges[r];
    if (r < std::size(f8_edges)) f8 = f8_edges[r];

    // Integers: the ends of each range in the first records, then anything.
    std::string integers = random_bytes(1 + 2 + 4 + 1 + 2 + 4);
    if (r < 2) integers = std::string(integers.size(), r == 0 ? '\x00' : '\xFF');
    if (r == 2) integers = from_hex("80 00 80 00 00 00 80 7F FF 7F FF FF FF 7F");

    // Any of the 256 bytes, then pad spaces as LSET leaves them after a shorter string.
    std::string s = random_bytes(10);
    const std::size_t length = random() % 11;
    std::fill(s.begin() + static_cast<std::ptrdiff_t>(length), s.end(), ' ');

    file += m4 + m8 + bytes_of(f4) + bytes_of(f8) + integers + s + std::string(3, '\0');
  }
  return file;
}

class round_trip : public mbf_test, public testing::WithParamInterface<const char*> {};

TEST_P(round_trip, reproduces_every_field_type_byte_for_byte) {
  const std::string format = GetParam();
  const std::string records = every_type_records(3000, 0x6D6266);
  const std::string header = "HEADER RECORD\x1A\x00\x01\xFF"s;
  const struct {
    bool header_row;
    std::size_t skip;
  } cases[] = {{true, 0}, {false, 0}, {true, header.size()}, {false, header.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(format + (c.header_row ? " with" : " without") + " header row, skip " +
                 std::to_string(c.skip));
    put("in.dat", c.skip == 0 ? records : header + records);
    strings dump = {"dump", "--layout", every_type, "--format", format, "-o", "rows", "in.dat"};
    strings load = {"load", "--layout", every_type, "--format", format, "-o", "out.dat", "rows"};
    if (!c.header_row) {
      dump.push_back("--no-header");
      load.push_back("--no-header");
    }
    if (c.skip != 0) dump.insert(dump.end(), {"--skip", std::to_string(c.skip)});

    const outcome dumped = mbf(dump);
    ASSERT_EQ(dumped.exit, 0) << dumped.err;
    EXPECT_EQ(dumped.err, "");
    const outcome loaded = mbf(load);
    ASSERT_EQ(loaded.exit, 0) << loaded.err;
    EXPECT_EQ(loaded.err, "");
    // load writes records only; the skipped header is not part of the text.
    EXPECT_TRUE(same_records(get("out.dat"), records, every_type_size));
  }
}

// Exponent byte 0 is a zero whatever the other bits say. Only the sign-only zero keeps its
// bytes; every other one comes back as the canonical zero.
TEST_P(round_trip, non_canonical_zeros_dump_as_zero_and_load_canonical) {
  const std::string format = GetParam();
  const struct {
    const char* mbf4;
    const char* mbf8;
    const char* text;
    const char* loaded4;
    const char* loaded8;
  } zeros[] = {
      {"00 00 00 00", "00 00 00 00 00 00 00 00", "0", "00 00 00 00", "00 00 00 00 00 00 00 00"},
      {"00 00 80 00", "00 00 00 00 00 00 80 00", "-0", "00 00 80 00", "00 00 00 00 00 00 80 00"},
      {"12 34 56 00", "12 34 56 78 9A BC 5E 00", "0", "00 00 00 00", "00 00 00 00 00 00 00 00"},
      {"01 00 80 00", "00 00 00 00 00 01 80 00", "0", "00 00 00 00", "00 00 00 00 00 00 00 00"},
      {"FF FF FF 00", "FF FF FF FF FF FF FF 00", "0", "00 00 00 00", "00 00 00 00 00 00 00 00"},
  };
  std::string file, loaded, text;
  for (const auto& z : zeros) {
    file += from_hex(z.mbf4) + from_hex(z.mbf8);
    loaded += from_hex(z.loaded4) + from_hex(z.loaded8);
    const std::string t = z.text;
    text += format == "csv"   ? t + "," + t + "\n"
            : format == "tsv" ? t + "\t" + t + "\n"
                              : "{\"a\":" + t + ",\"b\":" + t + "}\n";
  }
  put("in.dat", file);
  const outcome dumped =
      mbf({"dump", "--layout", "a:mbf4,b:mbf8", "--format", format, "--no-header", "in.dat"});
  ASSERT_EQ(dumped.exit, 0) << dumped.err;
  EXPECT_EQ(dumped.out, text);
  put("rows", dumped.out);
  const outcome back = mbf({"load", "--layout", "a:mbf4,b:mbf8", "--format", format, "--no-header",
                            "-o", "out.dat", "rows"});
  ASSERT_EQ(back.exit, 0) << back.err;
  EXPECT_TRUE(same_records(get("out.dat"), loaded, 12));
}

// All 256 byte values of the DOS code page become UTF-8 text and come back as they were.
TEST_P(round_trip, keeps_all_256_bytes_of_a_cp437_string) {
  const std::string format = GetParam();
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  const std::string file = every_byte + std::string(every_byte.rbegin(), every_byte.rend());
  put("in.dat", file);
  const outcome dumped = mbf({"dump", "--layout", "s:s256", "--format", format, "in.dat"});
  ASSERT_EQ(dumped.exit, 0) << dumped.err;
  EXPECT_NE(dumped.out.find("\xC3\xBC"), std::string::npos) << "0x81 is u with diaeresis";
  EXPECT_NE(dumped.out.find("\xE2\x96\x88"), std::string::npos) << "0xDB is the full block";
  put("rows", dumped.out);
  const outcome loaded =
      mbf({"load", "--layout", "s:s256", "--format", format, "-o", "out.dat", "rows"});
  ASSERT_EQ(loaded.exit, 0) << loaded.err;
  EXPECT_TRUE(same_records(get("out.dat"), file, 256));
}

INSTANTIATE_TEST_SUITE_P(, round_trip, testing::ValuesIn(formats),
                         [](const testing::TestParamInfo<const char*>& row) {
                           return std::string(row.param);
                         });

}  // namespace
}  // namespace msbin::test
