// Listing a tokenised program line by line, as the interpreter's LIST does.
#include "msbin/basic/listing.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tokens.hpp"

namespace msbin::basic {
namespace {

using detail::keyword;

constexpr unsigned char end_of_line = 0x00;
constexpr unsigned char end_of_file = 0x1A;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char quote = 0x22;
constexpr unsigned char tab = 0x09;

// Numeric constants: the prefix byte, then its operand.
constexpr unsigned char octal_constant = 0x0B;  // 2 bytes, unsigned
constexpr unsigned char hex_constant = 0x0C;    // 2 bytes, unsigned
constexpr unsigned char line_pointer = 0x0D;    // 2 bytes: a line's address while running
constexpr unsigned char line_number = 0x0E;     // 2 bytes, unsigned
constexpr unsigned char byte_constant = 0x0F;   // 1 byte
constexpr unsigned char small_first = 0x11;     // 0x11 to 0x1B: 0 to 10, no operand
constexpr unsigned char small_last = 0x1B;
constexpr unsigned char integer_constant = 0x1C;        // 2 bytes, signed
constexpr unsigned char single_constant_prefix = 0x1D;  // 4 bytes, MBF single
constexpr unsigned char double_constant_prefix = 0x1F;  // 8 bytes, MBF double

// Tokens the listing treats apart.
constexpr unsigned char token_else = 0xA1;
constexpr unsigned char token_rem = 0x8F;
constexpr unsigned char token_apostrophe = 0xD9;
constexpr unsigned char token_while = 0xB1;
constexpr unsigned char token_plus = 0xE9;  // stored, unlisted, after WHILE
constexpr unsigned char token_fn = 0xD1;
constexpr unsigned char token_usr = 0xD0;
constexpr unsigned char token_tab = 0xCE;
constexpr unsigned char token_spc = 0xD2;

// The bytes of a line's header: the link to the next line, then the line number.
constexpr std::size_t line_header = 4;

// The operand bytes that follow b when it is a constant prefix; -1 when it is none.
int operand_size(unsigned char b) noexcept {
  switch (b) {
    case octal_constant:
    case hex_constant:
    case line_pointer:
    case line_number:
    case integer_constant:
      return 2;
    case byte_constant:
      return 1;
    case single_constant_prefix:
      return 4;
    case double_constant_prefix:
      return 8;
    default:
      return b >= small_first && b <= small_last ? 0 : -1;
  }
}

std::uint16_t little_u16(const unsigned char* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::string in_base(unsigned value, unsigned base) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789ABCDEF"[value % base]);
    value /= base;
  } while (value != 0);
  return digits;
}

// The text of the constant with prefix p and its operand.
std::string constant_text(unsigned char p, const unsigned char* operand) {
  switch (p) {
    case octal_constant:
      return "&O" + in_base(little_u16(operand), 8);
    case hex_constant:
      return "&H" + in_base(little_u16(operand), 16);
    case line_pointer:
    case line_number:
      return std::to_string(little_u16(operand));
    case byte_constant:
      return std::to_string(operand[0]);
    case integer_constant:
      return std::to_string(static_cast<std::int16_t>(little_u16(operand)));
    case single_constant_prefix:
      return single_constant(std::span<const unsigned char, 4>(operand, 4));
    case double_constant_prefix:
      return double_constant(std::span<const unsigned char, 8>(operand, 8));
    default:
      return std::to_string(p - small_first);
  }
}

bool is_letter_or_digit(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A word keyword (one that starts with a letter) gets a space where text would run into it.
bool is_word(std::string_view keyword) noexcept {
  return !keyword.empty() && keyword[0] >= 'A' && keyword[0] <= 'Z';
}

// The bytes after which a word keyword gets no space from the rule "after".
bool joins_keyword(unsigned char b) noexcept {
  constexpr std::string_view joining = " !\"#$%(),:;@_`|~";
  return std::find(joining.begin(), joining.end(), static_cast<char>(b)) != joining.end();
}

std::string hex_byte(unsigned char b) {
  constexpr char digits[] = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 0xF]};
}

std::string hex_u16(std::uint16_t v) {
  return hex_byte(static_cast<unsigned char>(v >> 8)) + hex_byte(static_cast<unsigned char>(v));
}

// One item of a line: a constant, a keyword token, or a byte that stands for itself.
enum class item_kind { constant, keyword, byte };

struct item {
  item_kind kind;
  std::size_t size;       // bytes it takes
  std::string_view word;  // the keyword's text
};

// Lists one line's text, from just after its header to its end-of-line byte.
class line_lister {
 public:
  line_lister(std::span<const unsigned char> bytes, std::size_t start, std::uint32_t number,
              dialect d)
      : bytes_(bytes), line_start_(start), number_(number), dialect_(d), at_(start + line_header) {}

