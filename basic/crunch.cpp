// Tokenising a line of text as the interpreter does when a line is typed or a text program is
// loaded.
#include "msbin/basic/crunch.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/text.hpp"
#include "tokens.hpp"

namespace msbin::basic {
namespace {

using detail::token_bytes;
using detail::token_of;

// Constant prefixes, as listing.cpp reads them.
constexpr char octal_constant = 0x0B;
constexpr char hex_constant = 0x0C;
constexpr char line_number = 0x0E;
constexpr char byte_constant = 0x0F;
constexpr char small_zero = 0x11;  // 0x11 to 0x1A: 0 to 9; 10 is a byte constant
constexpr char integer_constant = 0x1C;
constexpr char single_constant = 0x1D;
constexpr char double_constant = 0x1F;

constexpr unsigned largest_line_number = 65529;
constexpr std::size_t single_digits = 7;  // more significant digits make a double

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alphanumeric(char c) { return letter(c) || digit(c); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

// Keywords after which numbers are line numbers (and stay so past commas, as in ON ... GOTO).
bool takes_line_numbers(std::string_view k) {
  for (const char* w : {"GOTO", "GOSUB", "THEN", "ELSE", "RESTORE", "RESUME", "RUN", "RETURN",
                        "LIST", "LLIST", "DELETE", "RENUM", "EDIT", "AUTO"}) {
    if (k == w) return true;
  }
  return false;
}

void put_u16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

class cruncher {
 public:
  cruncher(std::string_view text, dialect d) : text_(text), dialect_(d) {}

  std::string run() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        quoted();
      } else if (letter(c)) {
        word();
      } else if (digit(c) || (c == '.' && at_ + 1 < text_.size() && digit(text_[at_ + 1]))) {
        if (after_name_) {
          out_ += text_[at_++];
        } else if (line_numbers_ && c != '.') {
          line();
        } else {
          number();
        }
      } else if (c == '&' && !after_name_) {
        radix();
      } else if (c == '\'') {
        ++at_;
        out_ += ":";
        keyword("REM");
        keyword("'");
        rest();
      } else if (c == '?') {
        ++at_;
        keyword("PRINT");
        clear();
      } else if (std::string_view("+-*/^\\=<>").find(c) != std::string_view::npos) {
        ++at_;
        keyword(std::string(1, c));
        // ERL compared or added to gives line numbers; a line range goes on past its '-'.
        const bool lines = erl_ || (line_numbers_ && c == '-');
        clear();
        line_numbers_ = lines;
      } else {
        ++at_;
        out_ += c;
        if (c == '\n' && at_ < text_.size() && text_[at_] == '\r') ++at_;  // listed as LF CR
        // A type suffix is still the name: digits after A$ stay characters too.
        const bool suffix = after_name_ && at_ - 1 == name_end_ &&
                            std::string_view("$%!#").find(c) != std::string_view::npos;
        if (c != ' ' && c != ',' && !suffix) clear();
        if (c == ',' && !line_numbers_) after_name_ = false;
      }
    }
    return std::move(out_);
  }

 private:
  void clear() {
    line_numbers_ = false;
    after_name_ = false;
    erl_ = false;
  }

  void keyword(const std::string& word) {
    const token_bytes t = token_of(word, dialect_);
    out_.append(reinterpret_cast<const char*>(t.bytes), t.size);
  }

  void rest() {
    out_.append(text_.substr(at_));
    at_ = text_.size();
  }

  void quoted() {
    const std::size_t close = text_.find('"', at_ + 1);
    const std::size_t end = close == std::string_view::npos ? text_.size() : close + 1;
    out_.append(text_.substr(at_, end - at_));
    at_ = end;
    clear();
  }

  // DATA items are kept as typed up to a colon outside quotes.
  void data() {
    bool quoted = false;
    while (at_ < text_.size() && (quoted || text_[at_] != ':')) {
      if (text_[at_] == '"') quoted = !quoted;
      out_ += text_[at_++];
    }
  }

