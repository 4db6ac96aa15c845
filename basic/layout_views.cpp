/*
 * Turns the sized statements of a group into views and completes them from one another. A field
 * gets its type from the way its variable is used, and may split into several numbers and text; a
 * GET or PUT variable gets its type from its declaration or suffix. Then finish lets each view
 * borrow items for the bytes it does not claim, drops views that another contains, and hands the
 * rest to render. Claimed bytes and items are kept apart throughout: a field owns its bytes even
 * where no item explains them.
 */
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "layout_builder.hpp"

namespace msbin::basic::detail {
namespace {

// Byte ranges [begin, end) as their union, to ask whether a range overlaps any.
class byte_ranges {
 public:
  // Keeps the ranges sorted and apart, which overlaps depends on. Ranges that touch are joined
  // too: [0, 4) and then [4, 8) become [0, 8).
  void add(std::size_t b, std::size_t e) {
    if (b >= e) return;
    auto it = ranges_.upper_bound(b);
    // The range before may already reach b; if so, the new one grows from its start.
    if (it != ranges_.begin() && std::prev(it)->second >= b) {
      --it;
      b = it->first;
      e = std::max(e, it->second);
      it = ranges_.erase(it);
    }
    // As e grows it can reach further ranges, so it is compared afresh each time.
    while (it != ranges_.end() && it->first <= e) {
      e = std::max(e, it->second);
      it = ranges_.erase(it);
    }
    ranges_.emplace(b, e);
  }
  bool overlaps(std::size_t b, std::size_t e) const {
    if (b >= e) return false;
    // Only the last range that begins before e needs a look, as the earlier ones end before it
    // starts. With [0, 4) and [8, 12) held, [4, 8) finds the first, which ends at 4, and is free.
    const auto it = ranges_.lower_bound(e);
    return it != ranges_.begin() && std::prev(it)->second > b;
  }

