// Files that hold no records, known by their headers, and bytes that only look like them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "msbin/guess.hpp"

namespace {

using bytes = std::vector<unsigned char>;

// Writes the low 16 bits of v at offset at, low byte first, and drops higher bits. The vector must
// already reach at + 2, as nothing here grows it.
void put16(bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<unsigned char>(v & 0xFF);
  b[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// Low half first, so the four bytes come out little-endian: 1078 (0x436) becomes 36 04 00 00.
void put32(bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// An 80 x 25 text screen as BSAVE saves it from segment B800: characters and their
// attributes in turn, the header, then what follows the bytes.
bytes screen_image(std::size_t length, const bytes& after, std::uint32_t segment = 0xB800) {
  // Seven header bytes: the mark FD, then segment, offset and length as 16-bit words. A length of
  // 4000 (0x0FA0) is written A0 0F; one above 65535 would lose its high bits in put16.
  bytes b(7);
  b[0] = 0xFD;
  put16(b, 1, segment);
  put16(b, 3, 0);
  put16(b, 5, static_cast<std::uint32_t>(length));
  const std::string words = "BLUE(T) Balance 1234.56  Interest  ";
  // Even bytes are characters and odd ones attributes. A row is 160 bytes, so the left 40 columns
  // get 07 and the right 40 get 1F, and the attributes repeat from row to row.
  for (std::size_t i = 0; i < length; ++i) {
    b.push_back(i % 2 == 0 ? static_cast<unsigned char>(words[(i / 2) % words.size()])
                           : static_cast<unsigned char>(i % 160 < 80 ? 0x07 : 0x1F));
  }
  b.insert(b.end(), after.begin(), after.end());
  return b;
}

// The fixed seed gives the same bytes on each run. The builders below start from noise and set
// just some header fields, so the fields they leave alone hold arbitrary values; a recogniser that
// began to check one of those would turn their files away.
bytes noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  bytes b(size);
  for (unsigned char& c : b) c = static_cast<unsigned char>(random());
  return b;
}

bytes bmp(std::uint32_t size_field) {
  // 1078 is 14 bytes of file header, 40 of picture header and 256 palette entries of 4 bytes. With
  // 64 x 64 pixels of one byte, the file is 5174 bytes; rows of 64 need no padding.
  bytes b = noise(1078 + 64 * 64, 2);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, size_field);
  put32(b, 10, 1078);
  put32(b, 14, 40);
  put32(b, 18, 64);
  put32(b, 22, 64);
  put16(b, 28, 8);
  return b;
}

bytes icon(std::uint32_t image_size) {
  // Six bytes of header, one directory entry of 16, then 744 bytes of image, 766 in all. The image
  // starts at 22, so a size of 744 ends exactly at the end of the file and 745 runs one byte past
  // it.
  bytes b = noise(6 + 16 + 744, 3);
  put16(b, 0, 0);
  put16(b, 2, 1);
  put16(b, 4, 1);
  put32(b, 6 + 8, image_size);
  put32(b, 6 + 12, 22);
  return b;
}

bytes pcx(unsigned char bits) {
  bytes b = noise(128 + 2000, 4);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = bits;
  // The window is given by its first and last pixel, both included: 0 to 319 and 0 to 199 make 320
  // x 200.
  put16(b, 4, 0);
  put16(b, 6, 0);
  put16(b, 8, 319);
  put16(b, 10, 199);
  b[65] = 1;
  return b;
}

bytes executable(std::uint32_t pages) {
  bytes b = noise(3000, 5);
  b[0] = 'M';
  b[1] = 'Z';
  // Bytes used in the last 512-byte page: 3000 % 512 is 440. The page count includes that partial
  // page, so 5 * 512 + 440 = 3000 needs 6 pages, while 7 would describe 3512 bytes.
  put16(b, 2, 3000 % 512);
  put16(b, 4, pages);
  put16(b, 8, 2);
  return b;
}

bytes dbase(std::uint32_t records, bool end_byte) {
  // 97 is 32 bytes of header, two field descriptors of 32 and the closing 0D at offset 96. The
  // header always claims 40 records of 25 bytes; the argument says how many are really written, so
  // 39 makes the two disagree.
  bytes b = noise(97, 6);
  b[0] = 0x03;
  put32(b, 4, 40);
  put16(b, 8, 97);
  put16(b, 10, 25);
  b[96] = 0x0D;
  for (std::size_t r = 0; r < records; ++r) {
    // One byte for the deletion flag (a space: not deleted), two names of 10 and a year of 4 make
    // the 25 bytes.
    const std::string record = " Smith     John      1950";
    b.insert(b.end(), record.begin(), record.end());
  }
  if (end_byte) b.push_back(0x1A);
  return b;
}

bytes truetype(std::uint32_t range) {
  bytes b = noise(12 + 16 * 13 + 400, 7);
  // Font headers are big-endian: the little-endian writer turns 0x100 into 00 01 00 00, the
  // version 1.0 mark.
  put32(b, 0, 0x100);
  b[4] = 0;
  b[5] = 13;
  // The search range is 16 times the largest power of two not above the table count. For 13 tables
  // that is 8 * 16 = 128, so 96 contradicts the count.
  b[6] = static_cast<unsigned char>(range >> 8);
  b[7] = static_cast<unsigned char>(range & 0xFF);
  return b;
}

bytes riff(std::uint32_t size_field) {
  bytes b = noise(2000, 8);
  const std::string tags = "RIFF....WAVE";
  std::copy(tags.begin(), tags.end(), b.begin());
  // Written after the tags are copied, over the four dots. The size leaves out the tag and itself:
  // 2000 - 8 = 1992.
  put32(b, 4, size_field);
  return b;
}

bytes windows_help(std::uint32_t size_field) {
  bytes b = noise(3000, 12);
  put32(b, 0, 0x00035F3F);
  put32(b, 12, size_field);
  return b;
}

bytes coff(std::uint32_t symbols) {
  bytes b = noise(2000, 13);
  put16(b, 0, 0x14C);
  put16(b, 2, 3);
  // The symbol table starts at 1000 and each symbol takes 18 bytes: 50 symbols end at 1900, inside
  // the 2000 bytes, while 56 end at 2008.
  put32(b, 8, 1000);
  put32(b, 12, symbols);
  put16(b, 16, 0);
  return b;
}

// The magic must fit in size bytes, since it is copied over the start of the noise. One that holds
// a zero byte needs a string built with its length, as the ARC row does.
bytes with_magic(const std::string& magic, std::size_t size) {
  bytes b = noise(size, 9);
  std::copy(magic.begin(), magic.end(), b.begin());
  return b;
}

TEST(known_kind, names_files_whose_headers_agree_with_them) {
  struct row {
    const char* what;
    bytes data;
    const char* name;
    const char* description_has;
  };
  // In the 768-byte row the closing bracket right after the length checks that segment 0000 is not
  // called screen memory.
  const row rows[] = {
      {"BSAVE image, the length to the end", screen_image(4000, {}), "BSAVE image",
       "a BSAVE image (segment B800, offset 0000, length 4000: screen memory), not a table"},
      {"BSAVE image and GW-BASIC's 1A", screen_image(4000, {0x1A}, 0xB000), "BSAVE image",
       "segment B000"},
      {"BSAVE image, the header again and 1A",
       screen_image(4000, {0xFD, 0x00, 0xB8, 0x00, 0x00, 0xA0, 0x0F, 0x1A}), "BSAVE image",
       "length 4000"},
      {"BSAVE image, 1A and the slack of a block", screen_image(768, {0x1A, 0x64}, 0),
       "BSAVE image", "segment 0000, offset 0000, length 768)"},
      {"BMP", bmp(1078 + 64 * 64), "BMP picture", "a BMP picture (64 x 64, 8 bits a pixel)"},
      {"icon", icon(744), "Windows icon", "(1 image)"},
      {"PCX", pcx(8), "PCX picture", "(320 x 200)"},
      {"executable", executable(6), "DOS or Windows executable", "MZ"},
      {"dBASE table", dbase(40, false), "dBASE table",
       "40 records of 25 bytes after a header of 97 bytes"},
      {"dBASE table and 1A", dbase(40, true), "dBASE table", "not a BASIC data file"},
      {"TrueType font", truetype(128), "TrueType font", "font"},
      {"WAVE", riff(1992), "RIFF file", "(WAVE)"},
      {"Windows help", windows_help(3000), "Windows help file", "help"},
      {"COFF object", coff(50), "COFF object", "COFF"},
      {"PNG", with_magic("\x89PNG\r\n\x1a\n", 500), "PNG image", "PNG"},
      {"ZIP", with_magic("PK\x03\x04", 500), "ZIP archive", "ZIP"},
      {"Word", with_magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 1024), "compound document", "Word"},
      {"ARC", with_magic(std::string("\x1A\x08README.TXT\0", 14), 500), "ARC archive", "ARC"},
      {"LHA", with_magic("#\xb6-lh5-", 500), "LHA archive", "LHA"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::optional<msbin::guess::file_kind> kind = msbin::guess::known_kind(r.data);
    // An ASSERT, since the lines after it look inside kind.
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(kind->name, r.name);
    EXPECT_NE(kind->description.find(r.description_has), std::string::npos) << kind->description;
  }
}

TEST(known_kind, reads_no_byte_past_a_header_cut_short) {
  // Each file cut at every length up to 256, copied so that a sanitizer sees a read past its
  // end. Those whose header gives their size are no longer known once cut.
  const struct {
    bytes whole;
    bool sized;
  } files[] = {{screen_image(64, {}), true},
               {bmp(1078 + 64 * 64), true},
               {dbase(40, false), true},
               {riff(1992), true},
               {windows_help(3000), true},
               {icon(744), false},
               {pcx(8), false},
               {executable(6), false},
               {truetype(128), false},
               {coff(50), false}};
  for (const auto& [whole, sized] : files) {
    // The strict bound keeps the whole file out of the cuts: the 71-byte screen image is cut at 0
    // to 70 bytes.
    for (std::size_t size = 0; size <= 256 && size < whole.size(); ++size) {
      const bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      const std::optional<msbin::guess::file_kind> kind = msbin::guess::known_kind(cut);
      // For the unsized files no answer is checked, only that the call reads within the cut. The
      // message is built only on failure, when kind surely holds a value.
      EXPECT_FALSE(sized && kind.has_value()) << size << ": " << kind->description;
    }
  }
}

TEST(known_kind, leaves_headers_that_disagree_with_the_file) {
  struct row {
    const char* what;
    bytes data;
  };
  // Most rows are a file accepted above with one number changed, so each isolates one check of a
  // header against the real size.
  const row rows[] = {
      {"BSAVE length short of the file", screen_image(4000, bytes(20, 0x41))},
      {"BSAVE length past the file",
       [] {
         bytes short_one = screen_image(4000, {});
         short_one.pop_back();
         return short_one;
       }()},
      {"BSAVE, bytes after the 1A past a block", screen_image(100,
                                                              [] {
                                                                bytes after(200, 0);
                                                                after[0] = 0x1A;
                                                                return after;
                                                              }())},
      {"BMP of another size", bmp(5000)},
      {"icon whose image runs past the file", icon(745)},
      {"PCX of 3 bits a pixel", pcx(3)},
      {"MZ of more pages than the file", executable(7)},
      {"dBASE header of other records", dbase(39, false)},
      {"TrueType count with the wrong range", truetype(96)},
      {"RIFF of another size", riff(1000)},
      {"Windows help of another size", windows_help(2999)},
      {"COFF symbols past the file", coff(56)},
      {"random bytes", noise(4096, 10)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::optional<msbin::guess::file_kind> kind = msbin::guess::known_kind(r.data);
    EXPECT_FALSE(kind.has_value()) << kind->description;
  }
}

TEST(guess_layout, says_what_a_bsave_image_is_and_proposes_no_records) {
  // The attribute bytes of a screen repeat with its rows and read as tiny MBF singles: taken
  // for records, such images made strong guesses of many lengths.
  const bytes image = screen_image(4000, {0xFD, 0x00, 0xB8, 0x00, 0x00, 0xA0, 0x0F, 0x1A});
  const msbin::guess::guess_result result = msbin::guess::guess_layout(image);
  EXPECT_TRUE(result.candidates.empty());
  EXPECT_EQ(result.level, msbin::guess::confidence::none);
  EXPECT_EQ(result.kind, "BSAVE image");
  EXPECT_EQ(msbin::guess::guess_message(result),
            "a BSAVE image (segment B800, offset 0000, length 4000: screen memory), not a table");
  EXPECT_EQ(msbin::guess::guess_lines(result), "");

  // Skipping the header reads the bytes as the user asks.
  msbin::guess::guess_options after_header;
  // Seven is the length of the BSAVE header, so the guess starts at the first character of the
  // screen.
  after_header.skip = 7;
  const msbin::guess::guess_result inside = msbin::guess::guess_layout(image, after_header);
  EXPECT_EQ(inside.kind, "");
  EXPECT_EQ(inside.note.find("BSAVE"), std::string::npos);
}

TEST(guess_layout, records_that_start_with_fd_are_still_records) {
  // A first MKI$ of -3 writes FD FF: its 16-bit words make no BSAVE length of the file.
  bytes records;
  std::mt19937 random(11);
  for (int r = 0; r < 60; ++r) {
    // The first value is -3, written FD FF; the rest lie in 0 to 399. Read as a BSAVE header, the
    // first record has its length word in the "me" of Hammer, 0x656D or 25965, far from the file's
    // 840 bytes.
    const int value = r == 0 ? -3 : static_cast<int>(random() % 400);
    records.push_back(static_cast<unsigned char>(value & 0xFF));
    records.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    // Both names are 12 characters, which with the integer makes the record of 14 expected below.
    const std::string name = r % 2 == 0 ? "Hammer      " : "Nails 40mm  ";
    records.insert(records.end(), name.begin(), name.end());
  }
  EXPECT_FALSE(msbin::guess::known_kind(records).has_value());
  const msbin::guess::guess_result result = msbin::guess::guess_layout(records);
  EXPECT_EQ(result.kind, "");
  ASSERT_FALSE(result.candidates.empty()) << result.note;
  EXPECT_EQ(result.candidates.front().record_size, 14u);
}

}  // namespace
