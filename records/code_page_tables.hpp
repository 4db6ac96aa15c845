// The single-byte code pages the library knows by itself, for builds whose C library has no
// iconv (Windows): each the Unicode character of every byte, taken from glibc's iconv.
#ifndef MSBIN_RECORDS_CODE_PAGE_TABLES_HPP
#define MSBIN_RECORDS_CODE_PAGE_TABLES_HPP

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace msbin::detail {

struct code_page_table {
  std::array<std::string_view, 5> names;  // the first is the one iconv knows it by; "" pads
  std::array<char32_t, 256> characters;   // 0 for a byte with no character, but for byte 0
};

// Every page, in the order their names are listed.
std::span<const code_page_table> code_page_tables() noexcept;

// The page a name stands for, ignoring case and the characters "-", "_" and " " (CP-437,
// cp437 and IBM437 are one page), or nullptr.
const code_page_table* find_code_page_table(std::string_view name) noexcept;

// "ASCII, CP437, CP737, ...": the first name of every page, for messages.
std::string code_page_table_names();

// Converts as iconv does, over a table: from the page to UTF-8 (to_utf8) or back. Returns 0
// when the whole input converted, or the errno iconv would set: EILSEQ at a byte with no
// character or a character the page lacks (and at bytes that are not UTF-8), EINVAL at a UTF-8
// sequence cut off by the input's end, E2BIG when the output is full; *in and *out then stand
// after what converted.
int convert_with_table(const code_page_table& page, bool to_utf8, const char** in,
                       std::size_t* in_left, char** out, std::size_t* out_left) noexcept;

}  // namespace msbin::detail

#endif  // MSBIN_RECORDS_CODE_PAGE_TABLES_HPP
