#include "msbin/code_page.hpp"

#if !MSBIN_CODE_PAGE_TABLES
#include <iconv.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "msbin/detail/messages.hpp"
#if MSBIN_CODE_PAGE_TABLES
#include "code_page_tables.hpp"
#else
#include "strict_iconv.hpp"
#endif
#include "utf8.hpp"

namespace msbin {

namespace {

#if MSBIN_CODE_PAGE_TABLES
// A direction of conversion over one of the library's own tables, in the place of iconv's.
struct descriptor {
  const detail::code_page_table* page;
  bool from_utf8;
  descriptor(const char* to, const char* from) : from_utf8(std::strcmp(from, "UTF-8") == 0) {
    page = detail::find_code_page_table(from_utf8 ? to : from);
  }
  bool valid() const { return page != nullptr; }
  void reset() const {}
  std::size_t convert(char** in, std::size_t* in_left, char** out, std::size_t* out_left) const {
    const char* at = *in;
    const int r = detail::convert_with_table(*page, !from_utf8, &at, in_left, out, out_left);
    *in = const_cast<char*>(at);
    if (r == 0) return 0;
    errno = r;
    return static_cast<std::size_t>(-1);
  }
  // A table's encoding has no shift state to return to.
  std::size_t finish(char**, std::size_t*) const { return 0; }
};
#else
const auto no_descriptor = reinterpret_cast<iconv_t>(-1);

struct descriptor {
  iconv_t cd;
  bool from_utf8;
  descriptor(const char* to, const char* from)
      : cd(iconv_open(to, from)), from_utf8(std::strcmp(from, "UTF-8") == 0) {}
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() {
    if (cd != no_descriptor) iconv_close(cd);
  }
  bool valid() const { return cd != no_descriptor; }
  void reset() const { iconv(cd, nullptr, nullptr, nullptr, nullptr); }
  std::size_t convert(char** in, std::size_t* in_left, char** out, std::size_t* out_left) const {
    return detail::convert_iconv(cd, from_utf8, in, in_left, out, out_left);
  }
  // Writes the sequence a stateful encoding owes to return to its initial state.
  std::size_t finish(char** out, std::size_t* out_left) const {
    return iconv(cd, nullptr, nullptr, out, out_left);
  }
};
#endif

// The longest UTF-8 form a single byte may decode to for the table to hold it; some code
// pages map a byte to a base letter and a combining mark.
constexpr std::size_t max_table_utf8 = 11;

struct table_entry {
  unsigned char size = 0;  // 0: the byte has no character
  std::array<char, max_table_utf8> utf8{};
};

// The pictures of the control bytes 01-1F and 7F on the screen of an IBM PC, as UTF-8.
constexpr std::array<std::string_view, 32> control_glyphs = {
    "",       "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",
    "\u25D8", "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C",
    "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8",
    "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC"};
constexpr std::string_view delete_glyph = "\u2302";
constexpr unsigned char delete_byte = 0x7F;

}  // namespace

struct code_page::state {
  explicit state(std::string_view code_page_name)
      : name(code_page_name), to_utf8("UTF-8", name.c_str()), from_utf8(name.c_str(), "UTF-8") {}

  std::string name;
  descriptor to_utf8;
  descriptor from_utf8;
  bool single_byte = true;
  bool keeps_ascii = true;
  char pad = ' ';
  std::array<table_entry, 256> table;
  // With glyphs: the pictures in use and the control byte each stands for.
  std::vector<std::pair<std::string_view, char>> glyphs;

