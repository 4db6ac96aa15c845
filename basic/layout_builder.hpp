// Record views in the making: the FIELD statements of each file and record length, the views
// they and the variables of GET and PUT give, and how each becomes a record_view.
#ifndef MSBIN_BASIC_LAYOUT_BUILDER_HPP
#define MSBIN_BASIC_LAYOUT_BUILDER_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_names.hpp"
#include "folding.hpp"
#include "layout_reader.hpp"
#include "msbin/basic/program_layout.hpp"
#include "program.hpp"

namespace msbin::basic::detail {

struct item {
  std::size_t offset;
  std::size_t size;
  std::string type;  // "mbf4", "s20", ...
  std::string name;
  bool dialect = false;  // from CVS, CVD, MKS$ or MKD$
  std::vector<int> lines;
  bool operator<(const item& o) const { return offset < o.offset; }
  bool same(const item& o) const { return offset == o.offset && size == o.size && type == o.type; }
  bool overlaps(std::size_t b, std::size_t e) const { return offset < e && b < offset + size; }
};

struct view {
  std::vector<item> items;
  std::vector<std::pair<std::size_t, std::size_t>> claimed;  // byte ranges this view describes
  bool buffer = false;
  std::vector<int> lines;
  std::vector<std::string> records;  // the records it is read or written at
};

struct group {
  std::string file;
  std::vector<file_name> names;
  std::optional<std::size_t> length;
  std::vector<std::vector<std::pair<field_item, std::size_t>>> statements;  // item, its size
  std::vector<int> statement_lines;
  std::vector<std::size_t> statement_indexes;
  std::vector<view> record_views;     // from GET and PUT variables
  std::vector<std::size_t> accesses;  // the GET and PUT statements on the file
  std::vector<int> lines;
  std::vector<std::string> notes;
};

// Builds the record views from what a reader found: run() gives the views of each random file
// and record length, and the notes about the program.
class builder {
 public:
  builder(const program& p, const evaluator& ev, const reader& r) : p_(p), ev_(ev), r_(r) {}

  program_layouts run();

 private:
  // A FIELD inside a FOR loop with constant bounds whose counter it uses, followed through
  // the passes of the loop it is in (containing_loop), whatever other FORs of the counter the
  // program has: FOR I=0 TO 15:FIELD 1,I*8 AS D$,8 AS E$(I) places each element after a dummy
  // prefix (the plain variables whose widths change from pass to pass), giving e_0 to e_15;
  // FIELD 1,40 AS A$(X) inside FOR X puts every element at the same place, one per pass, and
  // gives the first pass's fields with a note. Nothing when the FIELD is in no such loop, or a
  // width does not fold in a pass.
  std::optional<std::vector<std::pair<field_item, std::size_t>>> unroll(
      std::size_t f, std::vector<std::string>& notes) const;

  // The view a GET or PUT variable gives: its TYPE's members, or the one number it holds.
  void add_record_view(group& g, std::size_t get, const span& variable);

  // The items a field of the record holds, from the uses of its variable. A buffer (a field
  // over the whole record, laid over other fields) gives only what its conversions type.
  std::vector<item> type_field(const std::string& variable, const std::string& name,
                               std::size_t offset, std::size_t size, bool buffer, int line,
                               std::vector<std::string>& notes) const;

  void finish(group& g, program_layouts& out) const;

  // The records the GET and PUT statements among accesses that control reaches from the FIELD
  // at statement index, before another FIELD, OPEN or CLOSE of its number, move: "1", "from
  // 2" (a loop counter plus one), "next" (no number), or "by" the expression that chooses it.
  std::vector<std::string> records_after(std::size_t index,
                                         const std::vector<std::size_t>& accesses) const;

  // The record a GET or PUT statement moves, as far as it folds.
  std::string record_of(std::size_t j) const;

  record_view render(const group& g, const view& v) const;

  const program& p_;
  const evaluator& ev_;
  const reader& r_;
};

}  // namespace msbin::basic::detail

#endif  // MSBIN_BASIC_LAYOUT_BUILDER_HPP
