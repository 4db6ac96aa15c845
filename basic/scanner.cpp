#include "scanner.hpp"

#include <cstdlib>
#include <string>

namespace msbin::basic::detail {

namespace {

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Keywords after which '#' introduces a file number rather than a double's type suffix.
bool takes_file_number(const std::string& word) {
  for (const char* k : {"PRINT", "INPUT", "WRITE", "GET", "PUT", "FIELD", "CLOSE", "AS", "RESET"}) {
    if (word == k) return true;
  }
  return false;
}

struct line_scanner {
  std::string_view text;
  std::size_t at = 0;
  std::vector<token> tokens;
  std::string comment;

  void run() {
    while (at < text.size()) {
      const char c = text[at];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x1A) {
        ++at;
      } else if (c == '"') {
        quoted();
      } else if (c == '\'') {
        comment = std::string(text.substr(at + 1));
        at = text.size();
      } else if (digit(c) || (c == '.' && at + 1 < text.size() && digit(text[at + 1]))) {
        number();
      } else if (c == '&') {
        radix_number();
      } else if (letter(c)) {
        name();
      } else {
        symbol();
      }
    }
  }

  void quoted() {
    const std::size_t start = at++;
    const std::size_t close = text.find('"', at);
    const std::size_t stop = close == std::string_view::npos ? text.size() : close;
    tokens.push_back({token_kind::string, std::string(text.substr(at, stop - at)), start,
                      close == std::string_view::npos ? stop : stop + 1});
    at = tokens.back().end;
  }

  void number() {
    const std::size_t start = at;
    std::string digits;
    while (at < text.size() && (digit(text[at]) || text[at] == '.')) digits += text[at++];
    if (at < text.size() && (upper(text[at]) == 'E' || upper(text[at]) == 'D')) {
      std::size_t look = at + 1;
      if (look < text.size() && (text[look] == '+' || text[look] == '-')) ++look;
      if (look < text.size() && digit(text[look])) {
        digits += 'E';
        digits.append(text.substr(at + 1, look - at - 1));
        at = look;
        while (at < text.size() && digit(text[at])) digits += text[at++];
      }
    }
    if (at < text.size() &&
        (text[at] == '!' || text[at] == '#' || text[at] == '%' || text[at] == '&')) {
      ++at;
    }
    token t{token_kind::number, std::string(text.substr(start, at - start)), start, at};
    t.value = std::strtod(digits.c_str(), nullptr);
    tokens.push_back(std::move(t));
  }

  // &H1F, &O17 and &17: hexadecimal and octal constants.
  void radix_number() {
    const std::size_t start = at++;
    int base = 8;
    if (at < text.size() && upper(text[at]) == 'H') {
      base = 16;
      ++at;
    } else if (at < text.size() && upper(text[at]) == 'O') {
      ++at;
    }
    double value = 0;
    std::size_t digits = 0;
    for (; at < text.size(); ++at, ++digits) {
      const char c = upper(text[at]);
      int d = -1;
      if (digit(c)) d = c - '0';
      if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0 || d >= base) break;
      value = value * base + d;
    }
    if (digits == 0) {
      at = start + 1;
      tokens.push_back({token_kind::symbol, "&", start, at});
      return;
    }
    if (at < text.size() && text[at] == '&') ++at;
    token t{token_kind::number, std::string(text.substr(start, at - start)), start, at};
    // A 16-bit constant with its top bit set stands for a negative integer.
    t.value = value >= 32768 && value < 65536 ? value - 65536 : value;
    tokens.push_back(std::move(t));
  }

  void name() {
    const std::size_t start = at;
    std::string word;
    while (at < text.size() && (letter(text[at]) || digit(text[at]) || text[at] == '.')) {
      word += upper(text[at++]);
    }
    if (word == "REM") {
      comment = std::string(text.substr(at));
      at = text.size();
      tokens.push_back({token_kind::name, word, start, start + 3});
      return;
    }
    if (word == "DATA") {
      // DATA items are unquoted text up to the end of the statement.
      bool quoted = false;
      while (at < text.size() && (quoted || text[at] != ':')) quoted ^= text[at++] == '"';
      return;
    }
    if (at < text.size()) {
      const char s = text[at];
      if (s == '$' || s == '%' || s == '!' || s == '&' || (s == '#' && !takes_file_number(word))) {
        word += s;
        ++at;
      }
    }
    tokens.push_back({token_kind::name, word, start, at});
  }

  void symbol() {
    const std::size_t start = at;
    std::string s(1, text[at++]);
    if (at < text.size()) {
      const std::string pair = s + text[at];
      if (pair == "<>" || pair == "><" || pair == "<=" || pair == "=<" || pair == ">=" ||
          pair == "=>") {
        s = pair;
        ++at;
      }
    }
    if (s == "?") s = "PRINT";
    tokens.push_back({s == "PRINT" ? token_kind::name : token_kind::symbol, s, start, at});
  }
};

line_scanner scan_text(std::string_view text) {
  line_scanner s{text, 0, {}, {}};
  s.run();
  return s;
}

}  // namespace

std::vector<source_line> numbered(const std::vector<program_line>& lines) {
  std::vector<source_line> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out.push_back({lines[i].number ? static_cast<int>(*lines[i].number) : static_cast<int>(i + 1),
                   lines[i].text});
  }
  return out;
}

std::vector<statement> scan(const std::vector<source_line>& program) {
  std::vector<statement> out;
  for (std::size_t i = 0; i < program.size(); ++i) {
    const int number = program[i].number;
    std::string source = program[i].text;
    line_scanner s = scan_text(source);
    // QuickBASIC's continuation: a line ending in an underscore goes on in the next.
    while (!s.tokens.empty() && is(s.tokens.back(), "_") && s.comment.empty() &&
           i + 1 < program.size()) {
      source = source.substr(0, s.tokens.back().begin) + " " + program[++i].text;
      s = scan_text(source);
    }
    std::vector<token> current;
    auto flush = [&](bool last) {
      if (!current.empty()) out.push_back({number, source, std::move(current), {}});
      current.clear();
      if (last && !s.comment.empty()) {
        if (out.empty() || out.back().line != number) {
          out.push_back({number, source, {{token_kind::name, "REM", 0, 0}}, {}});
        }
        out.back().comment = s.comment;
      }
    };
    for (token& t : s.tokens) {
      if (is(t, ":")) {
        flush(false);
      } else if (is(t, "THEN")) {
        current.push_back(std::move(t));
        flush(false);
      } else if (is(t, "ELSE")) {
        flush(false);
        current.push_back(std::move(t));
        flush(false);
      } else {
        current.push_back(std::move(t));
      }
    }
    flush(true);
  }
  return out;
}

}  // namespace msbin::basic::detail
