/*
 * Picks the reader for a format and passes the layout, stream and options on unchanged; a value
 * outside the three formats gives a null pointer, not an exception.
 */
#include "msbin/row_reader.hpp"

#include "lines.hpp"

namespace msbin {

std::unique_ptr<row_reader> make_row_reader(row_format format, const layout& fields,
                                            std::istream& in, const row_options& options) {
  switch (format) {
    case row_format::csv:
      return detail::make_csv_reader(fields, in, options);
    case row_format::tsv:
      return detail::make_tsv_reader(fields, in, options);
    case row_format::jsonl:
      return detail::make_jsonl_reader(fields, in, options);
  }
  return nullptr;
}

}  // namespace msbin
