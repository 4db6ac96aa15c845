// mbf recode converts the floating-point fields in place as the conversion functions do, copies
// every other byte, and counts what loses bits or has no MBF form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mbf_test.hpp"
#include "msbin/msbin.h"
#include "msbin/test/hex.hpp"

namespace msbin::test {
namespace {

class recode : public mbf_test {};

// The bytes recode must leave for one MBF or IEEE field, as the conversion functions give them.
std::string to_ieee(std::string_view mbf, bool& lossy) {
  if (mbf.size() == 4) {
    const float source = value_of<float>(mbf);
    float result = 0;
    _fmsbintoieee(&source, &result);
    // A nonzero MBF single that does not come back from its IEEE form lost bits on the way.
    float back = 0;
    lossy = mbf[3] != 0 && (_fieeetomsbin(&result, &back) != 0 || bytes_of(back) != mbf);
    return bytes_of(result);
  }
  const double source = value_of<double>(mbf);
  double result = 0;
  lossy = _dmsbintoieee(&source, &result) != 0;
  return bytes_of(result);
}

// -0.0 becomes BASIC's -0, the MBF zero with only the sign bit set, at both widths, as load
// writes "-0" (the single-precision function gives the plain zero).
std::string to_mbf(std::string_view ieee, bool& impossible) {
  if (ieee.size() == 4) {
    const float source = value_of<float>(ieee);
    float result = 0;
    impossible = _fieeetomsbin(&source, &result) != 0;
    if (source == 0 && std::signbit(source)) return std::string("\0\0\x80\0", 4);
    return bytes_of(result);
  }
  const double source = value_of<double>(ieee);
  double result = 0;
  // -0.0 comes out as the MBF zero with its sign, which is what BASIC writes for -0.
  impossible = _dieeetomsbin(&source, &result) != 0 && !(source == 0 && std::signbit(source));
  return bytes_of(result);
}

// Random bits for the floating-point fields: any exponent for MBF; for IEEE only values with an
// MBF form, their range edges and both zeros among them.
std::string random_float_records(std::size_t count, bool mbf, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string file;
  for (std::size_t r = 0; r < count; ++r) {
    std::string a, b;
    if (mbf) {
      a = bytes_of(static_cast<std::uint32_t>(random()));
      b = bytes_of(random());
      if (r < std::size(mbf4_edges)) a = from_hex(mbf4_edges[r]);
      if (r < std::size(mbf8_edges)) b = from_hex(mbf8_edges[r]);
      if (r == 20) a = from_hex("12 34 D6 00"), b = from_hex("12 34 56 78 9A BC DE 00");
    } else {
      // IEEE single exponents 1 to 253 and double exponents 895 to 1149 are inside the range.
      const std::uint32_t e4 = 1 + static_cast<std::uint32_t>(random() % 253);
      a = bytes_of((static_cast<std::uint32_t>(random()) & 0x807FFFFF) | e4 << 23);
      const std::uint64_t e8 = 895 + random() % 255;
      b = bytes_of((random() & 0x800FFFFFFFFFFFFF) | e8 << 52);
      const std::uint32_t singles[] = {0x00000000, 0x80000000, 0x00200000, 0x80200001,
                                       0x007FFFFF, 0x7EFFFFFF, 0xFEFFFFFF};
      const std::uint64_t doubles[] = {0x0000000000000000, 0x8000000000000000, 0x37F0000000000000,
                                       0xB7F0000000000001, 0x47DFFFFFFFFFFFFF, 0xC7DFFFFFFFFFFFFF};
      if (r < std::size(singles)) a = bytes_of(singles[r]);
      if (r < std::size(doubles)) b = bytes_of(doubles[r]);
    }
    file += a + b;
  }
  return file;
}

// The layout: the converted pair, then the other kind of float and fields of every other kind,
// which recode must copy as they are.
std::string recode_file(const std::string& floats, std::size_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string file;
  for (std::size_t r = 0; r < count; ++r) {
    std::string other;
    for (int i = 0; i < 4 + 8 + 2 + 3 + 2; ++i) other.push_back(static_cast<char>(random()));
    file += floats.substr(r * 12, 12) + other;
  }
  return file;
}
constexpr std::size_t recode_record = 12 + 4 + 8 + 2 + 3 + 2;

TEST_F(recode, to_ieee_converts_as_the_functions_do) {
  constexpr std::size_t count = 2000;
  const std::string layout = "a:mbf4,b:mbf8,c:f4,d:f8,e:i2,f:s3,g:x2";
  const std::string records = recode_file(random_float_records(count, true, 41), count, 42);
  const std::string header = "12345678";
  const std::string trailing = "\x01\x02\x03";
  std::string expected = header;
  std::uint64_t lossy_a = 0, lossy_b = 0;
  // MBF zeros with other bits than the sign set: exponent byte 0, any other byte nonzero.
  const auto stray = [](std::string_view mbf) {
    const std::string_view low = mbf.substr(0, mbf.size() - 1);
    return mbf.back() == 0 && low.find_first_not_of('\0') != std::string_view::npos &&
           !(low.substr(0, low.size() - 1).find_first_not_of('\0') == std::string_view::npos &&
             static_cast<unsigned char>(low.back()) == 0x80);
  };
  std::uint64_t stray_a = 0, stray_b = 0;
  for (std::size_t r = 0; r < count; ++r) {
    const std::string record = records.substr(r * recode_record, recode_record);
    bool lossy = false;
    expected += to_ieee(record.substr(0, 4), lossy);
    lossy_a += lossy;
    expected += to_ieee(record.substr(4, 8), lossy);
    lossy_b += lossy;
    expected += record.substr(12);
    stray_a += stray(std::string_view(record).substr(0, 4));
    stray_b += stray(std::string_view(record).substr(4, 8));
  }
  expected += trailing;
  ASSERT_GT(lossy_a, 0u);
  ASSERT_GT(lossy_b, 0u);

  put("in.dat", header + records + trailing);
  const outcome run = mbf({"recode", "--layout", layout, "--to", "ieee", "--skip", "8",
                           "--ignore-trailing", "-o", "out.dat", "in.dat"});
  EXPECT_EQ(run.exit, 0);
  // The header and trailing bytes go over untouched, as do the fields recode does not convert.
  EXPECT_EQ(hex(get("out.dat").substr(0, 8)), hex(header));
  EXPECT_TRUE(same_records(get("out.dat").substr(8), expected.substr(8), recode_record));
  // One line for each field that lost bits, with the count, and one for each field whose MBF
  // zeros with stray bits became +0.0.
  std::vector<std::string> lines, zeros;
  for (const std::string& line : lines_of(run.err)) {
    (line.find("other bits set became +0.0") != std::string::npos ? zeros : lines).push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_TRUE(one_line_naming(lines[0] + "\n", {"in.dat", "field a", std::to_string(lossy_a)}));
  EXPECT_TRUE(one_line_naming(lines[1] + "\n", {"in.dat", "field b", std::to_string(lossy_b)}));
  std::vector<std::string> expected_zeros;
  if (stray_a > 0) expected_zeros.push_back("field a: " + std::to_string(stray_a) + " MBF zero");
  if (stray_b > 0) expected_zeros.push_back("field b: " + std::to_string(stray_b) + " MBF zero");
  ASSERT_EQ(zeros.size(), expected_zeros.size()) << run.err;
  for (std::size_t i = 0; i < zeros.size(); ++i) {
    EXPECT_NE(zeros[i].find(expected_zeros[i]), std::string::npos) << zeros[i];
  }

  // A regular file is read through mappings, standard input as a stream: the same bytes.
  const outcome piped = mbf({"recode", "--layout", layout, "--to", "ieee", "--skip", "8",
                             "--ignore-trailing", "-o", "piped.dat", "-"},
                            "in.dat");
  EXPECT_EQ(piped.exit, 0) << piped.err;
  EXPECT_TRUE(get("piped.dat") == get("out.dat"));
}

// A record of one field is converted straight from the input to the output.
TEST_F(recode, of_a_one_field_record_converts_as_the_functions_do) {
  const std::string records = random_float_records(3000, true, 43);
  std::string mbf8;
  std::string expected;
  for (std::size_t r = 0; r < 3000; ++r) {
    const std::string value = records.substr(r * 12 + 4, 8);  // the mbf8 half of each pair
    bool lossy = false;
    mbf8 += value;
    expected += to_ieee(value, lossy);
  }
  put("in.dat", mbf8);
  for (const char* input : {"in.dat", "-"}) {
    SCOPED_TRACE(input);
    const outcome run =
        mbf({"recode", "--layout", "v:mbf8", "--to", "ieee", "-o", "out.dat", input}, "in.dat");
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_TRUE(same_records(get("out.dat"), expected, 8));
  }
}

TEST_F(recode, to_mbf_converts_as_the_functions_do) {
  constexpr std::size_t count = 2000;
  const std::string layout = "a:f4,b:f8,c:mbf4,d:mbf8,e:i2,f:s3,g:x2";
  const std::string records = recode_file(random_float_records(count, false, 43), count, 44);
  std::string expected;
  for (std::size_t r = 0; r < count; ++r) {
    const std::string record = records.substr(r * recode_record, recode_record);
    bool impossible = false;
    expected += to_mbf(record.substr(0, 4), impossible);
    ASSERT_FALSE(impossible) << "record " << r + 1;
    expected += to_mbf(record.substr(4, 8), impossible);
    ASSERT_FALSE(impossible) << "record " << r + 1;
    expected += record.substr(12);
  }
  put("in.dat", records);
  const outcome run = mbf({"recode", "--layout", layout, "--to", "mbf", "-o", "out.dat", "in.dat"});
  EXPECT_EQ(run.exit, 0);
  // The random values hold both zeros; the -0s are reported, nothing else is.
  for (const std::string_view line : lines_of(run.err)) {
    EXPECT_NE(line.find("-0, written as BASIC's -0"), std::string_view::npos) << line;
  }
  EXPECT_TRUE(same_records(get("out.dat"), expected, recode_record));
}

// IEEE -0.0 becomes BASIC's -0 at both widths, and the run says how many there were.
TEST_F(recode, to_mbf_writes_basics_minus_zero_and_says_so) {
  put("in.dat", std::string("\0\0\0\x80", 4) + std::string("\0\0\0\0\0\0\0\x80", 8) +
                    std::string("\0\0\0\x80", 4) + std::string(8, '\0'));
  const outcome run =
      mbf({"recode", "--layout", "a:f4,b:f8", "--to", "mbf", "-o", "out.dat", "in.dat"});
  EXPECT_EQ(run.exit, 0);
  EXPECT_EQ(get("out.dat"), std::string("\0\0\x80\0", 4) + std::string("\0\0\0\0\0\0\x80\0", 8) +
                                std::string("\0\0\x80\0", 4) + std::string(8, '\0'));
  EXPECT_EQ(run.err,
            "mbf: in.dat: field a: 2 values were -0, written as BASIC's -0 (00 00 80 00), the "
            "first in record 1\n"
            "mbf: in.dat: field b: 1 value was -0, written as BASIC's -0 (00 00 00 00 00 00 80 "
            "00), the first in record 1\n");
  // dump | load gives the same bytes.
  const outcome dumped = mbf({"dump", "--layout", "a:mbf4,b:mbf8", "out.dat"});
  EXPECT_EQ(dumped.out, "a,b\n-0,-0\n-0,0\n");
}

// A value without MBF form fails the run, naming the file, record and field, unless zeros are
// asked for: then each becomes the MBF zero with the value's sign.
TEST_F(recode, refuses_values_without_mbf_form_or_writes_signed_zeros) {
  const struct {
    const char* field;  // a: f4, b: f8
    std::uint64_t bits;
    const char* zero;
  } cases[] = {
      {"a", 0x7FC00000, "00 00 00 00"},                      // NaN
      {"a", 0xFFC00001, "00 00 80 00"},                      // negative NaN
      {"a", 0x7F800000, "00 00 00 00"},                      // inf
      {"a", 0xFF800000, "00 00 80 00"},                      // -inf
      {"a", 0x7F000000, "00 00 00 00"},                      // 2^127
      {"a", 0x801FFFFF, "00 00 80 00"},                      // just below 2^-128 in magnitude
      {"b", 0x7E43C0B8BD96A8D7, "00 00 00 00 00 00 00 00"},  // 1e300
      {"b", 0xFE43C0B8BD96A8D7, "00 00 00 00 00 00 80 00"},  // -1e300
      {"b", 0x47E0000000000000, "00 00 00 00 00 00 00 00"},  // 2^127
      {"b", 0x01A56E1FC2F8F359, "00 00 00 00 00 00 00 00"},  // 1e-300
      {"b", 0xFFF8000000000000, "00 00 00 00 00 00 80 00"},  // -NaN
      {"b", 0xFFF0000000000000, "00 00 00 00 00 00 80 00"},  // -inf
  };
  const std::string one = bytes_of(1.0f) + bytes_of(1.0) + "zz";
  const std::string one_mbf = from_hex("00 00 00 81 00 00 00 00 00 00 00 81") + "zz";
  for (const auto& c : cases) {
    const bool single = c.field[0] == 'a';
    SCOPED_TRACE(std::string(c.field) + " " +
                 hex(single ? bytes_of(std::uint32_t(c.bits)) : bytes_of(c.bits)));
    std::string bad = one;
    std::string zeroed = one_mbf;
    const std::string value =
        single ? bytes_of(static_cast<std::uint32_t>(c.bits)) : bytes_of(c.bits);
    bad.replace(single ? 0 : 4, value.size(), value);
    zeroed.replace(single ? 0 : 4, value.size(), from_hex(c.zero));
    put("in.dat", one + one + bad + one);
    put("out.dat", "earlier output\n");

    const strings args = {"recode", "--layout", "a:f4,b:f8,c:s2", "--to",
                          "mbf",    "-o",       "out.dat",        "in.dat"};
    const outcome refused = mbf(args);
    EXPECT_EQ(refused.exit, 1);
    EXPECT_TRUE(
        one_line_naming(refused.err, {"in.dat", "record 3", std::string("field ") + c.field}));
    EXPECT_EQ(get("out.dat"), "earlier output\n");
    EXPECT_EQ(names(), (std::set<std::string>{"in.dat", "out.dat"}));

    strings zero_args = args;
    zero_args.insert(zero_args.begin() + 1, {"--impossible", "zero"});
    const outcome zeros = mbf(zero_args);
    EXPECT_EQ(zeros.exit, 0);
    EXPECT_TRUE(one_line_naming(zeros.err, {"in.dat", std::string("field ") + c.field, "1"}));
    EXPECT_TRUE(same_records(get("out.dat"), one_mbf + one_mbf + zeroed + one_mbf, 14));
  }
}

}  // namespace
}  // namespace msbin::test
