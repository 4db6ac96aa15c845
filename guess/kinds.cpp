// Files of kinds that hold no BASIC records, known by a header whose fields agree with the
// file: BSAVE memory images, pictures, icons, fonts, archives, programs and documents.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "internal.hpp"
#include "msbin/guess.hpp"

namespace msbin::guess {

namespace {

using namespace std::string_view_literals;

using bytes = std::span<const unsigned char>;

std::uint32_t u16(bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(bytes b, std::size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }

bool starts(bytes b, std::string_view magic) {
  return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

std::string hex4(std::uint32_t value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%04X", static_cast<unsigned>(value));
  return text.data();
}

std::string n(std::uint32_t value) { return std::to_string(value); }

file_kind kind(std::string name, std::string what) {
  return {std::move(name), std::move(what) + ", not a table"};
}

// BSAVE writes FD, the segment, the offset and the length as 16-bit words, then the bytes;
// GW-BASIC ends the file with 1A. Some copies carry the header again after the bytes, or the
// slack of the last 128-byte block after the 1A.
std::optional<file_kind> bsave(bytes b) {
  constexpr std::size_t header = 7;
  constexpr std::size_t block = 128;
  if (b.size() < header || b[0] != 0xFD) return std::nullopt;
  const std::uint32_t length = u16(b, 5);
  if (b.size() < header + length) return std::nullopt;
  bytes rest = b.subspan(header + length);
  if (rest.size() >= header && std::memcmp(rest.data(), b.data(), header) == 0) {
    rest = rest.subspan(header);
  }
  const bool fits = rest.empty() || (rest[0] == detail::end_of_file && rest.size() < block);
  if (!fits) return std::nullopt;
  const std::uint32_t segment = u16(b, 1);
  std::string what = "a BSAVE image (segment " + hex4(segment) + ", offset " + hex4(u16(b, 3)) +
                     ", length " + n(length);
  if (segment == 0xB800 || segment == 0xB000) what += ": screen memory";
  return kind("BSAVE image", what + ")");
}

// "BM", the file's size, the offset of the pixels and a header size of one of the versions.
std::optional<file_kind> bmp(bytes b) {
  constexpr std::size_t least = 30;
  if (!starts(b, "BM") || b.size() < least) return std::nullopt;
  const std::uint32_t info = u32(b, 14);
  const bool known_info = info == 12 || info == 40 || info == 52 || info == 56 || info == 64 ||
                          info == 108 || info == 124;
  if (u32(b, 2) != b.size() || u32(b, 10) >= b.size() || !known_info) return std::nullopt;
  if (info == 12)
    return kind("BMP picture", "a BMP picture (" + n(u16(b, 18)) + " x " + n(u16(b, 20)) + ")");
  const auto height = static_cast<std::int32_t>(u32(b, 22));
  return kind("BMP picture", "a BMP picture (" + n(u32(b, 18)) + " x " +
                                 n(static_cast<std::uint32_t>(height < 0 ? -height : height)) +
                                 ", " + n(u16(b, 28)) + " bits a pixel)");
}

// ZSoft's header: 0A, a version, run-length coding, bits a pixel, the window, 128 bytes.
std::optional<file_kind> pcx(bytes b) {
  constexpr std::size_t header = 128;
  if (b.size() <= header || b[0] != 0x0A || b[2] != 1) return std::nullopt;
  const unsigned char version = b[1];
  const unsigned char bits = b[3];
  const unsigned char planes = b[65];
  if (version > 5 || version == 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8) ||
      planes == 0 || planes > 4 || u16(b, 8) < u16(b, 4) || u16(b, 10) < u16(b, 6)) {
    return std::nullopt;
  }
  return kind("PCX picture", "a PCX picture (" + n(u16(b, 8) - u16(b, 4) + 1) + " x " +
                                 n(u16(b, 10) - u16(b, 6) + 1) + ")");
}

// 00 00, 1 (icons) or 2 (cursors), the count, and a directory whose images lie in the file.
std::optional<file_kind> icon(bytes b) {
  constexpr std::size_t header = 6;
  constexpr std::size_t entry = 16;
  if (b.size() < header || u16(b, 0) != 0 || (u16(b, 2) != 1 && u16(b, 2) != 2)) {
    return std::nullopt;
  }
  const std::uint32_t count = u16(b, 4);
  if (count == 0 || b.size() < header + count * entry) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = header + i * entry;
    const std::uint64_t size = u32(b, at + 8);
    const std::uint64_t offset = u32(b, at + 12);
    if (size == 0 || offset < header + count * entry || offset + size > b.size()) {
      return std::nullopt;
    }
  }
  const char* name = u16(b, 2) == 1 ? "Windows icon" : "Windows cursor";
  return kind(
      name, std::string("a ") + name + " (" + n(count) + (count == 1 ? " image" : " images") + ")");
}

// "MZ", the bytes of the last 512-byte page and the pages, within the file (overlays may
// follow), and a header of whole paragraphs within them.
std::optional<file_kind> executable(bytes b) {
  constexpr std::size_t least = 28;
  constexpr std::uint64_t page = 512;
  if (!starts(b, "MZ") || b.size() < least) return std::nullopt;
  const std::uint32_t last = u16(b, 2);
  const std::uint32_t pages = u16(b, 4);
  if (last >= page || pages == 0) return std::nullopt;
  const std::uint64_t image = (pages - 1) * page + (last == 0 ? page : last);
  if (image > b.size() || u16(b, 8) * std::uint64_t{16} > image) return std::nullopt;
  return kind("DOS or Windows executable",
              "a DOS or Windows executable (MZ: a program, a library or a font)");
}

// A dBASE table: its header gives the records, their length and its own; they fill the file.
std::optional<file_kind> dbase(bytes b) {
  constexpr std::size_t header = 32;
  if (b.size() < header) return std::nullopt;
  const unsigned char version = b[0];
  if (version != 0x03 && version != 0x83 && version != 0x8B && version != 0xF5) {
    return std::nullopt;
  }
  const std::uint64_t records = u32(b, 4);
  const std::uint64_t head = u16(b, 8);
  const std::uint64_t length = u16(b, 10);
  if (head < header + 1 || head > b.size() || length == 0 || b[head - 1] != 0x0D) {
    return std::nullopt;
  }
  const std::uint64_t total = head + records * length;
  if (b.size() != total && !(b.size() == total + 1 && b.back() == detail::end_of_file)) {
    return std::nullopt;
  }
  return {{"dBASE table", "a dBASE table (" + n(static_cast<std::uint32_t>(records)) +
                              " records of " + n(static_cast<std::uint32_t>(length)) +
                              " bytes after a header of " + n(static_cast<std::uint32_t>(head)) +
                              " bytes), not a BASIC data file"}};
}

// SEA's ARC: 1A, a method, a name of up to 12 characters ended by NUL.
std::optional<file_kind> arc(bytes b) {
  constexpr std::size_t name = 13;
  constexpr unsigned char last_method = 11;
  if (b.size() < 2 + name + 4 || b[0] != 0x1A || b[1] == 0 || b[1] > last_method) {
    return std::nullopt;
  }
  std::size_t i = 2;
  while (i < 2 + name && b[i] != 0) {
    if (!detail::printable(b[i]) || b[i] == ' ') return std::nullopt;
    ++i;
  }
  if (i == 2 || i == 2 + name) return std::nullopt;
  return kind("ARC archive", "an ARC archive");
}

// TrueType: version 1.0, a count of tables and the search range the count sets.
std::optional<file_kind> truetype(bytes b) {
  constexpr std::size_t least = 12;
  if (b.size() < least || u32(b, 0) != 0x100) return std::nullopt;
  const std::uint32_t tables = static_cast<std::uint32_t>((b[4] << 8) | b[5]);
  const std::uint32_t range = static_cast<std::uint32_t>((b[6] << 8) | b[7]);
  std::uint32_t power = 1;
  while (power * 2 <= tables) power *= 2;
  if (tables == 0 || range != 16 * power || b.size() < least + 16 * std::size_t{tables}) {
    return std::nullopt;
  }
  return kind("TrueType font", "a TrueType font");
}

// RIFF and the size of what follows it; its form (WAVE, AVI) said.
std::optional<file_kind> riff(bytes b) {
  constexpr std::size_t header = 12;
  if (!starts(b, "RIFF") || b.size() < header) return std::nullopt;
  const std::uint64_t size = u32(b, 4) + std::uint64_t{8};
  if (size != b.size() && size + 1 != b.size()) return std::nullopt;
  std::string form(reinterpret_cast<const char*>(b.data()) + 8, 4);
  while (!form.empty() && form.back() == ' ') form.pop_back();
  for (const char c : form) {
    if (!detail::printable(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return kind("RIFF file", "a RIFF file (" + form + ")");
}

struct signature {
  std::string_view magic;
  const char* name;
  const char* what;
};

// Magic numbers long enough, or of formats rare enough among records, to settle the kind alone.
constexpr signature signatures[] = {
    {"\x89PNG\r\n\x1a\n"sv, "PNG image", "a PNG image"},
    {"GIF87a"sv, "GIF image", "a GIF image"},
    {"GIF89a"sv, "GIF image", "a GIF image"},
    {"\xFF\xD8\xFF"sv, "JPEG image", "a JPEG image"},
    {"%PDF-"sv, "PDF document", "a PDF document"},
    {"{\\rtf"sv, "RTF document", "an RTF document"},
    {"\xFFWPC"sv, "WordPerfect document", "a WordPerfect document"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "compound document",
     "a compound document (Word, Excel and others of their age)"},
    {"PK\x03\x04"sv, "ZIP archive", "a ZIP archive"},
    {"PK\x05\x06"sv, "ZIP archive", "a ZIP archive"},
    {"MThd\x00\x00\x00\x06"sv, "MIDI file", "a MIDI file"},
    {"CTMF"sv, "Creative music file", "a Creative music file (CMF)"},
    {"Creative Voice File\x1A"sv, "Creative voice file", "a Creative voice file (VOC)"},
};

// Windows help: its magic number and the file's size in its header.
std::optional<file_kind> windows_help(bytes b) {
  constexpr std::size_t header = 16;
  if (!starts(b, "?_\x03\x00"sv) || b.size() < header || u32(b, 12) != b.size()) {
    return std::nullopt;
  }
  return kind("Windows help file", "a Windows help file");
}

// COFF for the 386 (DJGPP's objects and programs): sections, and a symbol table of 18-byte
// entries after their headers and within the file.
std::optional<file_kind> coff(bytes b) {
  constexpr std::size_t header = 20;
  constexpr std::uint32_t most_sections = 96;
  if (b.size() < header || u16(b, 0) != 0x14C) return std::nullopt;
  const std::uint32_t sections = u16(b, 2);
  const std::uint64_t symbols_at = u32(b, 8);
  const std::uint64_t symbols = u32(b, 12);
  const std::uint32_t optional = u16(b, 16);
  const std::uint64_t headers = header + optional + 40 * std::uint64_t{sections};
  if (sections == 0 || sections > most_sections || (optional != 0 && optional != 28) ||
      symbols_at < headers || symbols_at + 18 * symbols > b.size()) {
    return std::nullopt;
  }
  return kind("COFF object", "a COFF object file or program (386)");
}

// LHA's -lh5- and its kin at byte 2.
std::optional<file_kind> lha(bytes b) {
  constexpr std::size_t least = 7;
  if (b.size() < least || b[2] != '-' || b[3] != 'l' || (b[4] != 'h' && b[4] != 'z') ||
      b[6] != '-') {
    return std::nullopt;
  }
  return kind("LHA archive", "an LHA archive");
}

}  // namespace

std::optional<file_kind> known_kind(std::span<const unsigned char> data) {
  for (const signature& s : signatures) {
    if (starts(data, s.magic)) return kind(s.name, s.what);
  }
  for (auto* test :
       {bsave, bmp, pcx, icon, executable, dbase, arc, truetype, riff, windows_help, coff, lha}) {
    if (std::optional<file_kind> k = test(data)) return k;
  }
  return std::nullopt;
}

}  // namespace msbin::guess
