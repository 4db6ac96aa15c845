/*
 * Checks settings and record data, and words what is found as text for the user. Layout and code
 * page failures leave as settings_error, with the position or the setting's name put in front; the
 * other messages are returned as strings built from counts and record numbers the caller passes
 * in. The scans over raw field bytes look for values whose exact bits a conversion could lose: MBF
 * zeros with other bits set, IEEE single negative zeros, and MBF numbers that do not survive being
 * written as text. The bulk scans choose between a baseline and an x86-64-v3 build of the same
 * loop, and the answer to that processor check is the only state kept between calls.
 */
#include "msbin/record_file.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "msbin/detail/format.hpp"
#include "msbin/detail/messages.hpp"
#include "msbin/record_error.hpp"

namespace msbin {

std::string layout_position(std::string_view text, std::size_t column) {
  // A column past the end is held to the text's size, so the count below stays inside the text.
  const std::size_t index = std::min(column - 1, text.size());
  const auto lines = static_cast<std::size_t>(std::count(text.data(), text.data() + index, '\n'));
  if (lines == 0) return "column " + std::to_string(column);
  // The search starts at index - 1 because the character at index may itself be a newline, which
  // ends this line and does not start it. A newline was counted before index, so index is at least
  // 1 here and the search finds one.
  const std::size_t line_start = text.rfind('\n', index - 1) + 1;
  return "line " + std::to_string(lines + 1) + ", column " + std::to_string(index - line_start + 1);
}

std::string layout_error_text(std::string_view text, const layout_error& error) {
  return "layout: " + layout_position(text, error.column()) + ": " + error.message();
}

std::string quoted(std::string_view text) { return detail::quote_text(text); }

// With shown set, a layout without a visible field is refused as well; without it, such a layout
// is returned like any other.
layout parse_layout_or_fail(std::string_view text, bool shown) {
  layout parsed;
  try {
    parsed = parse_layout(text);
  } catch (const layout_error& e) {
    throw settings_error(layout_error_text(text, e));
  }
  if (shown && parsed.visible.empty()) {
    throw settings_error("layout: every field is hidden (xN), so there is nothing to show");
  }
  return parsed;
}

code_page code_page_or_fail(const std::string& name, bool glyphs, std::string_view what) {
  // iconv takes "" for the locale's own code page, which is not a choice to make by accident.
  if (name.empty()) throw settings_error(std::string(what) + ": the name is empty");
  // The constructor reports a name or code page it cannot use as encoding_error; it is rethrown as
  // settings_error, so a caller has one type to catch for a bad setting, and what says which
  // setting it was.
  try {
    return code_page(name, glyphs);
  } catch (const encoding_error& e) {
    throw settings_error(std::string(what) + ": " + e.what());
  }
}

std::string shorter_than_skip(std::uint64_t skip) {
  return "shorter than the " + std::to_string(skip) + " bytes to skip";
}

// With 3 whole records of 10 bytes and 1 byte over, this gives "1 byte after record 3 does not
// make a whole record of 10 bytes". With no whole record the bytes are called shorter than one
// record instead. An empty accepted_by leaves out the closing hint.
std::string trailing_bytes(std::uint64_t records, std::uint64_t trailing, std::size_t record_size,
                           std::string_view accepted_by) {
  const bool one = trailing == 1;
  std::string text = std::to_string(trailing) + (one ? " byte" : " bytes");
  if (records == 0) {
    text += std::string(one ? " is" : " are") + " shorter than one record of " +
            std::to_string(record_size) + " bytes";
  } else {
    text += " after record " + std::to_string(records) + (one ? " does" : " do") +
            " not make a whole record of " + std::to_string(record_size) + " bytes";
  }
  if (!accepted_by.empty()) {
    text += " (" + std::string(accepted_by) + " accepts " + (one ? "it)" : "them)");
  }
  return text;
}

namespace {

std::string bytes_text(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string records_text(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

}  // namespace

// Also suggests record lengths that would divide the data evenly, since a remainder often means
// the layout is a little too long or too short. For 9 records of 10 bytes and 6 over, body is 96:
// going down from 9 the first divisor is 8, going up from 11 it is 12, so the text offers "12
// records of 8 bytes or 8 of 12".
std::string trailing_bytes(std::uint64_t records, std::uint64_t trailing, std::size_t record_size,
                           std::uint64_t skipped, std::string_view accepted_by,
                           std::string_view padded_by) {
  // Skipped bytes are left out of body, as they are no part of the records; only the total file
  // size counts them.
  const std::uint64_t body = records * record_size + trailing;
  std::string text = "the file is " + bytes_text(skipped + body);
  if (skipped > 0)
    text += ", " + std::to_string(body) + " after the " + std::to_string(skipped) + " skipped";
  // The divisors of body nearest the layout's length, below and above it, that make two records
  // or more.
  std::uint64_t below = 0;
  std::uint64_t above = 0;
  // Goes down from just under the layout's length to half of it, rounded up, so the first divisor
  // met is the nearest. A length of 1 is left out, as it divides everything.
  for (std::uint64_t d = record_size - 1; d >= (record_size + 1) / 2 && d > 1; --d) {
    if (body % d == 0 && body / d >= 2) {
      below = d;
      break;
    }
  }
  // Goes up to twice the layout's length; the limit of body / 2 keeps to lengths that give at
  // least two records.
  for (std::uint64_t d = record_size + 1; d <= 2 * std::uint64_t{record_size} && d <= body / 2;
       ++d) {
    if (body % d == 0) {
      above = d;
      break;
    }
  }
  // From here below holds the nearer length, or the only one, whichever side it came from, and
  // above the other or 0. In a tie, as with 8 and 12 around 10, the shorter stays first.
  if (above != 0 && (below == 0 || above - record_size < record_size - below))
    std::swap(above, below);
  if (below != 0) {
    text += ": " + records_text(body / below) + " of " + std::to_string(below) + " bytes";
    if (above != 0) text += " or " + std::to_string(body / above) + " of " + std::to_string(above);
    text += "; the layout's records are " + bytes_text(record_size);
    text += records == 0 ? ", longer than that"
                         : ", which leave " + bytes_text(trailing) + " after record " +
                               std::to_string(records);
  } else if (records == 0) {
    text += ", shorter than one record of " + bytes_text(record_size);
  } else {
    // For example, 97 bytes with records of 10: no length from 5 to 20 divides 97, so only the 7
    // bytes left after record 9 are reported.
    text += ", which no record length near " + std::to_string(record_size) +
            " divides; the layout's records of " + bytes_text(record_size) + " leave " +
            bytes_text(trailing) + " after record " + std::to_string(records);
  }
  const bool one = trailing == 1;
  // The padding choice is mentioned only next to the dropping one; padded_by without accepted_by
  // adds nothing.
  if (!accepted_by.empty() && !padded_by.empty()) {
    text += " (" + std::string(accepted_by) + " drops " + (one ? "it, " : "them, ") +
            std::string(padded_by) + " keeps " + (one ? "it" : "them") +
            " as a last record padded with zeros)";
  } else if (!accepted_by.empty()) {
    text += " (" + std::string(accepted_by) + " accepts " + (one ? "it)" : "them)");
  }
  return text;
}

// Needs held to be no more than record_size, as the subtraction is unsigned. For record 5 with 6
// of 10 bytes, the text says that 4 bytes of zeros were added.
std::string short_record_padded(std::uint64_t record, std::size_t held, std::size_t record_size) {
  const std::size_t added = record_size - held;
  return "the last record, " + std::to_string(record) + ", held " + std::to_string(held) +
         " of its " + bytes_text(record_size) + "; " + bytes_text(added) + " of zeros " +
         (added == 1 ? "was" : "were") + " added";
}

namespace {

// An MBF number with a zero exponent is zero whatever its other bits are, so those bits are lost
// once it is written as 0. A single with bits 0x00000001 is such a value; all bits zero and the
// format's negative_zero are not counted.
template <typename Format>
bool stray_zero(const unsigned char* bytes) {
  typename Format::bits bits;
  // Copied out because a field may start at any offset in a record, aligned or not.
  std::memcpy(&bits, bytes, sizeof bits);
  return (bits & Format::exponent_mask) == 0 && bits != 0 && bits != Format::negative_zero;
}

}  // namespace

// Only the two MBF types can answer true; other fields return false without their bytes being
// read.
bool detail::is_stray_zero_with_zero_exponent(const field& f,
                                              const unsigned char* record) noexcept {
  if (f.type == field_type::mbf4) return stray_zero<detail::mbf4_format>(record + f.offset);
  if (f.type == field_type::mbf8) return stray_zero<detail::mbf8_format>(record + f.offset);
  return false;
}

namespace {

// Counts without a branch, in 32-bit lanes, which the compiler turns into vector code for
// values side by side.
template <typename Format>
[[gnu::always_inline]] inline std::size_t count_stray(const unsigned char* values,
                                                      std::size_t count,
                                                      std::size_t stride) noexcept {
  constexpr std::size_t width = sizeof(typename Format::bits);
  constexpr std::size_t block = std::size_t{1} << 16;  // a lane's count stays well in 32 bits
  std::size_t found = 0;
  for (std::size_t start = 0; start < count; start += block) {
    const std::size_t end = std::min(count, start + block);
    std::uint32_t in_block = 0;
    // Both loops count the same values. The first has its stride fixed at compile time, which lets
    // the compiler load neighbouring values as whole vectors.
    if (stride == width) {
      for (std::size_t i = start; i < end; ++i) in_block += stray_zero<Format>(values + i * width);
    } else {
      for (std::size_t i = start; i < end; ++i) in_block += stray_zero<Format>(values + i * stride);
    }
    found += in_block;
  }
  return found;
}

// Any type other than mbf4 is read as mbf8, so callers must have ruled out the rest, as
// count_stray_zeros does.
std::size_t count_stray_baseline(field_type type, const unsigned char* values, std::size_t count,
                                 std::size_t stride) noexcept {
  return type == field_type::mbf4 ? count_stray<detail::mbf4_format>(values, count, stride)
                                  : count_stray<detail::mbf8_format>(values, count, stride);
}

// On x86-64 built by GCC, a copy for AVX2 as well, which runs where the processor has it:
// recode counts every value it converts, at twice the speed of the baseline's vectors.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
bool runs_x86_64_v3() noexcept {
  // The processor is asked on the first call and the answer kept. The level named here must match
  // the one in the target attributes of the functions it guards, or they could run instructions
  // the processor lacks.
  static const bool runs = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3");
  }();
  return runs;
}

// Call only when runs_x86_64_v3() is true. The body matches the baseline's; count_stray is always
// inlined, so its loops are compiled here with this function's instruction set.
__attribute__((target("arch=x86-64-v3"))) std::size_t count_stray_x86_64_v3(
    field_type type, const unsigned char* values, std::size_t count, std::size_t stride) noexcept {
  return type == field_type::mbf4 ? count_stray<detail::mbf4_format>(values, count, stride)
                                  : count_stray<detail::mbf8_format>(values, count, stride);
}

std::size_t count_stray_any(field_type type, const unsigned char* values, std::size_t count,
                            std::size_t stride) noexcept {
  return runs_x86_64_v3() ? count_stray_x86_64_v3(type, values, count, stride)
                          : count_stray_baseline(type, values, count, stride);
}
#else
std::size_t count_stray_any(field_type type, const unsigned char* values, std::size_t count,
                            std::size_t stride) noexcept {
  return count_stray_baseline(type, values, count, stride);
}
#endif

// Returns the index of the first stray zero, or count when there is none.
template <typename Format>
std::size_t first_stray(const unsigned char* values, std::size_t count,
                        std::size_t stride) noexcept {
  std::size_t i = 0;
  while (i < count && !stray_zero<Format>(values + i * stride)) ++i;
  return i;
}

}  // namespace

// Values lie stride bytes apart, starting at values. first is written only when the result is not
// 0, and is an index counted from 0 within this run, not a record number.
std::size_t count_stray_zeros(field_type type, const unsigned char* values, std::size_t count,
                              std::size_t stride, std::size_t& first) noexcept {
  if (type != field_type::mbf4 && type != field_type::mbf8) return 0;
  // Nearly every run of values has none: the first is looked for only when there is one.
  const std::size_t found = count_stray_any(type, values, count, stride);
  if (found == 0) return 0;
  first = type == field_type::mbf4 ? first_stray<detail::mbf4_format>(values, count, stride)
                                   : first_stray<detail::mbf8_format>(values, count, stride);
  return found;
}

// Byte positions are shown counted from 1: a field at offset 4 of size 2, held in one record,
// reads "bytes 5-6 (x2) in 1 record from record" and its number.
std::string hidden_bytes_held(const std::vector<hidden_held>& held) {
  constexpr std::size_t named = 8;
  std::string out = "bytes in no field hold other than zeros or spaces: ";
  for (std::size_t i = 0; i < held.size() && i < named; ++i) {
    const field& f = held[i].hidden;
    out += i == 0 ? "" : "; ";
    out += f.size == 1
               ? "byte " + std::to_string(f.offset + 1)
               : "bytes " + std::to_string(f.offset + 1) + "-" + std::to_string(f.offset + f.size);
    out += " (x" + std::to_string(f.size) + ") in " + std::to_string(held[i].records) +
           (held[i].records == 1 ? " record" : " records") + " from record " +
           std::to_string(held[i].first_record);
  }
  // Past the first eight fields only a count is given, so the message stays short: ten fields end
  // in "; and 2 fields more".
  if (held.size() > named) {
    const std::size_t more = held.size() - named;
    out += "; and " + std::to_string(more) + (more == 1 ? " field" : " fields") + " more";
  }
  return out +
         "; the table does not show them and a load of it writes zeros there (hN fields "
         "keep them)";
}

std::string stray_zeros_written(std::uint64_t count, std::uint64_t first_record,
                                std::size_t field_size) {
  const bool one = count == 1;
  return std::to_string(count) + (one ? " MBF zero" : " MBF zeros") + " with other bits set " +
         (one ? "was" : "were") + " written as 0, which loads as the plain zero (an h" +
         std::to_string(field_size) + " field keeps their bytes), the first in record " +
         std::to_string(first_record);
}

// Tells whether an MBF field keeps its exact bits when written by numbers and parsed again. Bits
// are compared, not values, so two encodings of zero count as different. Fields of other types
// return true unchecked.
bool number_reads_back(const field& f, const unsigned char* record, const number_text& numbers) {
  if (f.type != field_type::mbf4 && f.type != field_type::mbf8) return true;
  const bool single = f.type == field_type::mbf4;
  std::uint64_t bits = 0;
  // Goes from the last byte to the first, as fields are little-endian: the bytes 00 00 00 81
  // become 0x81000000, the MBF single 1.0.
  for (std::size_t i = f.size; i-- > 0;) bits = bits << 8 | record[f.offset + i];
  char text[max_number_text];
  char* end = single ? numbers.format_mbf4(text, static_cast<std::uint32_t>(bits))
                     : numbers.format_mbf8(text, bits);
  // The parsers take no D exponent, so "1.5D+10" becomes "1.5E+10" first, much as record_codec
  // respells such a cell when loading it.
  std::replace(text, end, 'D', 'E');
  const std::string_view written(text, static_cast<std::size_t>(end - text));
  if (single) {
    std::uint32_t back = 0;
    // Text that does not parse counts as not reading back, just like text that gives other bits.
    return numbers.parse_mbf4(written, back) == number_status::ok && back == bits;
  }
  std::uint64_t back = 0;
  return numbers.parse_mbf8(written, back) == number_status::ok && back == bits;
}

// An empty keeping_option leaves out the hint on how to keep the values.
std::string basic_numbers_inexact(std::uint64_t count, std::uint64_t first_record,
                                  std::string_view first_field, std::string_view keeping_option) {
  const bool one = count == 1;
  std::string text = std::to_string(count) + (one ? " number" : " numbers") + " as BASIC prints " +
                     (one ? "it does" : "them do") +
                     " not read back to the same value, the first in record " +
                     std::to_string(first_record) + ", field " + std::string(first_field);
  if (!keeping_option.empty()) text += " (" + std::string(keeping_option) + " keeps every value)";
  return text;
}

namespace {

// Counted without a branch, which the compiler turns into vector code.
[[gnu::always_inline]] inline bool any_negative_zero4(const unsigned char* values,
                                                      std::size_t count) noexcept {
  std::uint32_t found = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, values + 4 * i, 4);
    // Only the sign bit alone is negative zero, so the whole value is compared; other negative
    // numbers have more bits set. Results are gathered with an or and no early exit, to keep the
    // loop free of branches.
    found |= bits == detail::ieee4_format::sign_bit;
  }
  return found != 0;
}

}  // namespace

// On x86-64 built by GCC, a copy for AVX2 as well, which runs where the processor has it: the
// look takes a fifth of the time of a conversion of singles to MBF with the baseline's vectors.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target("arch=x86-64-v3"))) static bool has_negative_zero4_x86_64_v3(
    const unsigned char* values, std::size_t count) noexcept {
  return any_negative_zero4(values, count);
}

// Expects singles packed 4 bytes apart, with no stride. Both paths give the same answer and differ
// only in speed; a count of 0 gives false.
bool has_negative_zero4(const unsigned char* values, std::size_t count) noexcept {
  return runs_x86_64_v3() ? has_negative_zero4_x86_64_v3(values, count)
                          : any_negative_zero4(values, count);
}
#else
bool has_negative_zero4(const unsigned char* values, std::size_t count) noexcept {
  return any_negative_zero4(values, count);
}
#endif

}  // namespace msbin
