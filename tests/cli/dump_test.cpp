// mbf dump writes the exact text of each format for a small fixture, which load takes back.
#include <gtest/gtest.h>

#include <string>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

// Dumps one small record file as CSV, TSV and JSON Lines, compares each output byte for byte with
// a literal, then loads that literal and compares the records with those it started from, so both
// directions are held to one text.
class dump : public mbf_test {};

TEST_F(dump, writes_the_exact_text_of_each_format) {
  const struct {
    const char* format;
    std::string text;
  } cases[] = {
      {"csv",
       "name,qty,price,total\n"
       "\"ab,\"\"c\xC3\xBC\",1,3.15149,3.1514899999999999\n"
       "tab\there,-1,2.938736e-39,2.9387358770557188e-39\n"
       "\\x,-32768,-0,-0\n"},
      {"tsv",
       "name\tqty\tprice\ttotal\n"
       "ab,\"c\xC3\xBC\t1\t3.15149\t3.1514899999999999\n"
       "tab\\there\t-1\t2.938736e-39\t2.9387358770557188e-39\n"
       "\\\\x\t-32768\t-0\t-0\n"},
      {"jsonl",
       "{\"name\":\"ab,\\\"c\xC3\xBC\",\"qty\":1,\"price\":3.15149,\"total\":3.1514899999999999}\n"
       "{\"name\":\"tab\\there\",\"qty\":-1,\"price\":2.938736e-39,"
       "\"total\":2.9387358770557188e-39}\n"
       "{\"name\":\"\\\\x\",\"qty\":-32768,\"price\":-0,\"total\":-0}\n"},
  };
  put("prices.dat", price_records());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const outcome dumped =
        mbf({"dump", "--layout", price_layout, "--format", c.format, "prices.dat"});
    EXPECT_EQ(dumped.exit, 0);
    EXPECT_EQ(dumped.err, "");
    EXPECT_EQ(dumped.out, c.text);

    // The literal is loaded, not what dump just wrote, so a wrong dump cannot make load fail as
    // well.
    put("prices.txt", c.text);
    const outcome loaded = mbf(
        {"load", "--layout", price_layout, "--format", c.format, "-o", "back.dat", "prices.txt"});
    EXPECT_EQ(loaded.exit, 0) << loaded.err;
    // 22 is the record length: s8, i2, mbf4 and mbf8 take 8 + 2 + 4 + 8 bytes.
    EXPECT_TRUE(same_records(get("back.dat"), price_records(), 22));
  }
}

}  // namespace
}  // namespace msbin::test
