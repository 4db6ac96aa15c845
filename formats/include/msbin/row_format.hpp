// The text formats a record becomes one row of.
#ifndef MSBIN_ROW_FORMAT_HPP
#define MSBIN_ROW_FORMAT_HPP

namespace msbin {

enum class row_format : unsigned char {
  csv,    // RFC 4180: comma-separated, quoted when needed, LF line ends
  tsv,    // tab-separated, never quoted; \t \n \r \\ stand for tab, LF, CR and backslash
  jsonl,  // JSON Lines: one object per record, the field names as keys
};

}  // namespace msbin

#endif