  // Whether the line holds a token of PCjr and Tandy 1000 BASIC; known once run returns.
  bool pcjr_tokens() const noexcept { return pcjr_tokens_; }

  // Lists the text; returns the offset just after the line's end-of-line byte.
  std::size_t run(std::string& out) {
    out_ = &out;
    for (;;) {
      if (at_ >= bytes_.size()) fail(line_start_, "the file ends inside the line");
      const unsigned char b = bytes_[at_];
      if (b == end_of_line) return at_ + 1;
      const item next = read_item();
      if (pending_after_) space_after_keyword(b, next);
      pending_after_ = false;
      const bool after_fn_usr = after_fn_usr_;
      after_fn_usr_ = false;
      list(next, b, after_fn_usr);
      at_ += next.size;
    }
  }

 private:
  [[noreturn]] void fail(std::size_t offset, const std::string& message) const {
    throw program_error(offset, number_, false, message);
  }

  item read_item() {
    const unsigned char b = bytes_[at_];
    const int operand = operand_size(b);
    if (operand >= 0) {
      if (bytes_.size() - at_ - 1 < static_cast<std::size_t>(operand)) {
        fail(line_start_, "the file ends inside the line");
      }
      return {item_kind::constant, 1 + static_cast<std::size_t>(operand), {}};
    }
    if (mode_ != mode::code || b < 0x80) return {item_kind::byte, 1, {}};
    if (b >= detail::first_prefix && at_ + 1 < bytes_.size()) {
      if (detail::pcjr_token(b, bytes_[at_ + 1])) pcjr_tokens_ = true;
      if (const std::string_view k = keyword(b, bytes_[at_ + 1], dialect_); !k.empty()) {
        return {item_kind::keyword, 2, k};
      }
    }
    if (const std::string_view k = keyword(0, b); !k.empty()) return {item_kind::keyword, 1, k};
    // No token: the interpreter lists the byte itself, and a prefix without its second byte.
    return {item_kind::byte, 1, {}};
  }

  // The rule "after": a word keyword listed last gets a space before what would run into it.
  void space_after_keyword(unsigned char b, const item& next) {
    const bool space = next.kind == item_kind::constant ||
                       (next.kind == item_kind::keyword ? is_word(next.word) : !joins_keyword(b));
    if (space) *out_ += ' ';
  }

  // The rule "before": a word keyword, or ', gets a space after a letter or digit, unless FN or
  // USR came just before.
  void space_before_keyword(bool after_fn_usr) {
    if (!after_fn_usr && !out_->empty() && is_letter_or_digit(out_->back())) *out_ += ' ';
  }

  void list(const item& next, unsigned char b, bool after_fn_usr) {
    std::string& out = *out_;
    if (next.kind == item_kind::constant) {
      out += constant_text(b, &bytes_[at_ + 1]);
      return;
    }
    if (next.kind == item_kind::byte) {
      out += static_cast<char>(b);
      if (mode_ == mode::code) {
        if (b == line_feed) out += '\r';
        if (b == quote) mode_ = mode::string;
      } else if (mode_ == mode::string && b == quote) {
        mode_ = mode::code;
      }
      return;
    }
    const std::string_view k = next.word;
    const bool one_byte = next.size == 1;
    if (one_byte && b == token_rem) {
      // ' is stored as :REM' and listed as '.
      if (at_ + 1 < bytes_.size() && bytes_[at_ + 1] == token_apostrophe && !out.empty() &&
          out.back() == ':') {
        out.back() = '\'';
        ++at_;
      } else {
        space_before_keyword(after_fn_usr);
        out += k;
      }
      mode_ = mode::comment;
      return;
    }
    if (is_word(k) || (one_byte && b == token_apostrophe)) space_before_keyword(after_fn_usr);
    if (one_byte && b == token_else && !out.empty() && out.back() == ':') out.pop_back();
    out += k;
    if (!one_byte) {
      pending_after_ = true;
      return;
    }
    switch (b) {
      case token_apostrophe:
        mode_ = mode::comment;
        return;
      case token_while:
        // WHILE is stored with a + after it, which is not listed; nor is any + right after.
        if (at_ + 1 < bytes_.size() && bytes_[at_ + 1] == token_plus) {
          while (at_ + 1 < bytes_.size() && bytes_[at_ + 1] == token_plus) ++at_;
          return;
        }
        break;
      case token_fn:
      case token_usr:
        after_fn_usr_ = true;
        return;
      case token_tab:
      case token_spc:
        return;
      default:
        break;
    }
    pending_after_ = is_word(k);
  }

