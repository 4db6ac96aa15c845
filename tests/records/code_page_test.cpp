// Code pages through iconv: the CP437 table both ways, characters and bytes that have no
// counterpart, multi-byte code pages, truncation at character boundaries.
#include "msbin/code_page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "msbin/test/errors.hpp"
#include "msbin/test/hex.hpp"

namespace msbin::test {
namespace {

// Runs text through code_page in both directions and compares the results as hex, so that a
// mismatch shows bytes a terminal could not print. decoded and encoded wrap decode and encode for
// the cases that should succeed; tests of a limit or of a refused text call encode directly,
// because they need its return value or its encoding_error. The last two tests cover encode with a
// byte limit, first against fixed results and then at every cut of several texts.
std::string decoded(const code_page& page, std::string_view bytes) {
  std::string out;
  page.decode(bytes, out);
  return out;
}

// Called without a limit, encode has to take the whole text, so a false return counts as a failure
// here. The check does not stop the test: the string still comes back for the caller to compare.
std::string encoded(const code_page& page, std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(page.encode(utf8, out));
  return out;
}

TEST(code_page, cp437_all_256_bytes_survive_utf8_and_back) {
  const code_page page;  // CP437 by default
  EXPECT_EQ(page.name(), "CP437");
  EXPECT_TRUE(page.single_byte());
  std::string all;
  for (int byte = 0; byte < 256; ++byte) {
    // The count constructor gives byte 0 a string of length one; built from a C string it would be
    // empty.
    const std::string one(1, static_cast<char>(byte));
    const std::string utf8 = decoded(page, one);
    EXPECT_EQ(hex(encoded(page, utf8)), hex(one)) << "byte " << byte << " as " << hex(utf8);
    all += one;
  }
  // All the bytes once more in a single call, since the loop above only converts texts of one
  // character.
  const std::string utf8 = decoded(page, all);
  EXPECT_EQ(hex(encoded(page, utf8)), hex(all));
}

TEST(code_page, cp437_known_characters) {
  const code_page page("CP437");
  EXPECT_EQ(decoded(page, "\x80\x81"), "\u00C7\u00FC");  // Ç ü
  EXPECT_EQ(decoded(page, "\xB0\xDB"), "\u2591\u2588");  // ░ █
  EXPECT_EQ(decoded(page, "\xE1\xE3"), "\u00DF\u03C0");  // ß π
  // Both lengths are explicit because a bare literal would end at the NUL and only "A" would be
  // compared.
  EXPECT_EQ(decoded(page, std::string("A\0 ", 3)), std::string("A\0 ", 3));
  EXPECT_EQ(page.pad(), ' ');
}

TEST(code_page, character_cp437_cannot_encode_is_named) {
  const code_page page;
  std::string out;
  EXPECT_EQ(message_of<encoding_error>([&] { page.encode("price \u20AC", out); }),
            "character '\u20AC' (U+20AC) has no byte in CP437");
  // U+007F encodes, so the error has to name the second character. A control character appears by
  // its number alone, unlike the euro sign above.
  EXPECT_EQ(message_of<encoding_error>([&] { page.encode("\x7F\u0080", out); }),
            "character U+0080 has no byte in CP437");
}

TEST(code_page, text_that_is_not_utf8) {
  const code_page page;
  // In order: a lead byte with nothing after it, a byte UTF-8 never uses, an overlong form of '/',
  // the surrogate U+D800, and U+110000, one past the last code point.
  const char* const bad[] = {"\xC3", "a\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
  for (const char* text : bad) {
    SCOPED_TRACE(hex(text));
    std::string out;
    EXPECT_EQ(message_of<encoding_error>([&] { page.encode(text, out); }),
              "text is not valid UTF-8");
  }
}

TEST(code_page, byte_without_a_character) {
  const code_page page("ASCII");
  EXPECT_EQ(message_of<encoding_error>([&] { decoded(page, "ok\x80"); }),
            "byte 0x80 has no character in ASCII");
}

TEST(code_page, unknown_name) {
  EXPECT_EQ(message_of<encoding_error>([] { code_page page("NO-SUCH-PAGE"); }),
            "unknown encoding \"NO-SUCH-PAGE\" (see iconv --list)");
}

TEST(code_page, ebcdic_pads_with_its_own_space_and_keeps_no_ascii) {
  const code_page page("IBM037");
  // The pad is the page's own space: 0x40 here, where an ASCII space would be 0x20.
  EXPECT_EQ(page.pad(), '\x40');
  EXPECT_EQ(hex(encoded(page, "A1 ")), "C1 F1 40");
  EXPECT_EQ(decoded(page, "\xC1\xF1\x40"), "A1 ");
}

TEST(code_page, multi_byte_code_page_round_trip) {
  const code_page page("SHIFT_JIS");
  EXPECT_FALSE(page.single_byte());
  const std::string text = "A\u65E5\u672C";  // A 日本
  const std::string bytes = encoded(page, text);
  EXPECT_EQ(hex(bytes), "41 93 FA 96 7B");
  EXPECT_EQ(decoded(page, bytes), text);
  // 0x93 opens a two-byte character, as in 93 FA above, so the text stops halfway through it.
  EXPECT_EQ(message_of<encoding_error>([&] { decoded(page, "A\x93"); }),
            "text ends inside a character of SHIFT_JIS");
}

TEST(code_page, limit_cuts_at_a_character_boundary) {
  struct limit_case {
    const char* page;
    const char* utf8;
    std::size_t limit;
    bool complete;
    const char* bytes;
  };
  // The limit counts encoded bytes, not UTF-8 bytes or characters. With SHIFT_JIS and limit 4, 'A'
  // takes 1 byte and the next character 2; the third would make 5, so 3 bytes come out and the
  // fourth stays unused.
  const limit_case cases[] = {
      {"CP437", "abc", 3, true, "61 62 63"},
      {"CP437", "abcd", 3, false, "61 62 63"},
      {"CP437", "a\u00E9\u00E9", 2, false, "61 82"},
      {"SHIFT_JIS", "A\u65E5\u672C", 4, false, "41 93 FA"},
      {"SHIFT_JIS", "A\u65E5\u672C", 2, false, "41"},
      {"UTF-8", "a\u00E9", 2, false, "61"},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.utf8 + " " + std::to_string(c.limit));
    const code_page page(c.page);
    std::string out;
    EXPECT_EQ(page.encode(c.utf8, out, c.limit), c.complete);
    EXPECT_EQ(hex(out), c.bytes);
  }
}

// Stateful encodings owe a sequence back to their initial state at the end of the text; a cut
// must leave room for it, or the field no longer decodes to what was kept. Every limit from one
// byte to the whole text: the bytes fit, decode to a prefix of the text and encode back the same.
TEST(code_page, every_cut_decodes_to_a_prefix_and_encodes_back_the_same) {
  struct cut_case {
    const char* page;
    const char* utf8;
  };
  // The last two pages keep no shift state and only test character boundaries. The second UTF-7
  // text holds '+' and '-', which have a role in that encoding's own syntax, and a character
  // beyond U+FFFF.
  const cut_case cases[] = {
      {"ISO-2022-JP", "\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8"},  // 日本語テキスト
      {"ISO-2022-JP", "ab\u65E5\u672Ccd\u8A9E x\u30C6"},
      {"UTF-7", "\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8"},
      {"UTF-7", "a+b-c \u65E5\u672C-x\u00E9\U0001F600~!"},
      {"SHIFT_JIS", "A\u65E5\u672Cb\uFF71\u8A9E"},
      {"UTF-8", "a\u00E9\u65E5\U0001F600z"},
  };
  for (const cut_case& c : cases) {
    const code_page page(c.page);
    const std::string text = c.utf8;
    const std::string whole = encoded(page, text);
    EXPECT_EQ(decoded(page, whole), text) << c.page << " " << text;
    for (std::size_t limit = 1; limit <= whole.size(); ++limit) {
      SCOPED_TRACE(std::string(c.page) + " " + text + " limit " + std::to_string(limit));
      std::string out;
      // Any limit below the full size must report a cut, even if nothing fits. U+65E5 alone takes
      // 8 bytes in ISO-2022-JP with its shifts, so limits 1 to 7 of the first case leave out
      // empty.
      EXPECT_EQ(page.encode(text, out, limit), limit == whole.size());
      ASSERT_LE(out.size(), limit);
      if (limit == whole.size()) {
        EXPECT_EQ(hex(out), hex(whole));
      }
      std::string kept;
      ASSERT_NO_THROW(page.decode(out, kept)) << hex(out);
      EXPECT_TRUE(text.starts_with(kept)) << hex(out) << " decodes to " << kept;
      // Catches a missing shift back as well as a useless one: 1B 24 42 46 7C alone may decode to
      // U+65E5, but encoding that character again adds 1B 28 42.
      EXPECT_EQ(hex(encoded(page, kept)), hex(out));
    }
  }
}

}  // namespace
}  // namespace msbin::test
