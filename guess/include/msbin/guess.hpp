// Record layouts proposed from the bytes of a data file alone, and layouts checked against them.
#ifndef MSBIN_GUESS_HPP
#define MSBIN_GUESS_HPP

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "msbin/layout.hpp"

namespace msbin::guess {

// How far the bytes bear a proposal out. none: nothing tells this record length from chance;
// weak: a pattern beyond chance, but faint or seen in few records; strong: a clear pattern
// over many records.
enum class confidence { none, weak, strong };

const char* confidence_name(confidence level) noexcept;

// One field of a proposal or of a layout checked, and what its bytes say for its type.
struct field_evidence {
  std::string name;  // f1, f2, ... or the layout's own name
  std::string type;  // as in a layout: s20, mbf4, h3, x2
  std::size_t offset = 0;
  std::size_t size = 0;
  // The bytes bear the type out on their own: numbers of a size programs store (BASIC's
  // overflow value included), text, integers of a small range, bytes the same in every record.
  bool evident = false;
  std::string evidence;  // "MBF singles from 0.5 to 999 in 60 of 60 records"
};

struct candidate {
  std::size_t record_size = 0;
  // Bytes before the first record (after the skip): a header record, or a header of another
  // size, or both.
  std::size_t header = 0;
  std::size_t records = 0;   // whole records after the header
  std::size_t trailing = 0;  // bytes after the last whole record
  std::string layout;        // in the notation of parse_layout: "f1:s38,f2:i2"
  confidence level = confidence::none;
  double score = 0;                    // periodicity of the bytes at this length, 0 (none) to 1
  std::string reason;                  // why, in a few words, for people
  std::vector<field_evidence> fields;  // one per field of layout
  // What the header record holds, when header is a record: "text \"STOCK LIST\"".
  std::string header_holds;
};

struct guess_options {
  std::size_t skip = 0;  // bytes before the first record, left out of every figure
  std::size_t top = 4;   // the most candidates to return, the best included
};

struct guess_result {
  // Best first; empty when no record length stands out from chance, or when the bytes are of
  // a kind known to hold no records.
  std::vector<candidate> candidates;
  // The best candidate's confidence, or none when there is no candidate.
  confidence level = confidence::none;
  // Why there is no candidate: "no record length stands out from chance", "every byte is the
  // same", "too few bytes (5) to tell records apart", "no bytes after the 8 to skip", or what
  // the file is (known_kind).
  std::string note;
  // The kind of file its header says it is ("BSAVE image"), or "" for bytes of no known kind.
  std::string kind;
};

// A kind of file that holds no BASIC records, known by its header.
struct file_kind {
  std::string name;  // "BSAVE image", "BMP picture", "ZIP archive"
  // For people, with what the header says: "a BSAVE image (segment B800, offset 0000, length
  // 4000: screen memory), not a table".
  std::string description;
};

/**
 * What data is when it starts with the header of a kind of file that holds no BASIC records
 * and the header agrees with the file: a BSAVE image (FD, then segment, offset and length as
 * 16-bit words, the length that of the bytes after them, which a 1A may end, or a copy of the
 * header and a 1A), a BMP, PCX, GIF, PNG or JPEG picture, a Windows icon or cursor, a DOS or
 * Windows executable, a COFF object, a TrueType font, a ZIP, ARC or LHA archive, a PDF, RTF,
 * WordPerfect, compound (Word, Excel) document or Windows help file, a RIFF, MIDI or Creative
 * sound file, or a dBASE table.
 * Empty for any other bytes. Does not throw except std::bad_alloc.
 */
std::optional<file_kind> known_kind(std::span<const unsigned char> data);

/**
 * Proposes record layouts for data: the bytes of a file of fixed-size records, such as BASIC's
 * random-access files. The record length comes from how strongly the byte features (text,
 * spaces, NUL, CR LF, byte values) repeat with that period, measured against the same bytes
 * shuffled, and from the size (a short last record or a 0x1A end byte is allowed); a file of
 * 4 KiB or less is also tried at the lengths that divide it, on the evidence of its fields.
 * The fields come from each byte position across the records: runs of text, code-page letters
 * and symbols among it (sN); values that decode, through the msbin module, to MBF singles or
 * doubles of a magnitude programs store (2^-30 to 2^40, or BASIC's overflow value), or of any
 * magnitude when their exponents keep to a narrow band (mbf4, mbf8); small integers or CR LF
 * pairs as MKI$ writes them (i2); bytes the same in every record (xN) and bytes that vary and
 * fit no type (hN), so that a dump of a proposal loses nothing. Records of NUL bytes only
 * (never written) are left out of the fields, and a first record that breaks a third or more
 * of the fields the others keep is taken as a header; so are bytes before records that fill
 * the data to its end, when the fields line up better so. Fields are named f1, f2, ... in
 * record order. A proposal is strong only when its length stands out over eight records or
 * more, the bytes after the records are accounted for, every field has evidence of its type
 * and typed fields that vary cover most of the record. Bytes (after the skip) of a kind that
 * holds no records (known_kind) get no proposal: the result's kind names it and its note says
 * what it is. Does not throw except std::bad_alloc; reads at most the first few mebibytes of
 * data.
 */
guess_result guess_layout(std::span<const unsigned char> data, const guess_options& options = {});

struct field_fit {
  std::string name;
  bool fits = true;
  std::string reason;  // empty when the bytes look like the type; otherwise why not
  field_evidence evidence;
};

struct layout_fit {
  bool fits = false;
  std::size_t records = 0;
  std::size_t trailing = 0;
  // The size verdict: "" when the records fill the data, otherwise what is left over or why
  // the layout cannot fit ("the record length 64 does not divide 2174 bytes: 62 left over").
  std::string size_reason;
  std::vector<field_fit> fields;  // one per field of the layout, in order
  // One line on the whole: "fits", or the first reason it does not.
  std::string summary;
};

/**
 * Scores layout against data after skip bytes: whether the record length suits the size and
 * whether each field's bytes look like its type. A numeric field (mbf4, mbf8) whose values are
 * mostly out of any plausible magnitude, or non-canonical zeros, does not fit; a string field
 * of bytes that are mostly not text, or an i2 of large arbitrary values, is noted without
 * failing the layout, since programs store binary in both. Bytes left over that are not a 0x1A
 * end byte with its slack fail the layout unless they are a short last record. The fields are
 * judged on the first 4096 records that are not all NUL.
 */
layout_fit check_layout(std::span<const unsigned char> data, const layout& layout,
                        std::size_t skip = 0);

// The guess as mbf guess prints it: the best layout on a line of its own, ready for --layout,
// then as comments its verdict and reason, the evidence for each field (a field without
// evidence of its type marked "?"), and the alternatives alike. skip is the bytes the guess
// was told to skip, added to each candidate's header in the hint to dump.
std::string guess_lines(const guess_result& result, std::size_t skip = 0);

// The guess as JSON lines, one object per candidate: rank, layout, record_length, skip (skip
// and the header), header, header_holds, records, trailing, confidence, score, reason and
// fields, each {name, type, offset (from 0), size, evident, evidence}.
std::string guess_json(const guess_result& result, std::size_t skip = 0);

// Why the guess is not to be followed as it stands, for standard error: "" for a strong guess;
// what the file is when it is of a kind that holds no records.
std::string guess_message(const guess_result& result);

// A layout's fit as people read it: "fits: 60 records" or "does not fit: ..." and why, then
// the evidence for each field as guess_lines gives it.
std::string check_lines(const layout_fit& fit);

// A layout's fit as one JSON line: fits, records, trailing, size_reason, summary and fields,
// each as in guess_json with fits and reason besides.
std::string check_json(const layout_fit& fit);

}  // namespace msbin::guess

#endif