  enum class mode { code, string, comment };

  std::span<const unsigned char> bytes_;
  std::size_t line_start_;
  std::uint32_t number_;
  dialect dialect_;
  std::size_t at_;
  bool pcjr_tokens_ = false;
  std::string* out_ = nullptr;
  mode mode_ = mode::code;
  bool pending_after_ = false;  // a word keyword was listed last
  bool after_fn_usr_ = false;   // FN or USR was listed last
};

std::string place(std::size_t offset, std::optional<std::uint32_t> line, bool after) {
  std::string text = "offset " + std::to_string(offset);
  if (line) text += (after ? " (after line " : " (line ") + std::to_string(*line) + ")";
  return text;
}

}  // namespace

program_error::program_error(std::size_t offset, std::optional<std::uint32_t> line, bool after,
                             const std::string& message)
    : std::runtime_error(place(offset, line, after) + ": " + message),
      offset_(offset),
      line_(line),
      after_(after),
      message_(message) {}

namespace {

// Lists into lines, which hold the whole lines before the fault when it throws program_error.
void list_into(std::span<const unsigned char> bytes, dialect d, std::vector<program_line>& lines) {
  if (bytes.empty()) throw program_error(0, std::nullopt, false, "the file is empty");
  std::size_t at = 1;
  std::optional<std::uint16_t> previous_link;
  const auto last_number = [&]() -> std::optional<std::uint32_t> {
    if (lines.empty()) return std::nullopt;
    return lines.back().number;
  };
  for (;;) {
    const std::size_t left = bytes.size() - at;
    if (left == 0 || (left == 1 && bytes[at] == end_of_file)) {
      // An empty program may be saved as FF 1A, without the end marker.
      if (lines.empty() && left == 1) return;
      if (lines.empty()) throw program_error(0, std::nullopt, false, "the file holds no program");
      throw program_error(lines.back().offset, last_number(), false,
                          "the file ends after this line, without the end-of-program marker");
    }
    if (left < 2) {
      throw program_error(at, last_number(), true, "the file ends inside a line's link");
    }
    const std::uint16_t link = little_u16(&bytes[at]);
    if (link == 0) break;
    if (left < line_header) {
      throw program_error(at, last_number(), true, "the file ends inside a line's number");
    }
    program_line line;
    line.offset = at;
    line.number = little_u16(&bytes[at + 2]);
    line_lister lister(bytes, at, *line.number, d);
    const std::size_t next = lister.run(line.text);
    line.pcjr_tokens = lister.pcjr_tokens();
    // Each link is the address of the next line, so two links in a row differ by the length
    // of the line between them. The interpreter rebuilds links when it loads a program, but
    // saves them consistent; a line whose length disagrees has lost or gained bytes.
    const auto length = static_cast<std::uint16_t>(next - at);
    if (previous_link && static_cast<std::uint16_t>(link - *previous_link) != length) {
      const auto expected = static_cast<std::uint16_t>(*previous_link + length);
      throw program_error(at, line.number, false,
                          "bad line link: 0x" + hex_u16(link) + ", where the link before it and " +
                              "the line's " + std::to_string(next - at) + " bytes give 0x" +
                              hex_u16(expected));
    }
    previous_link = link;
    lines.push_back(std::move(line));
    at = next;
  }
}

}  // namespace

std::vector<program_line> list_tokenised(std::span<const unsigned char> bytes, dialect d) {
  std::vector<program_line> lines;
  list_into(bytes, d, lines);
  return lines;
}

