// Tokenised programs built by hand for the tests, and the fixtures' files.
#ifndef MSBIN_TESTS_BASIC_PROGRAM_HPP
#define MSBIN_TESTS_BASIC_PROGRAM_HPP

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace msbin::testing {

using bytes = std::vector<unsigned char>;

struct line_bytes {
  std::uint16_t number;
  bytes text;  // the tokenised text, without the end-of-line byte
};

// Where the interpreter, with its default settings, puts a program's first line.
constexpr std::uint16_t first_line_address = 0x126E;

// A tokenised program as SAVE writes it: FF, the lines with consistent links, 00 00 and 1A.
inline bytes tokenised(std::initializer_list<line_bytes> lines) {
  bytes program{0xFF};
  std::uint16_t address = first_line_address;
  for (const line_bytes& line : lines) {
    address = static_cast<std::uint16_t>(address + 4 + line.text.size() + 1);
    program.insert(
        program.end(),
        {static_cast<unsigned char>(address), static_cast<unsigned char>(address >> 8),
         static_cast<unsigned char>(line.number), static_cast<unsigned char>(line.number >> 8)});
    program.insert(program.end(), line.text.begin(), line.text.end());
    program.push_back(0x00);
  }
  program.insert(program.end(), {0x00, 0x00, 0x1A});
  return program;
}

inline bytes text_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

// Every fixture, each saved tokenised (NAME.BAS) and protected (NAME.PRO.BAS), with the
// interpreter's listing NAME.txt.
inline const char* const fixtures[] = {
    "COMMENTS", "CONTROL",  "CP437",    "DBLCONST", "EDGES",    "EVENTS",   "GRAPHICS",
    "HELLO",    "HEXOCT",   "INTCONST", "INVENTRY", "LINENUMS", "MANYLINE", "MATHS",
    "NUMQUIRK", "ODDBYTES", "RANDFILE", "SNGCONST", "SOUNDS",   "STRINGS",  "SYSTEM"};

inline bytes read_fixture(const std::string& name) {
  std::ifstream in(std::string(MSBIN_BASIC_FIXTURES) + "/" + name, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace msbin::testing

#endif
