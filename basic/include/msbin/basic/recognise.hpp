// Which files of a folder are BASIC programs: the one rule that migrate, the page and the
// Python package share, so that every way in takes the same files for programs.
//
// Nothing here keeps state; every function may be called from any number of threads.
#ifndef MSBIN_BASIC_RECOGNISE_HPP
#define MSBIN_BASIC_RECOGNISE_HPP

#include <span>
#include <string_view>

namespace msbin::basic {

/**
 * Whether plain text reads as a GW-BASIC program saved with SAVE "X",A, whatever its name: at
 * least two lines, and of the lines that are not blank nine in ten start with a line number
 * followed by a statement (a keyword, ' or ?, or an assignment such as A$(3)=), their numbers
 * ascending but for one in twenty. CSV rows, numbered lists and reports fail it: a number
 * followed by a comma, a tab, another number or a word that is no keyword is no statement.
 * Only the first 64 KiB are looked at.
 */
bool text_program(std::span<const unsigned char> bytes);

/**
 * Whether a file is a BASIC program, from its bytes and its name: a tokenised or protected
 * program when its structure says so (saved_program_fault finds nothing), a text program when
 * text_program says so; and any file named .BAS (its name's case ignored), which is then read
 * as a program whatever it holds (QuickBASIC source has no line numbers; a damaged program
 * should be reported as one).
 */
bool is_program(std::span<const unsigned char> bytes, std::string_view file_name);

}  // namespace msbin::basic

#endif  // MSBIN_BASIC_RECOGNISE_HPP
