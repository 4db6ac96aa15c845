// Records to rows and rows to records: the bytes of each field and the text of its cell.
#ifndef MSBIN_RECORD_CODEC_HPP
#define MSBIN_RECORD_CODEC_HPP

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/cells.hpp"
#include "msbin/code_page.hpp"
#include "msbin/layout.hpp"
#include "msbin/record_error.hpp"

namespace msbin {

enum class number_status : unsigned char {
  ok,
  invalid,       // not a number
  out_of_range,  // a number the field cannot hold (1e39 for mbf4, NaN for mbf4, ...)
};

/**
 * How the floating-point fields become text and back: the decimal <-> MBF library plugs in
 * here. Bits are the field's bytes read as a little-endian integer (byte 0 least significant),
 * for MBF exactly as stored. A formatter writes at most max_number_text bytes at out and returns
 * the end; a parser reads the whole of text, sets bits and returns ok, or returns another status
 * and leaves bits unspecified. Functions for types the layout does not use may be left null.
 *
 * decimal_number_text() (msbin/decimal_text.hpp) gives the project's own; a plain function of
 * another shape adapts through a lambda without captures:
 *   numbers.format_f4 = [](char* out, std::uint32_t bits) {
 *     return format_f4(out, std::bit_cast<float>(bits));
 *   };
 */
struct number_text {
  char* (*format_mbf4)(char* out, std::uint32_t bits) = nullptr;
  char* (*format_mbf8)(char* out, std::uint64_t bits) = nullptr;
  char* (*format_f4)(char* out, std::uint32_t bits) = nullptr;
  char* (*format_f8)(char* out, std::uint64_t bits) = nullptr;
  number_status (*parse_mbf4)(std::string_view text, std::uint32_t& bits) = nullptr;
  number_status (*parse_mbf8)(std::string_view text, std::uint64_t& bits) = nullptr;
  number_status (*parse_f4)(std::string_view text, std::uint32_t& bits) = nullptr;
  number_status (*parse_f8)(std::string_view text, std::uint64_t& bits) = nullptr;
};

/**
 * Turns records into rows (dump) and rows into records (load) for one layout.
 *
 * Integers (i1 i2 i4 u1 u2 u4, little-endian, two's complement for the signed ones) are written
 * in plain decimal. On load an integer cell is an optional sign and decimal digits, nothing
 * else: "+5" and "007" are taken, "-0" is 0 for every integer type, while "1e3", "5.0", "0x10"
 * and the empty cell are not integers. A value outside the type's range is an error ("integer
 * 70000 does not fit i2").
 *
 * Number and integer cells are read as BASIC's PRINT # writes them too: spaces around the
 * number are dropped (" 5 ", "-2.5 "), and a D exponent ("1.5D+10", what BASIC prints for a
 * double) reads as E.
 *
 * Hex fields (hN) are written as 2N upper-case hex digits and read back from 2N hex digits in
 * either case.
 *
 * Strings (sN) lose their trailing pad bytes on dump and are decoded to UTF-8; on load they are
 * encoded and padded back to N, so a dump followed by a load gives the same bytes. In a
 * multi-byte code page, bytes that are not the one spelling of their text that encoding gives
 * (ISO-2022-JP with a redundant shift, say) are an error on dump, as they would not load back. Text
 * that encodes to more than N bytes is an error, unless truncate_strings is set: then it is cut to
 * the whole characters that fit in N bytes (for single-byte code pages, simply N bytes).
 * With trim_strings, a right-aligned string (sNr, the fields RSET fills) loses its leading pad
 * bytes too on dump, and is padded on the left on load, as RSET pads it: the two give the same
 * bytes for text that RSET wrote, but text left-aligned in such a field loads back right-aligned.
 * Hidden fields (xN) are not shown and are loaded as zero bytes.
 *
 * Errors are record_error: on dump with the record number, on load with the row's line, and
 * with the field's name. The layout, code page and number text must outlive the codec; like
 * its code page, a codec is not safe to share between threads.
 */
class record_codec {
 public:
  record_codec(const layout& fields, const code_page& strings, const number_text& numbers,
               bool truncate_strings = false, bool trim_strings = false);

  // Writes the row for one record of layout.record_size bytes; number is its 1-based number.
  void dump(const unsigned char* record, std::uint64_t number, cell_writer& out);
  // The same, the cells only, for a row that the caller begins and ends (with cells of its own
  // before them, a record number say).
  void dump_cells(const unsigned char* record, std::uint64_t number, cell_writer& out);

  // The rows of count records, stride bytes apart, numbered from first: with numbered, each
  // row begins with a cell of its record's number, as the caller would write it with
  // number_begin/number_end before dump_cells. The same text as dump() record by record (that
  // is the reference); written straight into a writer that has a frame (cell_writer::frame)
  // when the layout and the number text allow. On a record_error the rows before the failing
  // record are written and the failing one may be in part.
  void dump_rows(const unsigned char* records, std::size_t count, std::size_t stride,
                 std::uint64_t first, bool numbered, cell_writer& out);
  // Fills one record of layout.record_size bytes from a row of the layout's visible fields.
  void load(const row& cells, unsigned char* record);
  // Fills count records, one after another from records, from rows first to first + count - 1
  // of block, as load would from each row in turn.
  void load_block(const row_block& block, std::size_t first, std::size_t count,
                  unsigned char* records);

 private:
  struct slot {
    field_type type;
    std::size_t size;
    std::size_t offset;
    const std::string* name;
    bool right_aligned;
  };

  // The string field's text, decoded into scratch_, as dump writes it.
  void decode_string(const slot& f, const unsigned char* bytes, std::uint64_t number);
  void load_cell(const slot& f, std::string_view cell, std::uint64_t line, unsigned char* record);

  std::vector<slot> visible_;
  std::vector<slot> hidden_;
  const code_page& strings_;
  number_text numbers_;
  bool truncate_strings_;
  bool own_numbers_;  // numbers is decimal_number_text's: its parsers are called directly
  std::size_t record_size_;
  std::string scratch_;
  std::string respelled_;
  std::string number_;
};

}  // namespace msbin

#endif
