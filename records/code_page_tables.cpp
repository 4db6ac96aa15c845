/*
 * Converts text between single-byte code pages and UTF-8 with constant tables, and finds a page by
 * a loosely spelled name. Towards UTF-8 a byte indexes its character directly; the way back
 * searches the same 256 entries for the character. The conversion moves its pointers and counts
 * past whole characters, so a caller told E2BIG can supply more room and call again with the same
 * variables.
 */
#include "code_page_tables.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "utf8.hpp"

namespace msbin::detail {

namespace {

constexpr code_page_table tables[] = {
#include "code_page_tables.inc"
};

// Changes ASCII letters only, whatever the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The name without case and without the separators people write or leave out.
std::string folded(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c != '-' && c != '_' && c != ' ') out.push_back(upper(c));
  }
  return out;
}

// Appends the UTF-8 form of a code point below 0x110000.
std::size_t put_utf8(char32_t c, char* out) {
  // Writes up to four bytes with no bounds check, so out needs that much room.
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // U+20AC, for example, becomes E2 82 AC.
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

std::span<const code_page_table> code_page_tables() noexcept { return tables; }

const code_page_table* find_code_page_table(std::string_view name) noexcept {
  try {
    const std::string wanted = folded(name);
    for (const code_page_table& page : tables) {
      for (const std::string_view n : page.names) {
        // Unused name slots are skipped because a wanted name such as "-" also folds to nothing
        // and would match them.
        if (!n.empty() && folded(n) == wanted) return &page;
      }
    }
  } catch (...) {  // no memory for a name: no page
  }
  return nullptr;
}

std::string code_page_table_names() {
  std::string out;
  for (const code_page_table& page : tables) {
    if (!out.empty()) out += ", ";
    out += page.names[0];
  }
  return out;
}

int convert_with_table(const code_page_table& page, bool to_utf8, const char** in,
                       std::size_t* in_left, char** out, std::size_t* out_left) noexcept {
  while (*in_left > 0) {
    if (to_utf8) {
      const auto byte = static_cast<unsigned char>(**in);
      const char32_t c = page.characters[byte];
      // Zero marks a byte with no character, except at byte 0, where it is U+0000 itself.
      if (c == 0 && byte != 0) return EILSEQ;
      char utf8[4];
      const std::size_t size = put_utf8(c, utf8);
      // Tested before anything is written, so a character is never split when the output fills up.
      if (size > *out_left) return E2BIG;
      std::copy(utf8, utf8 + size, *out);
      *out += size;
      *out_left -= size;
      ++*in;
      --*in_left;
      continue;
    }
    char32_t c = 0;
    const std::size_t size = utf8_sequence(std::string_view(*in, *in_left), c);
    if (size == 0) {
      // Cut off by the end of the input (a lead byte and only continuation bytes after it),
      // or not UTF-8 at all.
      const auto lead = static_cast<unsigned char>(**in);
      // With only E2 82 left, the lead byte wants 3 bytes and 2 remain, so the result is EINVAL;
      // E2 41 gives EILSEQ, since 41 continues nothing.
      const std::size_t wanted = lead >= 0xC2 && lead < 0xE0   ? 2
                                 : lead >= 0xE0 && lead < 0xF0 ? 3
                                 : lead >= 0xF0 && lead < 0xF5 ? 4
                                                               : 0;
      if (wanted == 0 || wanted <= *in_left) return EILSEQ;
      for (std::size_t i = 1; i < *in_left; ++i) {
        if ((static_cast<unsigned char>((*in)[i]) & 0xC0) != 0x80) return EILSEQ;
      }
      return EINVAL;
    }
    // If two bytes hold the same character, the lower one is chosen.
    const auto* found = std::find(page.characters.begin(), page.characters.end(), c);
    // U+0000 may match only byte 0; a zero found further on is the mark of an empty slot.
    if (found == page.characters.end() || (c == 0 && found != page.characters.begin()))
      return EILSEQ;
    if (*out_left == 0) return E2BIG;
    **out = static_cast<char>(found - page.characters.begin());
    ++*out;
    --*out_left;
    *in += size;
    *in_left -= size;
  }
  return 0;
}

}  // namespace msbin::detail
