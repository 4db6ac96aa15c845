// Record layouts read out of a BASIC program: the random-access files it opens, and what its
// FIELD statements, TYPE records and conversion functions say about their bytes.
#ifndef MSBIN_BASIC_PROGRAM_LAYOUT_HPP
#define MSBIN_BASIC_PROGRAM_LAYOUT_HPP

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/basic/listing.hpp"

namespace msbin::basic {

// A record view: one way the program reads the records of one file.
struct record_view {
  std::string file;  // the name expression, as written
  // The names it can have, as far as the expression folds, each once: the name upper case as
  // DOS takes it, and apart from it the drive and directory ("B:", "\\DATA\\"; "?" where a
  // variable gives them, "" where there are none), so that a data file can be matched to it.
  struct name {
    std::string place;
    std::string file;
  };
  std::vector<name> names;
  std::optional<std::size_t> record_length;  // empty when it could not be worked out
  std::string layout;                        // in the layout notation; msbin::parse_layout reads it
  std::vector<int> lines;                    // the program lines it comes from, in order
  // The records the program reads or writes through it, one entry per kind, as far as they
  // fold: "1" (a header read at record 1), "from 2" (a loop over the records after it),
  // "next" (GET or PUT without a number), "by CVI(K$)" (the expression that chooses one).
  // Empty when no GET or PUT of the file follows its FIELD.
  std::vector<std::string> records;
  std::vector<std::string> notes;  // what could not be resolved; dialect questions
  // The layout should CVS and CVD read IEEE numbers, as they do from QuickBASIC 4 on: given
  // when the program uses them and is QuickBASIC (TYPE, SUB, no line numbers ...), with a note.
  std::string ieee_layout;
};

struct program_layouts {
  std::vector<record_view> views;  // in the order of the OPEN statements
  std::vector<std::string> notes;  // about the program rather than one view
};

// Returns the text of the file an $INCLUDE metacommand names, or nothing when there is none.
using include_reader = std::function<std::optional<std::string>(const std::string& name)>;

/**
 * Finds the record views of the random-access files the program opens (OPEN "R", OPEN ... FOR
 * RANDOM, OPEN ... AS without a mode), with their record lengths (LEN, 128 when there is
 * none), from the FIELD statements on the file or the variables that GET and PUT move.
 *
 * File numbers, lengths and field sizes may be expressions over variables: assignments that
 * fold to constants are followed, and a variable assigned several constants gives one view for
 * each value. Field types come from every use of the field's variable in the program: CVS and
 * MKS$ (mbf4), CVD and MKD$ (mbf8), CVI and MKI$ (i2), CVL and MKL$ (i4), CVSMBF, CVDMBF,
 * MKSMBF$, MKDMBF$ (mbf4, mbf8), ASC and CHR$ on a one-byte field (u1), CVI(MID$(F,J)) and
 * MID$(F,J)=MKI$(...) at constant positions or over a FOR loop; anything else is text (sN). The
 * elements of an array that a FIELD in a FOR loop places take their types from the uses of any
 * element of that array (CVI(E$(J))), never from a plain variable of the same name. Bytes
 * that no field covers become xN. Several FIELD statements on one file are combined where they
 * agree, and each that disagrees is a view of its own; a field over the whole record laid over
 * the others gives only what its conversions type. A QuickBASIC TYPE moved by GET and PUT gives
 * INTEGER i2, LONG i4, SINGLE f4, DOUBLE f8, STRING * n sN; include_reader finds the files of
 * $INCLUDE metacommands.
 *
 * Field names are the variables' names in lower case without the type suffix, made unique.
 * Any bytes are accepted: what cannot be read is left out, with a note where it matters.
 */
// The lines are those that read_program gives for any form of program; a line without a number
// (QuickBASIC) is known by its place, 1-based, in the notes and the views' lines.
program_layouts find_layouts(const std::vector<program_line>& program,
                             const include_reader& includes = {});

}  // namespace msbin::basic

#endif  // MSBIN_BASIC_PROGRAM_LAYOUT_HPP
