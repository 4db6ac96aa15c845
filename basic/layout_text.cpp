/*
 * Writes a finished view as a layout string: its fields in order, with the bytes between them as
 * gaps. It needs the items sorted by offset and free of overlaps, as finish leaves them. Where the
 * view has numbers from CVS, CVD or their counterparts, a second layout with IEEE types is built
 * alongside.
 */
#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "layout_builder.hpp"

namespace msbin::basic::detail {

record_view builder::render(const group& g, const view& v) const {
  record_view r;
  r.file = g.file;
  for (const file_name& n : g.names) r.names.push_back({n.place, n.name});
  r.records = v.records;
  r.record_length = g.length;
  r.lines = g.lines;
  r.lines.insert(r.lines.end(), v.lines.begin(), v.lines.end());
  for (const item& i : v.items) r.lines.insert(r.lines.end(), i.lines.begin(), i.lines.end());
  std::sort(r.lines.begin(), r.lines.end());
  r.lines.erase(std::unique(r.lines.begin(), r.lines.end()), r.lines.end());
  // The fields in order, gaps as xN up to the record length.
  struct slot {
    std::string name;  // empty for a gap
    std::string type;
    std::string ieee;
  };
  std::vector<slot> slots;
  std::size_t at = 0;
  bool dialect = false;
  for (const item& i : v.items) {
    // After a field that ends at byte 2, one at offset 10 gives x8 in between.
    if (i.offset > at) slots.push_back({{}, "x" + std::to_string(i.offset - at), {}});
    std::string ieee = i.type;
    if (i.dialect) {
      dialect = true;
      ieee = i.type == "mbf4" ? "f4" : "f8";
    }
    slots.push_back({i.name, i.type, ieee});
    at = i.offset + i.size;
  }
  if (g.length && *g.length > at) slots.push_back({{}, "x" + std::to_string(*g.length - at), {}});
  // Names unique, and clear of the fK names the layout gives unnamed fields.
  std::set<std::string> taken;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    // k counts fields and gaps alike. A gap in second place reserves f2, so a variable named f2
    // comes out as f2_2.
    if (slots[k].name.empty()) taken.insert("f" + std::to_string(k + 1));
  }
  for (slot& s : slots) {
    if (s.name.empty()) continue;
    std::string name = s.name;
    // Of three fields named total, the second becomes total_2 and the third total_3.
    for (int n = 2; taken.count(name); ++n) name = s.name + "_" + std::to_string(n);
    taken.insert(name);
    s.name = name;
  }
  for (const slot& s : slots) {
    if (!r.layout.empty()) r.layout += ',';
    r.layout += s.name.empty() ? s.type : s.name + ":" + s.type;
    if (dialect) {
      if (!r.ieee_layout.empty()) r.ieee_layout += ',';
      r.ieee_layout += s.name.empty() ? s.type : s.name + ":" + (s.ieee.empty() ? s.type : s.ieee);
    }
  }
  std::set<std::string> seen;
  // The notes belong to the group, and several results or FIELDs may have added the same one; the
  // first copy keeps its place.
  for (const std::string& n : g.notes) {
    if (seen.insert(n).second) r.notes.push_back(n);
  }
  if (dialect && p_.qb4_line != 0) {
    r.notes.push_back("line " + std::to_string(p_.qb4_line) + ": " + p_.qb4_word +
                      " is QuickBASIC 4 or later, where CVS and CVD read IEEE numbers unless "
                      "the program was built for MBF; then the layout is " +
                      r.ieee_layout);
  } else if (dialect && p_.unnumbered) {
    r.notes.push_back(
        "the program has no line numbers, so it is for QuickBASIC, where CVS "
        "and CVD read IEEE numbers from version 4 on unless the program was "
        "built for MBF; then the layout is " +
        r.ieee_layout);
  } else {
    // Nothing in the program points to QuickBASIC 4 here, so the second layout is dropped.
    r.ieee_layout.clear();
  }
  return r;
}

}  // namespace msbin::basic::detail