 private:
  std::map<std::size_t, std::size_t> ranges_;  // begin to end, apart from one another
};

}  // namespace

void builder::add_record_view(group& g, std::size_t get, const span& variable) {
  const statement& s = p_.statements[get];
  const token& t = s.tokens[variable.begin];
  // R(I) is accepted when its parenthesis closes at the very end, so a member such as R(I).X is
  // noted as not understood.
  const bool element = variable.end > variable.begin + 1 && is(s.tokens[variable.begin + 1], "(") &&
                       after_close(s.tokens, variable.begin + 1, variable.end) == variable.end;
  if (t.kind != token_kind::name || (variable.end != variable.begin + 1 && !element)) {
    g.notes.push_back("line " + std::to_string(s.line) + ": the record variable " +
                      source_text(s, variable.begin, variable.end) + " is not understood");
    return;
  }
  const std::string k = p_.key(t);
  const std::string name = lower(base_name(t.text));
  view v;
  v.lines.push_back(s.line);
  const auto declared = p_.declared.find(t.text);
  if (k.back() == '@' && declared != p_.declared.end()) {
    const auto type = p_.types.find(declared->second.name);
    if (type == p_.types.end()) {
      g.notes.push_back("line " + std::to_string(s.line) + ": TYPE " +
                        lower(declared->second.name) + " is not in the program");
      return;
    }
    // The members follow one another without padding.
    std::size_t offset = 0;
    for (const member& m : type->second) {
      v.items.push_back({offset, m.size, m.type, m.name, false, {s.line}});
      offset += m.size;
    }
  } else if (k.back() == '$') {
    if (declared != p_.declared.end() && declared->second.name == "STRING*") {
      v.items.push_back({0,
                         declared->second.size,
                         "s" + std::to_string(declared->second.size),
                         name,
                         false,
                         {s.line}});
    } else {
      g.notes.push_back("line " + std::to_string(s.line) + ": the record variable " + name +
                        " is a string of no fixed length");
      return;
    }
  } else {
    // The suffix of the key gives type and size together: % is 2 bytes, & is 4, # is 8, and the
    // rest are 4-byte singles.
    const char* type = k.back() == '%'   ? "i2"
                       : k.back() == '&' ? "i4"
                       : k.back() == '#' ? "f8"
                                         : "f4";
    const std::size_t size = k.back() == '%' ? 2 : k.back() == '#' ? 8 : 4;
    v.items.push_back({0, size, type, name, false, {s.line}});
  }
  // Only the bytes of the variable are claimed; in a longer record, other views may fill what
  // follows.
  for (const item& i : v.items) v.claimed.emplace_back(i.offset, i.offset + i.size);
  g.record_views.push_back(std::move(v));
}

// Tries the whole field first: a single byte, or a conversion of exactly its size, settles it.
// Otherwise the numbers placed inside it are collected in sub, and what they leave becomes text or
// stays open. Offsets in sub count from the start of the field, those returned from the start of
// the record. The size must be at least 1, which finish checks before the call.
std::vector<item> builder::type_field(const std::string& variable, const std::string& name,
                                      std::size_t offset, std::size_t size, bool buffer, int line,
                                      std::vector<std::string>& notes) const {
  static const variable_uses none;
  const auto found = r_.uses.find(variable);
  const variable_uses& u = found == r_.uses.end() ? none : found->second;
  for (const std::string& n : u.notes) notes.push_back(n);
  std::vector<int> lines = u.lines;
  lines.push_back(line);
  auto whole_field = [&](const std::string& type, bool dialect) {
    return std::vector<item>{{offset, size, type, name, dialect, lines}};
  };
  // Text only ever right-aligned with RSET is marked, so that its padding is known to lead.
  const std::string text_type = u.rset && !u.lset ? "r" : "";
  if (size == 1) {
    // A byte used both through ASC and as text stays text.
    return whole_field(u.byte && !u.text ? "u1" : "s1" + text_type, false);
  }
  std::vector<item> sub;  // offsets within the field
  byte_ranges sub_taken;  // the bytes of sub
  auto add = [&](std::size_t at, const typed_use& use, bool trailer_only, const std::string& what) {
    const conversion& c = *use.conv;
    // A number that would run past the end of the field is ignored.
    if (at + c.size > size) return;
    if (trailer_only && at + c.size != size) {
      notes.push_back("line " + std::to_string(use.line) + ": " + what + " puts " +
                      (c.size == 8 ? "an " : "a ") + std::to_string(c.size) +
                      "-byte number at byte " + std::to_string(at + 1) + " of " + name +
                      ", which is also used as text: taken as text");
      return;
    }
    // The first use to claim bytes keeps them, so a number used on several lines is listed once.
    // The gaps below need sub free of overlaps.
    if (sub_taken.overlaps(at, at + c.size)) return;
    sub_taken.add(at, at + c.size);
    sub.push_back({at,
                   c.size,
                   c.type,
                   use.crlf ? "crlf" : name + "_" + std::to_string(at + 1),
                   c.dialect,
                   {use.line, line}});
  };
  const typed_use* whole = nullptr;
  for (const typed_use& use : u.typed) {
    if (use.where == typed_use::whole && !whole) whole = &use;
  }
  if (whole) {
    const conversion& c = *whole->conv;
    // CVS and CVL on one 4-byte field disagree, for example; the first use wins and the note names
    // both.
    for (const typed_use& use : u.typed) {
      if (use.where == typed_use::whole && use.conv->size == size && use.conv != whole->conv) {
        notes.push_back(name + " is read or written both with " + c.read + "/" + c.write +
                        " and with " + use.conv->read + "/" + use.conv->write + "; taken as " +
                        c.type);
        break;
      }
    }
    // A field that is used as text and only ever written with MKx$ (LSET Q$=MKI$(0) to
    // clear it) is text; one that is read with CVx is the number.
    const bool read = std::any_of(u.typed.begin(), u.typed.end(), [&](const typed_use& t) {
      return t.where == typed_use::whole && t.read;
    });
    if (c.size == size && u.text && !read && !buffer) {
      notes.push_back("line " + std::to_string(whole->line) + ": " + name + " is written with " +
                      c.write + " but never read with " + c.read +
                      ", and is used as text: taken as text");
      return whole_field("s" + std::to_string(size), false);
    }
    if (c.size == size) return whole_field(c.type, c.dialect);
    // CVD on a 4-byte field lands here. The code goes on, since other uses may still place numbers
    // inside the field.
    if (c.size > size) {
      notes.push_back("line " + std::to_string(whole->line) + ": " + c.read + "/" + c.write +
                      " handle " + std::to_string(c.size) + " bytes, but " + name + " has " +
                      std::to_string(size) + ": taken as text");
    } else if (u.text && !buffer) {
      notes.push_back("line " + std::to_string(whole->line) + ": " + c.read + "/" + c.write +
                      " use the first " + std::to_string(c.size) + " of the " +
                      std::to_string(size) + " bytes of " + name +
                      ", which is also used as text: taken as text");
    } else {
      // CVI on a 4-byte field with no text use reads its first 2 bytes, which become a number at
      // offset 0.
      add(0, *whole, false, {});
    }
  }
  const bool text = u.text && !buffer;
  for (const typed_use& use : u.typed) {
    const std::string what = std::string(use.where == typed_use::right ? "RSET with " : "") +
                             (use.where == typed_use::positions ? "MID$ with " : "") +
                             use.conv->write;
    if (use.where == typed_use::right) {
      // RSET puts the number at the end: 2 bytes in a field of 10 go to offset 8.
      if (use.conv->size <= size) add(size - use.conv->size, use, false, what);
    } else if (use.where == typed_use::positions) {
      // In a field that is also text, only a number that ends the field is kept. With 20 bytes,
      // one of 2 bytes at offset 18 gives s18 and then the number; at offset 4 it is only noted.
      for (std::size_t at : use.offsets) add(at, use, text, what);
    } else if (use.where == typed_use::loop) {
      const std::size_t last = use.loop_last ? std::min(*use.loop_last, size - 1) : size - 1;
      // A loop that walks the whole field makes it a row of numbers; part of a text field
      // is only noted.
      const bool covers = use.loop_start == 0 && last + use.conv->size >= size;
      for (std::size_t at = use.loop_start; at <= last; at += use.conv->size) {
        add(at, use, text && !covers, what);
        // One note is enough for the loop.
        if (text && !covers) break;
      }
    }
  }
  std::sort(sub.begin(), sub.end());
  // A lone number at the start takes the plain name of the field instead of one ending in _1.
  if (sub.size() == 1 && sub[0].offset == 0 && sub[0].name != "crlf" && !text) {
    sub[0].name = name;
  }
  // A buffer with no numbers returns nothing, so its text does not hide the fields of the other
  // statements.
  if (sub.empty() && !buffer) return whole_field("s" + std::to_string(size) + text_type, false);
  // What the numbers leave of the field: text, or bytes no use explains.
  std::vector<item> out;
  std::size_t at = 0;
  bool named = false;
  // Bytes that are not known as text get no item, and render shows them as a gap unless another
  // view fills them. The first piece of text keeps the name of the field, and later ones add their
  // position.
  auto gap = [&](std::size_t to) {
    if (to > at && text) {
      out.push_back({offset + at, to - at, "s" + std::to_string(to - at),
                     named ? name + "_" + std::to_string(at + 1) : name, false, lines});
      named = true;
    }
    at = to;
  };
  for (item& i : sub) {
    // The gap comes before the shift, because it works with offsets inside the field.
    gap(i.offset);
    i.offset += offset;
    at += i.size;
    out.push_back(std::move(i));
  }
  gap(size);
  return out;
}

void builder::finish(group& g, program_layouts& out) const {
  std::vector<view> views;
  const std::size_t length = g.length.value_or(0);
  // Which statements are a single field over the whole record, and whether any is not.
  auto whole_record = [&](const std::vector<std::pair<field_item, std::size_t>>& s) {
    return g.length && s.size() == 1 && s[0].second == length;
  };
  // A field over the whole record counts as a buffer only when another FIELD divides the record.
  // If the program has nothing but FIELD 1,128 AS R$, that field is the view.
  const bool mixed = std::any_of(g.statements.begin(), g.statements.end(),
                                 [&](const auto& s) { return !whole_record(s); });
  for (std::size_t n = 0; n < g.statements.size(); ++n) {
    auto items = g.statements[n];
    // A name given twice in one FIELD leaves only its last place to the variable: the earlier
    // one skips bytes.
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (std::size_t j = i + 1; j < items.size(); ++j) {
        // The variables compared are not empty: run leaves out a FIELD with an unresolved element,
        // and unroll names each one by its pass.
        if (items[j].first.variable == items[i].first.variable) items[i].first.dummy = true;
      }
    }
    view v;
    v.buffer = mixed && whole_record(items);
    v.lines.push_back(g.statement_lines[n]);
    v.records = records_after(g.statement_indexes[n], g.accesses);
    std::size_t offset = 0;
    for (const auto& [f, size] : items) {
      if (!f.dummy && size > 0) {
        for (item& i : type_field(f.array.empty() ? f.variable : f.array, f.name, offset, size,
                                  v.buffer, g.statement_lines[n], g.notes)) {
          v.items.push_back(std::move(i));
        }
        // The whole field is claimed even where type_field explained only part of it. Dummies
        // claim nothing, so other views can fill their bytes.
        v.claimed.emplace_back(offset, offset + size);
      }
      offset += size;
    }
    // With the whole record claimed, a buffer borrows nothing, while its own items can still go to
    // the other views.
    if (v.buffer) v.claimed = {{0, length}};
    views.push_back(std::move(v));
  }
  for (view& v : g.record_views) views.push_back(v);

