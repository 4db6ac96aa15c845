/*
 * Picks the reader for a format and offers helpers that work on raw text without one: where to cut
 * it, how many lines it holds, and what to add to a failure when the text seems to be of another
 * kind. None of them keeps state between calls.
 */
#include "msbin/row_reader.hpp"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Looks backwards for the last LF with a known byte after it: "a\nb\nc" gives 4, and "a\n" gives 0
// unless at_end. A piece that began with a byte order mark could have it dropped or refused by
// line_source, as if it started the input.
std::size_t safe_cut(row_format format, std::string_view text, bool at_end) {
  if (format == row_format::csv) {
    const std::size_t quote = text.find('"');
    // An LF after a quote may lie inside a cell, so only the text before the first quote counts,
    // and its end is not the input's.
    if (quote != std::string_view::npos) {
      text = text.substr(0, quote);
      at_end = false;
    }
  }
  if (at_end) return text.size();
  // The lowest first byte of a byte order mark: EF of UTF-8's, FE and FF of UTF-16's.
  constexpr unsigned char lowest_mark_byte = 0xEF;
  // At 0 the search must stop by hand: at - 1 would wrap round and search the whole text again.
  for (std::size_t at = text.rfind('\n'); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1)) {
    if (at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < lowest_mark_byte) {
      return at + 1;
    }
  }
  return 0;
}

std::uint64_t count_lines(std::string_view text) {
  std::uint64_t lines = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // 16 bytes at a time while 17 are at hand: the LFs, and the CRs with no LF after them.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  // The 17th byte is for the load one byte further on, which shows whether an LF follows the last
  // CR.
  for (; i + 17 <= text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 1));
    const __m128i ends =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, lf),
                     _mm_andnot_si128(_mm_cmpeq_epi8(after, lf), _mm_cmpeq_epi8(bytes, cr)));
    lines +=
        static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(ends))));
  }
#endif
  // Takes the 16 bytes or fewer left over, or everything without SSE2. A CR at the very end
  // counts; text after the last line end does not.
  for (; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++lines;
    }
  }
  return lines;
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