  // Runs iconv over the whole input, appending to out. On an error returns the errno and leaves
  // in consumed the number of bytes converted; returns E2BIG when out reached limit. Sets
  // *unclosed when out then lacks the sequence that returns to the initial shift state.
  int convert(const descriptor& d, std::string_view input, std::string& out, std::size_t limit,
              std::size_t& consumed, bool* unclosed = nullptr) const {
    d.reset();
    auto* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    int result = 0;
    while (in_left > 0) {
      const std::size_t room = limit - out.size();
      if (room == 0) {
        result = E2BIG;
        break;
      }
      const std::size_t chunk = std::min(room, std::max<std::size_t>(64, in_left * 4));
      const std::size_t start = out.size();
      out.resize(start + chunk);
      char* dest = out.data() + start;
      std::size_t dest_left = chunk;
      const std::size_t r = d.convert(&in, &in_left, &dest, &dest_left);
      out.resize(start + (chunk - dest_left));
      if (r == static_cast<std::size_t>(-1)) {
        if (errno == E2BIG && chunk < room) continue;
        result = errno;
        break;
      }
    }
    consumed = input.size() - in_left;
    if (result == 0 || result == E2BIG) {
      // Flush any shift sequence a stateful encoding owes at the end.
      char tail[16];
      char* dest = tail;
      std::size_t dest_left = sizeof tail;
      d.finish(&dest, &dest_left);
      const std::size_t tail_size = sizeof tail - dest_left;
      if (tail_size != 0 && (result == E2BIG || out.size() + tail_size > limit)) {
        if (unclosed != nullptr) *unclosed = true;
        return E2BIG;
      }
      out.append(tail, tail_size);
    }
    return result;
  }

  // Encodes input from the initial shift state into out, at most limit bytes, ending with the
  // sequence that returns to that state. On E2BIG out holds the longest run of whole characters
  // that fits together with that sequence, so that the bytes decode to a prefix of input on
  // their own and encode back the same; consumed is then the length of that prefix.
  int encode_run(std::string_view input, std::string& out, std::size_t limit,
                 std::size_t& consumed) const {
    const std::size_t start = out.size();
    bool unclosed = false;
    const int r = convert(from_utf8, input, out, limit, consumed, &unclosed);
    if (r != E2BIG || !unclosed) return r;
    // The text stopped in a shifted state, or the sequence that ends it did not fit. Encode
    // shorter prefixes afresh, one character less each time, until one fits with its closing
    // sequence; the empty prefix always does.
    std::size_t keep = consumed;
    for (;;) {
      out.resize(start);
      std::size_t done = 0;
      if (convert(from_utf8, input.substr(0, keep), out, limit, done) == 0) break;
      do --keep;
      while (keep > 0 && (static_cast<unsigned char>(input[keep]) & 0xC0) == 0x80);
    }
    consumed = keep;
    return E2BIG;
  }
};

code_page::code_page(std::string_view name, bool glyphs) : state_(std::make_unique<state>(name)) {
  state& s = *state_;
  if (!s.to_utf8.valid() || !s.from_utf8.valid())
    throw encoding_error(detail::unknown_encoding(name));

  for (unsigned byte = 0; byte < 256; ++byte) {
    const char in_byte = static_cast<char>(byte);
    std::string utf8;
    std::size_t consumed = 0;
    const int r =
        s.convert(s.to_utf8, std::string_view(&in_byte, 1), utf8, max_table_utf8 + 1, consumed);
    table_entry& entry = s.table[byte];
    if (r == 0 && !utf8.empty() && utf8.size() <= max_table_utf8) {
      entry.size = static_cast<unsigned char>(utf8.size());
      std::memcpy(entry.utf8.data(), utf8.data(), utf8.size());
    } else if (r != EILSEQ) {
      s.single_byte = false;  // a lead byte, a shift byte, or a very long mapping
    }
    if (byte < 0x80 && (entry.size != 1 || entry.utf8[0] != in_byte)) s.keeps_ascii = false;
  }

  std::string space;
  std::size_t consumed = 0;
  if (s.convert(s.from_utf8, " ", space, SIZE_MAX, consumed) != 0 || space.size() != 1)
    throw encoding_error(detail::space_not_one_byte(name));
  s.pad = space[0];
  if (glyphs) use_glyphs(s);
}

void code_page::use_glyphs(state& s) {
  if (!s.single_byte) throw encoding_error(detail::glyphs_need_single_byte(s.name));
  const auto held = [&](std::string_view utf8) {
    return std::any_of(s.table.begin(), s.table.end(), [&](const table_entry& e) {
      return std::string_view(e.utf8.data(), e.size) == utf8;
    });
  };
  for (unsigned byte = 1; byte < 256; ++byte) {
    const std::string_view glyph = byte < control_glyphs.size() ? control_glyphs[byte]
                                   : byte == delete_byte        ? delete_glyph
                                                                : std::string_view();
    if (glyph.empty() || held(glyph)) continue;
    // Only a byte the code page reads as its ASCII control character becomes a picture.
    table_entry& entry = s.table[byte];
    if (entry.size != 1 || static_cast<unsigned char>(entry.utf8[0]) != byte) continue;
    s.glyphs.emplace_back(glyph, static_cast<char>(byte));
    entry.size = static_cast<unsigned char>(glyph.size());
    std::memcpy(entry.utf8.data(), glyph.data(), glyph.size());
  }
}

code_page::~code_page() = default;
code_page::code_page(code_page&&) noexcept = default;
code_page& code_page::operator=(code_page&&) noexcept = default;

const std::string& code_page::name() const noexcept { return state_->name; }
char code_page::pad() const noexcept { return state_->pad; }
bool code_page::single_byte() const noexcept { return state_->single_byte; }

void code_page::decode(std::string_view bytes, std::string& out) const {
  const state& s = *state_;
  if (s.single_byte) {
    const std::size_t start = out.size();
    out.resize(start + bytes.size() * max_table_utf8);
    char* dest = out.data() + start;
    for (const char c : bytes) {
      const table_entry& entry = s.table[static_cast<unsigned char>(c)];
      if (entry.size == 0) {
        out.resize(static_cast<std::size_t>(dest - out.data()));
        throw encoding_error(detail::undecodable_byte(static_cast<unsigned char>(c), s.name));
      }
      if (entry.size == 1) {
        *dest++ = entry.utf8[0];
      } else {
        std::memcpy(dest, entry.utf8.data(), entry.size);
        dest += entry.size;
      }
    }
    out.resize(static_cast<std::size_t>(dest - out.data()));
    return;
  }
  std::size_t consumed = 0;
  const int r = s.convert(s.to_utf8, bytes, out, SIZE_MAX, consumed);
  if (r == EILSEQ)
    throw encoding_error(
        detail::undecodable_byte(static_cast<unsigned char>(bytes[consumed]), s.name));
  if (r != 0) throw encoding_error(detail::incomplete_character(s.name));
}

bool code_page::encode(std::string_view utf8, std::string& out, std::size_t limit) const {
  const state& s = *state_;
  if (!s.glyphs.empty() && std::any_of(utf8.begin(), utf8.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80;
      })) {
    // The pictures go back to their control bytes, which encode as themselves.
    std::string controls;
    controls.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
      const auto glyph = std::find_if(s.glyphs.begin(), s.glyphs.end(), [&](const auto& g) {
        return utf8.substr(i).starts_with(g.first);
      });
      if (glyph == s.glyphs.end()) {
        controls.push_back(utf8[i++]);
      } else {
        controls.push_back(glyph->second);
        i += glyph->first.size();
      }
    }
    return encode_plain(controls, out, limit);
  }
  return encode_plain(utf8, out, limit);
}

