// Text of string fields: the file's code page on one side, UTF-8 on the other.
#ifndef MSBIN_CODE_PAGE_HPP
#define MSBIN_CODE_PAGE_HPP

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace msbin {

// A byte the code page cannot decode, a character it cannot encode, text that is not UTF-8, or
// an encoding name iconv does not know. what() is the detail only ("byte 0x81 has no character
// in ASCII"); the record codec adds the record or line and the field.
class encoding_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/**
 * Converts between a code page that the system's iconv knows and UTF-8. Single-byte code pages
 * (CP437, CP850, ISO-8859-1, ...) decode through a table built once from iconv; multi-byte ones
 * go through iconv for every call. Encoding passes ASCII through when the code page keeps it
 * and hands the rest to iconv. An object is not safe to share between threads.
 */
class code_page {
 public:
  // Throws encoding_error for a name iconv does not know, or one that does not write a space
  // as a single byte (the pad byte of string fields).
  //
  // With glyphs, the control bytes 01-1F and 7F stand for the pictures a PC's screen showed
  // for them (01 is U+263A, the smiling face; 03 the heart; 7F the house), both ways, so that
  // they can be seen and edited as text; a picture the code page holds at another byte (the
  // pilcrow and section sign of CP850 and ISO-8859-1) leaves its control byte as it is. Glyphs
  // need a single-byte code page (encoding_error otherwise).
  explicit code_page(std::string_view name = "CP437", bool glyphs = false);
  ~code_page();
  code_page(code_page&&) noexcept;
  code_page& operator=(code_page&&) noexcept;

  const std::string& name() const noexcept;
  // The byte a space encodes to: what LSET pads string fields with.
  char pad() const noexcept;
  // True when every byte stands for one character on its own.
  bool single_byte() const noexcept;

  // Appends the UTF-8 form of bytes to out. Throws encoding_error; out then holds an unspecified
  // prefix.
  void decode(std::string_view bytes, std::string& out) const;

  // Appends the code page form of utf8 to out, at most limit bytes, ending in the initial shift
  // state of a stateful encoding. Returns false when the text needs more: out then ends with
  // the whole characters that fit together with the sequence back to that state, so that it
  // decodes to a prefix of utf8. Throws encoding_error.
  bool encode(std::string_view utf8, std::string& out, std::size_t limit = SIZE_MAX) const;

 private:
  struct state;
  static void use_glyphs(state& s);
  bool encode_plain(std::string_view utf8, std::string& out, std::size_t limit) const;
  std::unique_ptr<state> state_;
};

}  // namespace msbin

#endif
