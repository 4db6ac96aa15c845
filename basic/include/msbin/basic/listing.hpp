// GW-BASIC programs as the interpreter saves them: plain text, tokenised (first byte 0xFF) or
// protected (first byte 0xFE), read into numbered lines of text the way the interpreter's own
// LIST shows them.
//
// Text is kept in the program's code page: a line's text holds the bytes the interpreter would
// list (keywords spelled out, constants printed), with no character set conversion. Nothing here
// keeps state; every function may be called from any number of threads.
#ifndef MSBIN_BASIC_LISTING_HPP
#define MSBIN_BASIC_LISTING_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace msbin::basic {

enum class program_form {
  text,                 // anything that is not one of the two below, SAVE "X",A among it
  tokenised,            // SAVE "X": first byte 0xFF
  protected_tokenised,  // SAVE "X",P: first byte 0xFE, the tokenised bytes encrypted
};

// The form of a program, from its first byte; an empty file is text.
program_form form_of(std::span<const unsigned char> bytes) noexcept;

// The tokenised program that a protected one encrypts: 0xFF followed by the decrypted bytes.
// The final byte stays as it is when it is the 0x1A that SAVE appends unencrypted. Requires
// form_of(bytes) == program_form::protected_tokenised.
std::vector<unsigned char> unprotect(std::span<const unsigned char> bytes);

// The inverse of unprotect, as SAVE "X",P writes it. Requires a tokenised program.
std::vector<unsigned char> protect(std::span<const unsigned char> bytes);

// Whose tokens a program holds. PCjr and Tandy 1000 BASIC have two tokens more than GW-BASIC
// and BASICA: FE A4 NOISE and FE A6 TERM, which GW-BASIC lists as the byte FE then SWAP or EDIT.
enum class dialect { gw_basic, pcjr };

struct program_line {
  // The line number. A tokenised line always has one; a line of plain text has one when it
  // starts, after any spaces, with 1 to 5 digits of value at most 65535, and none otherwise
  // (QuickBASIC source needs no line numbers).
  std::optional<std::uint32_t> number;
  // In the code page's bytes: for a tokenised line what LIST prints after the number and its
  // separating space; for plain text the rest of the line after the number and one space (kept
  // for line 0, which the interpreter stores with it), without the line end.
  std::string text;
  // Where the line starts in the program's bytes.
  std::size_t offset = 0;
  // The line holds a token of PCjr and Tandy 1000 BASIC (FE A4 or FE A6), in either dialect.
  bool pcjr_tokens = false;
};

// A program that cannot be listed whole: it ends inside a line or before its end marker, or a line
// link disagrees with the line lengths. read_whole_lines gives the lines before the fault.
class program_error : public std::runtime_error {
 public:
  // line is the number of the line the fault lies in; after is true when only the line before
  // it is known (the fault is in the next line's link or number, or line is that last one).
  program_error(std::size_t offset, std::optional<std::uint32_t> line, bool after,
                const std::string& message);
  // The byte offset in the program's bytes (those of the protected file for a protected
  // program, which has the same offsets); always less than the program's size, or 0.
  std::size_t offset() const noexcept { return offset_; }
  std::optional<std::uint32_t> line() const noexcept { return line_; }
  bool after_line() const noexcept { return after_; }
  // What is wrong, without the place: "the file ends inside the line".
  const std::string& message() const noexcept { return message_; }
  // what() is "offset 12 (line 20): " or "offset 12 (after line 20): " and the message.

 private:
  std::size_t offset_;
  std::optional<std::uint32_t> line_;
  bool after_;
  std::string message_;
};

// Lists a tokenised program, as LIST would, in file order; its first byte, the form's mark
// (0xFF), is not looked at. A byte from 0x80 up that is no token of the dialect lists as the
// byte itself, as the interpreter lists it; so does a prefix FD, FE or FF whose second byte makes
// no token, and that second byte is then read on its own. Throws program_error when the program
// is damaged or empty; never anything else but std::bad_alloc.
std::vector<program_line> list_tokenised(std::span<const unsigned char> bytes,
                                         dialect d = dialect::gw_basic);

// What of a program lists: its whole lines, in file order, and the fault that ends them when the
// program is damaged. The lines of a damaged program are those before the line the fault lies
// in: a program cut short lists every line whose end-of-line byte it still holds, one cut
// after its last line all of them.
struct program_reading {
  std::vector<program_line> lines;
  std::optional<program_error> error;
};

// As read_program, but a damaged program gives its whole lines with the fault rather than
// throwing. Never throws but std::bad_alloc.
program_reading read_whole_lines(std::span<const unsigned char> bytes,
                                 dialect d = dialect::gw_basic);

// The fault of a damaged program and how far it lists, as every front end words it: "offset 46
// (line 30): the file ends inside the line; listed up to line 20", without the part after the
// fault when no line is whole. Requires reading.error.
std::string damage_text(const program_reading& reading);

// Why bytes whose first byte marks a tokenised or protected program are not one as the
// interpreter saves it, or nothing when they are: "not a BASIC program, though its first byte
// (FF) is the mark of one: line 5 follows line 90: the line numbers do not ascend", or the
// listing's own error after the same words. Data files may start with FF or FE (the integer -1,
// a single's last byte), so the mark alone says little: a saved program lists whole, its line
// numbers ascend, each line's link points past the line and beyond the link before it, and the
// end-of-program marker comes last but for padding (0x1A and 0 bytes, as many as may be) or a
// sector's slack (128 bytes at most). Never throws but std::bad_alloc.
std::optional<std::string> saved_program_fault(std::span<const unsigned char> bytes,
                                               dialect d = dialect::gw_basic);

// Splits a plain-text program into lines at CR LF, LF or CR, up to a 0x1A that ends the text (a
// disk sector's slack after it is no part of the program). A line number may follow spaces; a
// line that goes on from one ending in " _" (QuickBASIC's continuation) has none. Never throws
// but std::bad_alloc.
std::vector<program_line> split_text(std::span<const unsigned char> bytes);

// The lines of a program of any form: plain text split, a tokenised program listed, a protected
// one decrypted and listed. Throws program_error.
std::vector<program_line> read_program(std::span<const unsigned char> bytes,
                                       dialect d = dialect::gw_basic);

// One line as the interpreter's LIST and SAVE "X",A write it, without the line end: the number,
// a space (none when the text starts with a TAB, or when line 0's text starts with a space), the
// text. Requires a line with a number.
std::string listed_line(const program_line& line);

// A whole listing as SAVE "X",A writes it: each line then CR LF, and one 0x1A at the end.
std::string saved_text(const std::vector<program_line>& lines);

// The text of a numeric constant as LIST prints it: an MBF single (4 bytes as stored, the
// exponent byte last) with 7 digits, "1.5", "32768!", "1E+07", or a double with 16, "1#",
// "1.234567890123457#", "1D+16". Known limit: for a few values near a rounding boundary, and
// doubles just below a power of ten, the interpreter's own scaling gives one unit more or less
// in the last digit, by no rule found so far (9.43E+25 lists as 9.429999E+25, .99999999999999994#
// as .1#); these functions print the value that the rule gives.
std::string single_constant(std::span<const unsigned char, 4> mbf);
std::string double_constant(std::span<const unsigned char, 8> mbf);

}  // namespace msbin::basic

#endif  // MSBIN_BASIC_LISTING_HPP
