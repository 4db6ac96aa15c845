// strict_iconv: a character the target cannot encode fails with EILSEQ at that character even
// where the C library would count it as irreversible and write a substitute. glibc does that
// for //TRANSLIT targets, as musl does for every target, so the case is reproduced here.
#include "strict_iconv.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace msbin::test {
namespace {

struct converted {
  std::size_t result;
  int error;
  std::size_t consumed;
  std::string out;
};

converted run(const char* to, const std::string& utf8, bool strict, std::size_t room = 64) {
  iconv_t cd = iconv_open(to, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
  std::string in = utf8;
  std::string out(room, '\0');
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  errno = 0;
  const std::size_t r = strict ? detail::strict_iconv(cd, &in_at, &in_left, &out_at, &out_left)
                               : iconv(cd, &in_at, &in_left, &out_at, &out_left);
  const int error = r == static_cast<std::size_t>(-1) ? errno : 0;
  iconv_close(cd);
  out.resize(static_cast<std::size_t>(out_at - out.data()));
  return {r, error, in.size() - in_left, out};
}

TEST(strict_iconv, fails_where_the_library_substitutes) {
  // The library itself substitutes and goes on.
  const converted loose = run("ASCII//TRANSLIT",
                              "a\xE2\x82\xAC"
                              "b",
                              false);
  ASSERT_NE(loose.result, static_cast<std::size_t>(-1));
  ASSERT_GT(loose.result, 0u);

  const converted strict = run("ASCII//TRANSLIT",
                               "a\xE2\x82\xAC"
                               "b",
                               true);
  EXPECT_EQ(strict.result, static_cast<std::size_t>(-1));
  EXPECT_EQ(strict.error, EILSEQ);
  EXPECT_EQ(strict.consumed, 1u) << "stops at the euro sign";
  EXPECT_EQ(strict.out, "a");
}

TEST(strict_iconv, agrees_with_iconv_otherwise) {
  struct row {
    const char* to;
    std::string utf8;
    std::size_t room;
    const char* guards;
  };
  const row rows[] = {
      {"CP437", "caf\xC3\xA9 \xE2\x94\x80\xE2\x96\x88", 64, "every character encodes"},
      {"CP437", "a\xE2\x82\xAC", 64, "no euro sign in CP437: EILSEQ from iconv itself"},
      {"CP437", "ab\xC3", 64, "a sequence cut short: EINVAL"},
      {"CP437",
       "ab\xFF"
       "c",
       64, "not UTF-8: EILSEQ"},
      {"CP437", "abc\xC3\xA9", 3, "no room for the last character: E2BIG"},
      {"ISO-8859-1", "\xF0\x9F\x98\x80", 64, "four-byte sequence without a character"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.guards);
    const converted plain = run(r.to, r.utf8, false, r.room);
    const converted strict = run(r.to, r.utf8, true, r.room);
    EXPECT_EQ(strict.result, plain.result);
    EXPECT_EQ(strict.error, plain.error);
    EXPECT_EQ(strict.consumed, plain.consumed);
    EXPECT_EQ(strict.out, plain.out);
  }
}

}  // namespace
}  // namespace msbin::test
