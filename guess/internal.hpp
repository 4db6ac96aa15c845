// What the parts of the guesser share: byte classes, the periods of the bytes, the records of a
// candidate and the evidence for each field. Not installed.
#ifndef MSBIN_GUESS_INTERNAL_HPP
#define MSBIN_GUESS_INTERNAL_HPP

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "msbin/layout.hpp"

namespace msbin::guess::detail {

// Fewer records than this tell a pattern from chance too poorly to try.
inline constexpr std::size_t fewest_records = 4;
// The records whose fields are classified: plenty to see each column's kind.
inline constexpr std::size_t field_records = 4096;
inline constexpr unsigned char end_of_file = 0x1A;

enum byte_class : unsigned char { nul, space, text, line_end, control, high, class_count };

byte_class class_of(unsigned char b);
inline bool printable(unsigned char b) { return b >= 0x20 && b < 0x7F; }
// Printable ASCII, or a byte of 80 to FE, which CP437 and its kin give to accented letters,
// symbols (degree, micro, plus-minus) and the lines of boxes.
inline bool code_page_text(unsigned char b) { return printable(b) || (b >= 0x80 && b != 0xFF); }

struct period {
  std::size_t length = 0;
  double score = 0;         // adjusted eta squared of the bytes in rows of length
  double significance = 0;  // score over the spread shuffled bytes show at this length
};

// The score and significance of every length from 2 up, in order of length.
std::vector<period> periods(std::span<const unsigned char> window);

// The records of a candidate that the fields are judged on: the written ones, after a header.
struct record_set {
  std::span<const unsigned char> data;  // from the first record on
  std::size_t size = 0;
  std::vector<std::size_t> used;  // indexes of records
  std::size_t unwritten = 0;      // records of NUL bytes only, left out
  const unsigned char* at(std::size_t k) const { return data.data() + used[k] * size; }
};

record_set written_records(std::span<const unsigned char> data, std::size_t size);

// A field and what its bytes say for its type. evident: the bytes bear the type out on their
// own (numbers of a size programs store, text, integers of a small range, bytes the same in
// every record); fits: they do not contradict it.
struct judged_field {
  field_type type = field_type::hex;
  std::size_t offset = 0;
  std::size_t size = 0;
  bool fits = true;
  bool evident = false;
  bool varies = false;   // the bytes differ between records
  std::string evidence;  // what the bytes hold, for people: "text in 97% of the records"
};

judged_field judge(const record_set& set, field_type type, std::size_t offset, std::size_t size);

// The segmentation of the record into judged fields that explains the most bytes, and its
// weight: bytes that vary and fit no type are hN, bytes the same in every record xN.
std::vector<judged_field> classify(const record_set& set, double& weight);

// How many of the typed fields a record's bytes do not look like.
std::size_t misfits(const unsigned char* record, const std::vector<judged_field>& fields);

// How many of the numbers of a record are far beyond the magnitudes the records of set hold.
std::size_t outlying_numbers(const record_set& set, const unsigned char* record,
                             const std::vector<judged_field>& fields);

// The most common byte class of each column over the records of set.
std::vector<unsigned char> usual_classes(const record_set& set);

// What the bytes after the last whole record are, or "" when they look like nothing known.
std::string trailing_kind(std::span<const unsigned char> tail, const record_set& set,
                          const std::vector<unsigned char>& usual);

// "bytes 1-38", "byte 5": where a field lies, as people count.
std::string byte_span(std::size_t offset, std::size_t size);
// "f1:s38,f2:i2", in the notation of parse_layout.
std::string layout_text(const std::vector<judged_field>& fields);
// "f1 s38: text in 97% of the records; f2 i2: ...".
std::string describe(const std::vector<judged_field>& fields);
// What a header record holds: its text, or the first of its bytes in hex.
std::string header_contents(std::span<const unsigned char> record);

}  // namespace msbin::guess::detail

#endif