  void word() {
    // A name runs on over letters, digits and points (HOTMAIL.COM is one name).
    std::size_t end = at_;
    while (end < text_.size() && (alphanumeric(text_[end]) || text_[end] == '.')) ++end;
    const std::string w = upper(text_.substr(at_, end - at_));
    // FN and USR are followed directly by the function's name or number.
    for (const char* prefix : {"FN", "USR"}) {
      const std::string_view p(prefix);
      if (w.size() > p.size() && w.compare(0, p.size(), p) == 0) {
        at_ += p.size();
        keyword(std::string(p));
        clear();
        if (p == "FN") name_at(end);
        return;
      }
    }
    std::string k = w;
    std::size_t after = end;
    if (end < text_.size() && (text_[end] == '$' || text_[end] == '(') &&
        token_of(w + text_[end], dialect_).size != 0) {
      k = w + text_[end];
      after = end + 1;
    }
    if (token_of(k, dialect_).size == 0) {
      if (w == "GO" && go(end)) return;
      name_at(end);
      return;
    }
    at_ = after;
    if (k == "ELSE") out_ += ':';
    keyword(k);
    clear();
    if (k == "REM") {
      rest();
    } else if (k == "DATA") {
      data();
    } else if (k == "WHILE") {
      keyword("+");
    } else if (k == "ERL") {
      erl_ = true;
    } else if (takes_line_numbers(k)) {
      line_numbers_ = true;
    }
  }

  // GO TO and GO SUB, spaces between, are GOTO and GOSUB.
  bool go(std::size_t end) {
    std::size_t next = end;
    while (next < text_.size() && text_[next] == ' ') ++next;
    std::size_t stop = next;
    while (stop < text_.size() && alphanumeric(text_[stop])) ++stop;
    const std::string w = upper(text_.substr(next, stop - next));
    if (next == end || (w != "TO" && w != "SUB")) return false;
    at_ = stop;
    keyword("GO" + w);
    clear();
    line_numbers_ = true;
    return true;
  }

  void name_at(std::size_t end) {
    out_ += upper(text_.substr(at_, end - at_));
    at_ = end;
    name_end_ = end;
    line_numbers_ = false;
    erl_ = false;
    after_name_ = true;
  }

  // A line number: digits while they stay within the largest line number, the rest another.
  void line() {
    unsigned value = 0;
    std::size_t digits = 0;
    while (at_ < text_.size() && digit(text_[at_])) {
      const unsigned next = value * 10 + static_cast<unsigned>(text_[at_] - '0');
      if (digits > 0 && next > largest_line_number) break;
      value = next;
      ++digits;
      ++at_;
    }
    out_ += line_number;
    put_u16(out_, value);
  }