bool code_page::encode_plain(std::string_view utf8, std::string& out, std::size_t limit) const {
  const state& s = *state_;
  std::size_t i = 0;
  while (i < utf8.size()) {
    // A run of ASCII is copied as is when the code page keeps ASCII; the rest up to the next
    // ASCII byte goes to iconv in one call.
    std::size_t end = i;
    if (s.keeps_ascii) {
      while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x80) ++end;
      if (end > i) {
        const std::size_t room = limit - out.size();
        if (end - i > room) {
          out.append(utf8.substr(i, room));
          return false;
        }
        out.append(utf8.substr(i, end - i));
        i = end;
        continue;
      }
      while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80) ++end;
    } else {
      end = utf8.size();
    }
    const std::string_view part = utf8.substr(i, end - i);
    std::size_t consumed = 0;
    const int r = s.encode_run(part, out, limit, consumed);
    if (r == E2BIG) return false;
    if (r != 0) {
      char32_t code_point = 0;
      const std::string_view rest = part.substr(consumed);
      const std::size_t size = r == EILSEQ ? detail::utf8_sequence(rest, code_point) : 0;
      if (size == 0) throw encoding_error(detail::invalid_utf8());
      throw encoding_error(detail::unencodable_character(rest.substr(0, size), code_point, s.name));
    }
    i = end;
  }
  return true;
}

}  // namespace msbin
