/*
 * Writes bytes and integers as hex text and reads it back. Byte output is built up through
 * append_byte, while the fixed-width integer form prepends digits from the low end. Parsing runs
 * through from_hex, whose bytes bits_from_hex packs with the first one lowest.
 */
#include "msbin/test/hex.hpp"

#include <stdexcept>

namespace msbin::test {
namespace {

constexpr char digit_of[] = "0123456789ABCDEF";

void append_byte(std::string& text, unsigned byte) {
  if (!text.empty()) text += ' ';
  // The masks drop anything above the low 8 bits, so hex_bytes can pass a shifted value whole.
  text += digit_of[byte >> 4 & 0xF];
  text += digit_of[byte & 0xF];
}

int value_of(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string hex(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) append_byte(text, static_cast<unsigned char>(c));
  return text;
}

std::string hex(std::span<const unsigned char> bytes) {
  std::string text;
  for (const unsigned char byte : bytes) append_byte(text, byte);
  return text;
}

std::string hex_bytes(std::uint64_t bits, std::size_t size) {
  std::string text;
  // size must not exceed 8, since a shift by 64 is undefined.
  for (std::size_t i = 0; i < size; ++i) append_byte(text, static_cast<unsigned>(bits >> (8 * i)));
  return text;
}

std::string hex(std::uint64_t bits, int digits) {
  std::string text;
  // digits is a minimum, not a limit: hex(0xABCD, 2) still gives "0xABCD".
  for (; bits != 0 || digits > 0; bits >>= 4, --digits) {
    text.insert(text.begin(), digit_of[bits & 0xF]);
  }
  return "0x" + (text.empty() ? "0" : text);
}

std::string from_hex(std::string_view digits) {
  std::string bytes;
  for (std::size_t i = 0; i < digits.size();) {
    if (digits[i] == ' ') {
      ++i;
      continue;
    }
    const int high = value_of(digits[i]);
    // A lone last digit gets -1 here and throws, as does a space inside a pair ("0 3").
    const int low = i + 1 < digits.size() ? value_of(digits[i + 1]) : -1;
    if (high < 0 || low < 0) throw std::invalid_argument("not hex bytes: " + std::string(digits));
    bytes.push_back(static_cast<char>(high << 4 | low));
    i += 2;
  }
  return bytes;
}

std::uint64_t bits_from_hex(std::string_view digits) {
  const std::string bytes = from_hex(digits);
  if (bytes.size() > 8) throw std::invalid_argument("more than 8 bytes: " + std::string(digits));
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Going through unsigned char stops 0xB2 from sign-extending over the higher bytes; "03 B2"
    // gives 0xB203.
    bits |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return bits;
}

}  // namespace msbin::test
