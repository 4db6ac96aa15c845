// The text formats a record becomes one row of.
#ifndef MSBIN_ROW_FORMAT_HPP
#define MSBIN_ROW_FORMAT_HPP

#include <string>
#include <string_view>

namespace msbin {

// The UTF-8 byte order mark: what a writer may put first (Excel reads CSV as UTF-8 only after
// it), and what every row reader drops from the start of its input.
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

enum class row_format : unsigned char {
  csv,    // RFC 4180: comma-separated, quoted when needed, LF line ends
  tsv,    // tab-separated, never quoted; \t \n \r \\ stand for tab, LF, CR and backslash
  jsonl,  // JSON Lines: one object per record, the field names as keys
};

// How rows are spelled beyond their format.
struct row_options {
  // CSV and TSV: the first row holds the field names.
  bool header = true;
  // CSV: the character between cells; ';' for what spreadsheets in many countries write.
  char delimiter = ',';
  // CSV and TSV read with a header: the columns are matched to the fields by the header's
  // names, in any order, instead of standing in layout order.
  bool by_name = false;
  // When not empty: the name of a first column, before the layout's fields, that holds a number
  // for each row (the record's number). The row writer expects it as the row's first cell; the
  // readers take it and leave it out of the cells they return.
  std::string number_column;
};

}  // namespace msbin

#endif
