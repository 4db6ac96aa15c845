/*
 * Turns floating-point values into text and stored bytes into integers, with no state kept between
 * calls.
 */
#include "common.hpp"

#include "msbin/text.hpp"

namespace msbin::python {

std::string ieee_text(float value) {
  char text[msbin::f4_chars_max];
  // The formatter's result bounds the string, so no terminating NUL is needed.
  return {text, msbin::format_f4(text, value)};
}

std::string ieee_text(double value) {
  char text[msbin::f8_chars_max];
  return {text, msbin::format_f8(text, value)};
}

std::uint64_t little_endian(const unsigned char* bytes, std::size_t size) {
  std::uint64_t value = 0;
  // Each byte is widened before its shift, so size may reach 8; bytes 0x34, 0x12 give 0x1234.
  for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

}  // namespace msbin::python
