#include "msbin/row_reader.hpp"

#include "lines.hpp"
#include "messages.hpp"
#include "msbin/detail/messages.hpp"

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

std::string misread_hint(row_format format, std::string_view head, const record_error& failure,
                         std::string_view format_option, std::string_view encoding_option) {
  if (head.starts_with(utf8_byte_order_mark)) head.remove_prefix(utf8_byte_order_mark.size());
  const std::size_t start = head.find_first_not_of(" \t\r\n");
  if (format != row_format::jsonl && !format_option.empty() && start != std::string_view::npos &&
      head[start] == '{') {
    return detail::looks_like_json_lines(format_option);
  }
  if (!encoding_option.empty() && failure.detail() == detail::invalid_utf8()) {
    return detail::not_utf8_hint(encoding_option);
  }
  return {};
}

}  // namespace msbin
