// TSV: cells split at tabs, with \t \n \r \\ escapes inside strings, so a row is one line.
#include "lines.hpp"
#include "messages.hpp"
#include "writers.hpp"

namespace msbin::detail {
namespace {

// A row without a backslash becomes views of the line; any other is decoded into the cell store's
// own string.
class tsv_reader final : public delimited_reader {
 public:
  using delimited_reader::delimited_reader;

 private:
  // Must agree with the split_plain call in read_row, or blocks and single rows would split
  // differently.
  plain_split plain() const override { return {'\t', '\\', false}; }

  bool read_row() override {
    std::string_view whole, text;
    if (!lines_.next(whole, text)) return false;
    row_line_ = lines_.line();
    cells_.clear();
    if (split_plain(text, '\t', '\\', cells_)) return true;
    std::string& out = cells_.text();
    // Runs one step past the last character so that the last cell is closed as well.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == '\t') {
        cells_.close();
        continue;
      }
      if (text[i] != '\\') {
        out += text[i];
        continue;
      }
      // A backslash that ends the line has nothing after it; the null sends it to the default
      // case.
      const char escaped = i + 1 < text.size() ? text[i + 1] : '\0';
      switch (escaped) {
        case 't':
          out += '\t';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case '\\':
          out += '\\';
          break;
        default: {
          // The count of closed cells is the index of the open one: after two, names_[2]. A cell
          // beyond the last column goes unnamed.
          const std::size_t cell = cells_.count();
          fail_at_line(row_line_, cell < names_.size() ? names_[cell] : std::string(),
                       bad_escape(text.substr(i, i + 1 < text.size() ? 2 : 1)));
        }
      }
      ++i;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<row_reader> make_tsv_reader(const layout& fields, std::istream& in,
                                            const row_options& options) {
  return std::make_unique<tsv_reader>(fields, in, options);
}

// Needs room at out for two characters per byte, and returns the end of what it wrote. read_row
// undoes these escapes.
char* write_tsv_text(char* out, std::string_view utf8) {
  for (const char c : utf8) {
    switch (c) {
      case '\t':
        *out++ = '\\', *out++ = 't';
        break;
      case '\n':
        *out++ = '\\', *out++ = 'n';
        break;
      case '\r':
        *out++ = '\\', *out++ = 'r';
        break;
      case '\\':
        *out++ = '\\', *out++ = '\\';
        break;
      default:
        *out++ = c;
    }
  }
  return out;
}

}  // namespace msbin::detail
