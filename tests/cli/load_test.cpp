// mbf load on what spreadsheets write, and on strings longer than their field.
#include <gtest/gtest.h>

#include <string>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

class load : public mbf_test {};

// What spreadsheets write: a UTF-8 byte order mark first and CR LF line ends.
TEST_F(load, takes_a_byte_order_mark_and_crlf_lines) {
  put("in.csv", "\xEF\xBB\xBFname,qty,price,total\r\nab,7,1,-1\r\n");
  const outcome run = mbf({"load", "--layout", price_layout, "-o", "out.dat", "in.csv"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(hex(get("out.dat")),
            hex("ab      "s + from_hex("07 00 00 00 00 81 00 00 00 00 00 00 80 81")));
}

TEST_F(load, truncates_a_long_string_only_when_asked) {
  put("in.csv", "name,qty,price,total\nabcdefghij,7,1,-1\n");
  const outcome refused = mbf({"load", "--layout", price_layout, "-o", "out.dat", "in.csv"});
  EXPECT_EQ(refused.exit, 1);
  EXPECT_TRUE(one_line_naming(refused.err, {"in.csv", "line 2", "name"}));
  EXPECT_FALSE(has("out.dat"));

  const outcome cut =
      mbf({"load", "--layout", price_layout, "--truncate", "-o", "out.dat", "in.csv"});
  EXPECT_EQ(cut.exit, 0) << cut.err;
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(hex(get("out.dat")),
            hex("abcdefgh"s + from_hex("07 00 00 00 00 81 00 00 00 00 00 00 80 81")));
}

}  // namespace
}  // namespace msbin::test
