// mbf tokenise run on the sources of the BASIC fixtures, each case in a fresh directory: the
// bytes the interpreter saved, message and exit status compared.
#include <gtest/gtest.h>

#include <string>

#include "mbf_test.hpp"

namespace msbin::test {
namespace {

const fs::path fixtures = MSBIN_BASIC_FIXTURES;

class tokenise : public mbf_test {};

TEST_F(tokenise, gives_the_interpreters_own_save_in_both_forms) {
  const std::string source = (fixtures / "source" / "RANDFILE.ASC").string();
  const outcome plain = mbf({"tokenise", "-o", "RANDFILE.BAS", source});
  EXPECT_EQ(plain.exit, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(get("RANDFILE.BAS"), read_file(fixtures / "RANDFILE.BAS"));

  const outcome hidden = mbf({"tokenise", "--protect", "-"}, stdin_setup(source));
  EXPECT_EQ(hidden.exit, 0);
  EXPECT_EQ(hidden.out, read_file(fixtures / "RANDFILE.PRO.BAS"));
}

TEST_F(tokenise, refuses_a_tokenised_program_and_leaves_out_unnumbered_lines) {
  const outcome again = mbf({"tokenise", (fixtures / "HELLO.BAS").string()});
  EXPECT_EQ(again.exit, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_NE(again.err.find("already tokenised; mbf list gives its text"), std::string::npos);

  put("DIRECT.BAS", "10 PRINT 1\r\nPRINT 2\r\n\x1A");
  const outcome direct = mbf({"tokenise", "DIRECT.BAS"});
  EXPECT_EQ(direct.exit, 0);
  EXPECT_EQ(direct.out, std::string("\xFF\x76\x12\x0A\x00\x91\x20\x12\x00\x00\x00\x1A", 12));
  EXPECT_EQ(direct.err, "mbf: DIRECT.BAS: 1 line without a line number left out\n");
}

}  // namespace
}  // namespace msbin::test