  // Each view, completed by what the others say of the bytes it leaves open; buffers last.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (!views[i].buffer) order.push_back(i);
  }
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (views[i].buffer) order.push_back(i);
  }
  std::vector<view> combined;
  for (std::size_t i = 0; i < views.size(); ++i) {
    // Works on a copy and borrows from the views as first built, so the result does not depend on
    // which views were completed before.
    view c = views[i];
    byte_ranges claimed, taken;
    for (const auto& [b, e] : c.claimed) claimed.add(b, e);
    for (const item& e : c.items) taken.add(e.offset, e.offset + e.size);
    for (std::size_t j : order) {
      if (j == i) continue;
      for (const item& candidate : views[j].items) {
        const std::size_t end = candidate.offset + candidate.size;
        // A candidate is taken whole or not at all. In a view that claims [0, 20), an item at [16,
        // 24) is refused and one at [20, 24) is added, after which taken keeps later candidates
        // off those bytes.
        if (claimed.overlaps(candidate.offset, end) || taken.overlaps(candidate.offset, end)) {
          continue;
        }
        c.items.push_back(candidate);
        taken.add(candidate.offset, end);
        for (int l : views[j].lines) c.lines.push_back(l);
      }
    }
    std::sort(c.items.begin(), c.items.end());
    std::sort(c.lines.begin(), c.lines.end());
    c.lines.erase(std::unique(c.lines.begin(), c.lines.end()), c.lines.end());
    combined.push_back(std::move(c));
  }
  // Views the same as, or contained in, another are not printed.
  std::vector<std::set<std::tuple<std::size_t, std::size_t, std::string>>> items_of;
  for (const view& v : combined) {
    items_of.emplace_back();
    // The names are left out, so two views that differ only in what they call their fields count
    // as equal.
    for (const item& i : v.items) items_of.back().emplace(i.offset, i.size, i.type);
  }
  auto contains = [&](std::size_t big, std::size_t small) {
    return std::all_of(items_of[small].begin(), items_of[small].end(),
                       [&](const auto& s) { return items_of[big].count(s) > 0; });
  };
  std::vector<bool> dropped(combined.size(), false);
  for (std::size_t i = 0; i < combined.size(); ++i) {
    // An empty view has to go here, because the loop below reads the last item of each one that
    // stays.
    if (combined[i].items.empty()) dropped[i] = true;
    for (std::size_t j = 0; j < combined.size() && !dropped[i]; ++j) {
      if (j == i || dropped[j] || !contains(j, i)) continue;
      // Of two equal views, the first stays.
      if (!contains(i, j) || j < i) dropped[i] = true;
    }
  }
  bool any = false;
  for (std::size_t i = 0; i < combined.size(); ++i) {
    if (dropped[i]) continue;
    // The items are sorted and do not overlap, so the last one ends furthest.
    const std::size_t end = combined[i].items.back().offset + combined[i].items.back().size;
    if (g.length && end > *g.length) {
      g.notes.push_back("line " + std::to_string(combined[i].lines.front()) + ": the record " +
                        "variable has " + std::to_string(end) + " bytes, more than the " +
                        std::to_string(*g.length) + "-byte record; left out");
      continue;
    }
    any = true;
    out.views.push_back(render(g, combined[i]));
  }
  // A file that gave no view still keeps what could not be resolved about it, or says why.
  if (!any) out.notes.insert(out.notes.end(), g.notes.begin(), g.notes.end());
  // This note is for a group that has nothing at all to show. If there are notes, they already say
  // what went wrong.
  if (!any && g.notes.empty() && g.statements.empty() && g.record_views.empty()) {
    out.notes.push_back("line " + std::to_string(g.lines.front()) + ": " + g.file +
                        " is opened for random access, but no FIELD, nor GET or PUT of a "
                        "variable, says what its records hold: no view");
  }
}

}  // namespace msbin::basic::detail
