// iconv that fails on a character the target lacks, whatever the C library.
#ifndef MSBIN_RECORDS_STRICT_ICONV_HPP
#define MSBIN_RECORDS_STRICT_ICONV_HPP

#include <iconv.h>

#include <cerrno>
#include <cstddef>

namespace msbin::detail {

// As iconv for UTF-8 input, but a character that the target cannot encode and that the C library
// counts as an irreversible conversion (musl, emscripten's libc, writes '*' for it and goes on)
// fails as glibc fails it: -1 with errno EILSEQ, *in at that character and *out after the ones
// before it. Feeds iconv one character at a time, so it suits stateless targets only.
inline std::size_t strict_iconv(iconv_t cd, char** in, std::size_t* in_left, char** out,
                                std::size_t* out_left) noexcept {
  std::size_t converted = 0;
  while (*in_left > 0) {
    const auto lead = static_cast<unsigned char>(**in);
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length > *in_left) length = *in_left;
    char* const in_before = *in;
    char* const out_before = *out;
    const std::size_t out_left_before = *out_left;
    std::size_t in_part = length;
    const std::size_t r = iconv(cd, in, &in_part, out, out_left);
    *in_left -= length - in_part;
    if (r == static_cast<std::size_t>(-1)) return r;
    if (r != 0) {
      *in = in_before;
      *in_left += length;
      *out = out_before;
      *out_left = out_left_before;
      errno = EILSEQ;
      return static_cast<std::size_t>(-1);
    }
    converted += r;
  }
  return converted;
}

// The conversion code_page makes: strict_iconv from UTF-8 where the C library substitutes
// (the CMake option MSBIN_ICONV_SUBSTITUTES), plain iconv otherwise.
inline std::size_t convert_iconv(iconv_t cd, bool from_utf8, char** in, std::size_t* in_left,
                                 char** out, std::size_t* out_left) noexcept {
#if MSBIN_ICONV_SUBSTITUTES
  if (from_utf8) return strict_iconv(cd, in, in_left, out, out_left);
#else
  (void)from_utf8;
#endif
  return iconv(cd, in, in_left, out, out_left);
}

}  // namespace msbin::detail

#endif  // MSBIN_RECORDS_STRICT_ICONV_HPP
