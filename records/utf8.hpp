// UTF-8 decoding for the record library's own checks and messages.
#ifndef MSBIN_RECORDS_UTF8_HPP
#define MSBIN_RECORDS_UTF8_HPP

#include <cstddef>
#include <string_view>

namespace msbin::detail {

// Decodes one UTF-8 sequence at the start of text; returns its length, or 0 when it is not
// valid UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
inline std::size_t utf8_sequence(std::string_view text, char32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t size = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    size = 2, value = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3, value = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < size) return 0;
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code_point = value;
  return size;
}

}  // namespace msbin::detail

#endif
