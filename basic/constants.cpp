// Numeric constants printed as GW-BASIC's LIST prints them: the digits and notation of PRINT
// (the text library's), and the type suffix that tells a listed single or double from an integer.
#include <cstdint>
#include <span>
#include <string>

#include "msbin/basic/listing.hpp"
#include "msbin/basic_print.hpp"

namespace msbin::basic {
namespace {

template <typename Bits, std::size_t size>
Bits stored_bits(std::span<const unsigned char, size> bytes) {
  Bits bits = 0;
  for (std::size_t i = size; i-- > 0;) bits = static_cast<Bits>(bits << 8 | bytes[i]);
  return bits;
}

// The suffix goes on unless the text holds one of marks: a single in fixed notation without a
// point gets !, so that it does not read as an integer, and a double in fixed notation always
// gets #; an exponent letter says the type by itself.
std::string with_suffix(const char* first, const char* last, const char* marks, char suffix) {
  std::string text(first, last);
  if (text.find_first_of(marks) == std::string::npos) text += suffix;
  return text;
}

}  // namespace

std::string single_constant(std::span<const unsigned char, 4> mbf) {
  char text[basic_mbf4_chars_max];
  return with_suffix(text, format_basic_mbf4(text, stored_bits<std::uint32_t>(mbf)), ".E", '!');
}

std::string double_constant(std::span<const unsigned char, 8> mbf) {
  char text[basic_mbf8_chars_max];
  return with_suffix(text, format_basic_mbf8(text, stored_bits<std::uint64_t>(mbf)), "D", '#');
}

}  // namespace msbin::basic
