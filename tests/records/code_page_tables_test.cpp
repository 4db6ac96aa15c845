// The library's own code page tables, which builds without iconv use, against the C library's
// iconv: every byte of every page decodes to the same character, and every character any page
// holds encodes to the same byte or fails alike.
#include "code_page_tables.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "msbin/code_page.hpp"
#include "msbin/test/hex.hpp"

namespace msbin::test {
namespace {

using detail::code_page_table;

// What the table makes of input, one call: the text, or "error N" with iconv's errno.
std::string with_table(const code_page_table& page, bool to_utf8, std::string_view input) {
  const char* in = input.data();
  std::size_t in_left = input.size();
  std::string out(input.size() * 4 + 4, '\0');
  char* at = out.data();
  std::size_t out_left = out.size();
  const int r = detail::convert_with_table(page, to_utf8, &in, &in_left, &at, &out_left);
  if (r != 0) return "error " + std::to_string(r);
  out.resize(out.size() - out_left);
  return out;
}

// What iconv, through code_page, makes of it, in the same form (EILSEQ for any refusal).
std::string with_iconv(const code_page& page, bool to_utf8, std::string_view input) {
  std::string out;
  try {
    if (to_utf8) {
      page.decode(input, out);
    } else {
      page.encode(input, out);
    }
  } catch (const encoding_error&) {
    return "error " + std::to_string(EILSEQ);
  }
  return out;
}

std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(code_page_tables, every_page_decodes_and_encodes_as_iconv_does) {
  std::set<char32_t> characters;
  for (const code_page_table& table : detail::code_page_tables())
    characters.insert(table.characters.begin(), table.characters.end());
  for (const code_page_table& table : detail::code_page_tables()) {
    SCOPED_TRACE(std::string(table.names[0]));
    const code_page page(table.names[0]);
    ASSERT_TRUE(page.single_byte());
    for (int byte = 0; byte < 256; ++byte) {
      const std::string one(1, static_cast<char>(byte));
      EXPECT_EQ(hex(with_table(table, true, one)), hex(with_iconv(page, true, one)))
          << "byte " << byte;
    }
    for (const char32_t c : characters) {
      const std::string utf8 = utf8_of(c);
      EXPECT_EQ(hex(with_table(table, false, utf8)), hex(with_iconv(page, false, utf8)))
          << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

TEST(code_page_tables, names_are_found_whatever_their_case_and_separators) {
  struct row {
    const char* name;
    const char* page;  // nullptr: none
  };
  constexpr row rows[] = {
      {"CP437", "CP437"},           {"cp437", "CP437"},       {"IBM437", "CP437"},
      {"cp-437", "CP437"},          {"437", "CP437"},         {"windows-1252", "CP1252"},
      {"ISO_8859-1", "ISO-8859-1"}, {"latin1", "ISO-8859-1"}, {"koi8-r", "KOI8-R"},
      {"SHIFT_JIS", nullptr},       {"UTF-8", nullptr},       {"", nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const code_page_table* found = detail::find_code_page_table(r.name);
    if (r.page == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->names[0], r.page);
    }
  }
}

TEST(code_page_tables, utf8_that_is_cut_off_or_not_utf8_fails_as_iconv_does) {
  const code_page_table& cp437 = *detail::find_code_page_table("CP437");
  EXPECT_EQ(with_table(cp437, false, "caf\xC3"), "error " + std::to_string(EINVAL));
  EXPECT_EQ(with_table(cp437, false, "caf\xFF"), "error " + std::to_string(EILSEQ));
  EXPECT_EQ(with_table(cp437, false, "\xE2\x82\xAC"), "error " + std::to_string(EILSEQ))
      << "the euro sign is not in CP437";
  EXPECT_EQ(hex(with_table(cp437, false, "caf\xC3\xA9")), hex("caf\x82"));
}

}  // namespace
}  // namespace msbin::test