namespace {

std::optional<std::string> layout_fault(std::span<const unsigned char> bytes, dialect d) {
  std::vector<program_line> lines;
  try {
    lines = list_tokenised(bytes, d);
  } catch (const program_error& e) {
    return std::string(e.what());
  }
  std::size_t end = 1;  // where the end-of-program marker starts
  std::uint32_t link_before = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const program_line& line = lines[i];
    if (i > 0 && *line.number <= *lines[i - 1].number) {
      return "line " + std::to_string(*line.number) + " follows line " +
             std::to_string(*lines[i - 1].number) + ": the line numbers do not ascend";
    }
    // The links are addresses, each past the line before it: they climb through the file.
    const std::uint32_t link = little_u16(&bytes[line.offset]);
    std::string text;
    const std::size_t next = line_lister(bytes, line.offset, *line.number, d).run(text);
    if (link <= link_before || link < next - line.offset) {
      return "the link of line " + std::to_string(*line.number) + ", 0x" +
             hex_u16(static_cast<std::uint16_t>(link)) + ", does not point past the line";
    }
    link_before = link;
    end = next;
  }
  // After the marker SAVE writes a 0x1A (some interpreters a byte or two before it); a program
  // loaded and saved again keeps what followed the marker, so more 0x1A bytes, or a sector's
  // slack, may come after it. Records go on for longer.
  constexpr std::size_t marker = 2;
  constexpr std::size_t slack = 128;
  const std::size_t after = std::min(bytes.size(), end + marker);
  const auto rest = bytes.subspan(after);
  const bool only_padding = std::all_of(rest.begin(), rest.end(), [](unsigned char b) {
    return b == end_of_file || b == end_of_line;
  });
  if (!only_padding && rest.size() > slack) {
    return "the program ends at offset " + std::to_string(after) + ", and " +
           std::to_string(rest.size()) + " bytes of the file follow it";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> saved_program_fault(std::span<const unsigned char> bytes, dialect d) {
  const program_form form = form_of(bytes);
  if (form == program_form::text) return "no BASIC program: its first byte is neither FF nor FE";
  std::optional<std::string> fault =
      form == program_form::tokenised ? layout_fault(bytes, d) : layout_fault(unprotect(bytes), d);
  if (fault) {
    *fault = std::string("not a BASIC program, though its first byte (") +
             (form == program_form::tokenised ? "FF" : "FE") + ") is the mark of one: " + *fault;
  }
  return fault;
}

std::vector<program_line> split_text(std::span<const unsigned char> bytes) {
  std::vector<program_line> lines;
  const std::size_t end =
      static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), end_of_file) - bytes.begin());
  std::size_t at = 0;
  bool continued = false;  // the line before ended in " _" (QuickBASIC): this one goes on with it
  while (at < end) {
    std::size_t stop = at;
    while (stop < end && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
    program_line line;
    line.offset = at;
    std::size_t first = at;
    while (first < stop && bytes[first] == ' ') ++first;
    std::size_t text = first;
    std::uint32_t number = 0;
    while (text < stop && text - first < 5 && bytes[text] >= '0' && bytes[text] <= '9') {
      number = number * 10 + (bytes[text++] - '0');
    }
    const bool more_digits = text < stop && bytes[text] >= '0' && bytes[text] <= '9';
    if (!continued && text > first && !more_digits && number <= 0xFFFF) {
      line.number = number;
      // Line 0 keeps its space, as the interpreter stores it and lists it back.
      if (text < stop && bytes[text] == ' ' && number != 0) ++text;
    } else {
      text = at;
    }
    line.text.assign(reinterpret_cast<const char*>(bytes.data()) + text, stop - text);
    std::size_t last = stop;
    while (last > at && bytes[last - 1] == ' ') --last;
    continued = last - at >= 2 && bytes[last - 1] == '_' && bytes[last - 2] == ' ';
    lines.push_back(std::move(line));
    at = stop;
    if (at < end && bytes[at] == '\r') ++at;
    if (at < end && bytes[at] == '\n') ++at;
  }
  return lines;
}

std::vector<program_line> read_program(std::span<const unsigned char> bytes, dialect d) {
  switch (form_of(bytes)) {
    case program_form::tokenised:
      return list_tokenised(bytes, d);
    case program_form::protected_tokenised: {
      const std::vector<unsigned char> plain = unprotect(bytes);
      return list_tokenised(plain, d);
    }
    case program_form::text:
      break;
  }
  return split_text(bytes);
}

program_reading read_whole_lines(std::span<const unsigned char> bytes, dialect d) {
  program_reading reading;
  const program_form form = form_of(bytes);
  if (form == program_form::text) {
    reading.lines = split_text(bytes);
    return reading;
  }
  try {
    if (form == program_form::tokenised) {
      list_into(bytes, d, reading.lines);
    } else {
      const std::vector<unsigned char> plain = unprotect(bytes);
      list_into(plain, d, reading.lines);
    }
  } catch (const program_error& e) {
    reading.error = e;
  }
  return reading;
}

std::string damage_text(const program_reading& reading) {
  std::string text = reading.error->what();
  if (!reading.lines.empty()) {
    text += "; listed up to line " + std::to_string(reading.lines.back().number.value_or(0));
  }
  return text;
}

std::string listed_line(const program_line& line) {
  std::string text = std::to_string(line.number.value_or(0));
  const bool joined =
      !line.text.empty() && (line.text[0] == tab || (line.number == 0u && line.text[0] == ' '));
  if (!joined) text += ' ';
  return text + line.text;
}

std::string saved_text(const std::vector<program_line>& lines) {
  std::string text;
  for (const program_line& line : lines) text += listed_line(line) + "\r\n";
  text += static_cast<char>(end_of_file);
  return text;
}

}  // namespace msbin::basic
