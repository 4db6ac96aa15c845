// Bytes and bit patterns as hex text, for expectations and failure messages, and back.
#ifndef MSBIN_TEST_HEX_HPP
#define MSBIN_TEST_HEX_HPP

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace msbin::test {

// Bytes in the order they are stored, upper case, one space between: "03 B2 49 82".
std::string hex(std::string_view bytes);
std::string hex(std::span<const unsigned char> bytes);

// The lowest size bytes of a little-endian integer, in storage order:
// hex_bytes(0x8249B203, 4) is "03 B2 49 82".
std::string hex_bytes(std::uint64_t bits, std::size_t size);

// An integer with at least digits hex digits: hex(0xABCD, 8) is "0x0000ABCD".
std::string hex(std::uint64_t bits, int digits);

// The bytes that pairs of hex digits spell, spaces between them ignored: from_hex("03 B2") is
// "\x03\xB2". Throws std::invalid_argument on anything else.
std::string from_hex(std::string_view digits);

// The little-endian integer whose bytes from_hex(digits) gives, at most 8 of them.
std::uint64_t bits_from_hex(std::string_view digits);

}  // namespace msbin::test

#endif
