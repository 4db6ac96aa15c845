// Text programs tokenised the way the interpreter tokenises a line as it is typed or loaded: the
// inverse of listing, so that every form of program can be read through its tokens.
//
// Nothing here keeps state; every function may be called from any number of threads.
#ifndef MSBIN_BASIC_CRUNCH_HPP
#define MSBIN_BASIC_CRUNCH_HPP

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/basic/listing.hpp"

namespace msbin::basic {

// Where GW-BASIC, with its default settings, keeps the first line of a program in memory; the
// links of a saved program count from here.
inline constexpr std::uint16_t default_first_line_address = 0x126E;

/**
 * The tokenised bytes of one line's text, without its link, number or end-of-line byte.
 *
 * Keywords become their tokens wherever a word of letters, digits and points is one (FORI stays a
 * name, as do PRINTER and TOTAL; FOR I is the token for FOR), in any case; names are upper-cased.
 * Strings, and the text after REM, ' and DATA (up to a colon outside quotes), are kept as typed.
 * ? is PRINT; ' is stored :REM'; ELSE gets a colon before it and WHILE a + after it; GO TO and
 * GO SUB are GOTO and GOSUB. Numbers take their binary forms: 0 to 10, one byte to 255, two to
 * 32767, an MBF single (a point, an E exponent, !, or up to 7 digits) or double (D, #, or more
 * digits), rounded to nearest, the largest MBF value for one too large and zero for one too
 * small; &H and &O (or &) constants 16-bit; numbers after GOTO, GOSUB, THEN, ELSE, RESTORE,
 * RESUME, RUN, RETURN, LIST and the like are line numbers. Digits that follow a name stay
 * characters (A 4). A byte from 0x80 up outside strings is kept as it is.
 *
 * The listing's own bytes come back: for a line of a tokenised program, crunch_line of its
 * listed text gives its bytes except where the listing put a space of its own next to a
 * keyword (FOR I from the bytes FOR, I) and where a number was stored in a form the tokeniser
 * does not choose (a single 1.5 stored as a double).
 */
std::string crunch_line(std::string_view text, dialect d = dialect::gw_basic);

// A whole tokenised program as SAVE "X" writes it: 0xFF, each line with its link (counted from
// first_line) and number, the end marker 00 00, and one 0x1A. Lines without a number are
// left out (they would be typed as direct statements).
std::vector<unsigned char> crunch(const std::vector<program_line>& lines,
                                  dialect d = dialect::gw_basic,
                                  std::uint16_t first_line = default_first_line_address);

}  // namespace msbin::basic

#endif  // MSBIN_BASIC_CRUNCH_HPP