  void radix() {
    std::size_t at = at_ + 1;
    unsigned base = 8;
    if (at < text_.size() && (upper(text_[at]) == 'H' || upper(text_[at]) == 'O')) {
      base = upper(text_[at]) == 'H' ? 16 : 8;
      ++at;
    }
    unsigned long value = 0;
    for (; at < text_.size(); ++at) {
      const char c = upper(text_[at]);
      const int d = digit(c) ? c - '0' : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0 || d >= static_cast<int>(base)) break;
      value = value * base + static_cast<unsigned>(d);
      if (value > 0xFFFF) break;
    }
    if (value > 0xFFFF) {  // Overflow for the interpreter: left as typed
      out_ += text_[at_++];
      return;
    }
    out_ += base == 16 ? hex_constant : octal_constant;
    put_u16(out_, static_cast<unsigned>(value));
    at_ = at;
    clear();
  }

  void number() {
    std::string mantissa;  // digits and point, spaces inside left out
    std::size_t at = at_;
    bool point = false;
    bool spaced = false;  // 1 2 3 is the single 123
    auto digits_follow = [&](std::size_t from) {
      while (from < text_.size() && text_[from] == ' ') ++from;
      return from < text_.size() && digit(text_[from]);
    };
    for (;;) {
      if (at < text_.size() && digit(text_[at])) {
        mantissa += text_[at++];
      } else if (at < text_.size() && text_[at] == '.' && !point) {
        point = true;
        mantissa += text_[at++];
      } else if (at < text_.size() && text_[at] == ' ' && digits_follow(at)) {
        spaced = true;
        ++at;
      } else {
        break;
      }
    }
    char kind = 0;  // 'E' or 'D' for an exponent
    std::string exponent;
    // An exponent letter is taken even without digits: 1E is 1!, 1.5E- is 1.5.
    if (at < text_.size() && (upper(text_[at]) == 'E' || upper(text_[at]) == 'D')) {
      kind = upper(text_[at++]);
      if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) exponent = text_[at++];
      while (at < text_.size() && digit(text_[at])) exponent += text_[at++];
      if (exponent == "+" || exponent == "-") exponent.clear();
    }
    char suffix = 0;
    if (at < text_.size() && (text_[at] == '!' || text_[at] == '#' || text_[at] == '%')) {
      suffix = text_[at++];
    }
    std::size_t significant = 0;
    bool leading = true;
    for (char c : mantissa) {
      if (c == '.') continue;
      if (c != '0') leading = false;
      if (!leading) ++significant;
    }
    const bool integral = !point && !spaced && kind == 0 && suffix != '!' && suffix != '#';
    if (integral) {
      unsigned long value = 0;
      bool small = true;
      for (char c : mantissa) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 32767) small = false;
        if (!small) break;
      }
      if (small) {
        if (value <= 9) {
          out_ += static_cast<char>(small_zero + static_cast<char>(value));
        } else if (value <= 255) {
          out_ += byte_constant;
          out_ += static_cast<char>(value);
        } else {
          out_ += integer_constant;
          put_u16(out_, static_cast<unsigned>(value));
        }
        at_ = at;
        clear();
        return;
      }
      if (suffix == '%') {  // too large for an integer: the interpreter says Overflow
        at -= 1;
        suffix = 0;
      }
    }
    const bool as_double =
        kind == 'D' || suffix == '#' || (suffix != '!' && significant > single_digits);
    std::string decimal = mantissa;
    if (decimal.front() == '.') decimal.insert(decimal.begin(), '0');
    if (decimal.back() == '.') decimal.pop_back();
    if (!exponent.empty()) decimal += 'e' + exponent;
    const char* first = decimal.data();
    const char* last = first + decimal.size();
    if (as_double) {
      std::uint64_t mbf = 0;
      if (parse_mbf8(first, last, mbf) == parse_error::out_of_range) mbf = too_far(decimal, true);
      out_ += double_constant;
      for (int i = 0; i < 8; ++i) out_ += static_cast<char>((mbf >> (8 * i)) & 0xFF);
    } else {
      std::uint32_t mbf = 0;
      if (parse_mbf4(first, last, mbf) == parse_error::out_of_range) {
        mbf = static_cast<std::uint32_t>(too_far(decimal, false));
      }
      out_ += single_constant;
      for (int i = 0; i < 4; ++i) out_ += static_cast<char>((mbf >> (8 * i)) & 0xFF);
    }
    at_ = at;
    clear();
  }

  // The value the interpreter stores for a number out of MBF's range: the largest value for
  // one too large, zero for one too small.
  static std::uint64_t too_far(const std::string& decimal, bool as_double) {
    if (std::strtod(decimal.c_str(), nullptr) < 1) return 0;
    return as_double ? 0xFF7FFFFFFFFFFFFFull : 0xFF7FFFFFull;
  }

  std::string_view text_;
  dialect dialect_;
  std::size_t at_ = 0;
  std::string out_;
  bool line_numbers_ = false;  // a number here is a line number
  bool after_name_ = false;    // digits here are characters of the text
  std::size_t name_end_ = 0;   // just after the last name
  bool erl_ = false;           // ERL came last: an operator after it makes line numbers
};

}  // namespace

std::string crunch_line(std::string_view text, dialect d) { return cruncher(text, d).run(); }

std::vector<unsigned char> crunch(const std::vector<program_line>& lines, dialect d,
                                  std::uint16_t first_line) {
  std::vector<unsigned char> out{0xFF};
  unsigned address = first_line;
  for (const program_line& line : lines) {
    if (!line.number) continue;
    const std::string text = crunch_line(line.text, d);
    // link, number, text, end of line
    address += static_cast<unsigned>(text.size()) + 5;
    out.push_back(static_cast<unsigned char>(address & 0xFF));
    out.push_back(static_cast<unsigned char>((address >> 8) & 0xFF));
    out.push_back(static_cast<unsigned char>(*line.number & 0xFF));
    out.push_back(static_cast<unsigned char>((*line.number >> 8) & 0xFF));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0x00);
  }
  out.insert(out.end(), {0x00, 0x00, 0x1A});
  return out;
}

}  // namespace msbin::basic
