/*
 * Gathers the random-access sessions into groups keyed by file name and record length, and gives
 * each FIELD the byte sizes it has there. A FIELD in a loop over its counter is laid out pass by
 * pass; the others are evaluated together with the record length, once for each set of values
 * their variables can take. The groups are filled from all the sessions before the first is
 * finished, because the views of one group complete one another.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layout_builder.hpp"

namespace msbin::basic::detail {

program_layouts builder::run() {
  std::vector<group> groups;
  // The length in the key is -1 where it could not be worked out. A known length is at least 1, so
  // the two never meet, and a file with an unknown length gets a group of its own.
  std::map<std::pair<std::string, long long>, std::size_t> index;
  // The reference points into groups and holds only until the next group is added, so it must not
  // be kept from one result to the next.
  auto group_for = [&](const session& s, std::optional<std::size_t> length) -> group& {
    const auto key = std::make_pair(s.file_key, length ? static_cast<long long>(*length) : -1LL);
    const auto found = index.find(key);
    if (found != index.end()) return groups[found->second];
    index.emplace(key, groups.size());
    groups.push_back({s.file, {}, length, {}, {}, {}, {}, {}, {}, {}});
    return groups.back();
  };
  for (const session& s : r_.sessions) {
    if (!s.random) continue;
    const statement& open = p_.statements[s.statement];
    // Every length and size of this file, evaluated together.
    std::vector<span> expressions;
    if (s.length) expressions.push_back(*s.length);
    std::vector<std::vector<field_item>> fields;
    std::vector<std::size_t> field_statements;
    std::vector<std::pair<std::size_t, std::vector<std::pair<field_item, std::size_t>>>> passes;
    std::vector<std::string> pass_notes;
    for (std::size_t f : s.fields) {
      // An unrolled FIELD has its sizes already and adds nothing to expressions; the reading of
      // the results below counts on that.
      if (auto unrolled = unroll(f, pass_notes)) {
        passes.emplace_back(f, std::move(*unrolled));
        continue;
      }
      field_statements.push_back(f);
      fields.push_back(r_.field_items(f));
      for (const field_item& i : fields.back()) expressions.push_back(i.size);
    }
    // Each result holds one value per expression, in the order pushed: the length if there is one,
    // then the sizes of each FIELD. Evaluating them together keeps a variable shared by the length
    // and a size at one value. With N either 64 or 128 in LEN=N and FIELD 1,N AS A$, the sizes 64
    // and 128 go with their own lengths.
    const evaluator::outcome values = ev_.evaluate(expressions);
    std::string open_note;
    if (values.too_many) {
      open_note = "line " + std::to_string(open.line) +
                  ": the variables of this OPEN and its FIELDs have too many values to follow";
    }
    for (const auto& result : values.results) {
      std::size_t at = 0;
      // An OPEN that gives no length has records of 128 bytes, the default of BASIC.
      std::optional<std::size_t> length = 128;
      std::string length_note;
      if (s.length) {
        const std::optional<double> v = result[at++];
        if (v && !whole_in(*v, 1, max_record_length)) continue;  // no such OPEN can run
        length = v ? std::optional<std::size_t>(static_cast<std::size_t>(*v)) : std::nullopt;
        const std::string text = source_text(open, s.length->begin, s.length->end);
        if (!v) {
          length_note = "line " + std::to_string(open.line) + ": the record length " + text +
                        " could not be worked out";
        } else if (text != number_text(*v) && values.results.size() > 1) {
          length_note = "line " + std::to_string(open.line) + ": " + text + " is " +
                        number_text(*v) + " here, one of the values it takes";
        }
      }
      // Two OPENs with the same file key and length share this group, so the FIELDs of one can
      // describe bytes that the other leaves open.
      group& g = group_for(s, length);
      for (file_name& n : file_names(p_, s.name_expression)) {
        if (std::find(g.names.begin(), g.names.end(), n) == g.names.end()) g.names.push_back(n);
      }
      g.lines.push_back(open.line);
      if (!length_note.empty()) g.notes.push_back(length_note);
      if (!open_note.empty()) g.notes.push_back(open_note);
      g.notes.insert(g.notes.end(), pass_notes.begin(), pass_notes.end());
      // The passes do not depend on the result, so they are added again for each one. The three
      // vectors grow together: entry n of each is about the same FIELD.
      for (const auto& [f, sized] : passes) {
        g.statements.push_back(sized);
        g.statement_lines.push_back(p_.statements[f].line);
        g.statement_indexes.push_back(f);
      }
      for (std::size_t n = 0; n < fields.size(); ++n) {
        const statement& f = p_.statements[field_statements[n]];
        std::vector<std::pair<field_item, std::size_t>> sized;
        bool resolved = true;
        // Elements are looked for before any size is read, as one of them spoils the whole FIELD.
        // Only the first is noted.
        for (const field_item& i : fields[n]) {
          if (i.variable.empty() && resolved) {
            // The size ends at the word AS, so splitting from there gives the end of this item,
            // and the text after AS is the variable.
            const std::size_t as_end =
                split_commas(f.tokens, i.size.end, f.tokens.size())[0].second;
            g.notes.push_back("line " + std::to_string(f.line) + ": FIELD " +
                              source_text(f, i.size.begin, i.size.end) + " AS " +
                              source_text(f, i.size.end + 1, as_end) +
                              ": the variable is an array element, as a loop builds the "
                              "FIELD; could not be resolved");
            resolved = false;
          }
        }
        for (const field_item& i : fields[n]) {
          // The value is taken even when the FIELD is already given up. Without that step the next
          // FIELD would read the sizes of this one.
          const std::optional<double> v = result[at++];
          if (!resolved) continue;
          if (!v || !whole_in(*v, 0, max_record_length)) {
            g.notes.push_back("line " + std::to_string(f.line) + ": FIELD size " +
                              source_text(f, i.size.begin, i.size.end) +
                              " could not be worked out; this FIELD is left out");
            resolved = false;
          } else {
            sized.emplace_back(i, static_cast<std::size_t>(*v));
          }
        }
        if (!resolved) continue;
        std::size_t total = 0;
        for (const auto& [i, size] : sized) total += size;
        // A FIELD may be shorter than the record, and finish leaves the rest to other views. With
        // an unknown length there is nothing to compare with.
        if (length && total > *length) {
          g.notes.push_back("line " + std::to_string(f.line) + ": FIELD of " +
                            std::to_string(total) + " bytes is longer than the " +
                            std::to_string(*length) + "-byte record; left out");
          continue;
        }
        g.statements.push_back(std::move(sized));
        g.statement_lines.push_back(f.line);
        g.statement_indexes.push_back(field_statements[n]);
      }
      for (const auto& [get, variable] : s.records) add_record_view(g, get, variable);
      g.accesses.insert(g.accesses.end(), s.accesses.begin(), s.accesses.end());
    }
  }

  program_layouts out;
  out.notes = p_.notes;
  out.notes.insert(out.notes.end(), r_.notes.begin(), r_.notes.end());
  for (group& g : groups) finish(g, out);
  return out;
}

// Lays out each pass with the counter set to its value, then merges the passes by offset into one
// list. The first loop that contains the FIELD and whose counter it uses decides the outcome; an
// empty result sends the FIELD back to run, which evaluates it like the others.
std::optional<std::vector<std::pair<field_item, std::size_t>>> builder::unroll(
    std::size_t f, std::vector<std::string>& notes) const {
  const statement& s = p_.statements[f];
  const std::vector<field_item> items = r_.field_items(f);
  for (const auto& entry : p_.loops) {
    // Named, not bound: clang 14 lets no lambda capture a structured binding.
    const std::string& key = entry.first;
    // The loop the FIELD is in: another FOR of the same counter elsewhere says nothing of it.
    const loop* in = containing_loop(p_, key, f, max_loop_reach);
    if (!in) continue;
    const loop& l = *in;
    const bool uses = std::any_of(s.tokens.begin(), s.tokens.end(), [&](const token& t) {
      return t.kind == token_kind::name && p_.key(t) == key;
    });
    if (!uses) continue;
    const std::optional<double> from = ev_.single(l.from);
    const std::optional<double> to = ev_.single(l.to);
    const std::optional<double> step =
        l.step.begin < l.step.end ? ev_.single(l.step) : std::optional<double>(1);
    if (!from || !to || !step || *step == 0) return std::nullopt;
    // 0 TO 15 gives 16 passes, and 0 TO 10 STEP 4 gives floor(2.5) + 1 = 3, for 0, 4 and 8. A loop
    // such as 5 TO 1 comes out below 1 and is refused. Written as a negation, the test also
    // refuses a count that is not a number.
    const double count = std::floor((*to - *from) / *step) + 1;
    if (!(count >= 1 && count <= static_cast<double>(max_passes))) return std::nullopt;
    // Each pass: the absolute place of every item.
    struct placed {
      std::size_t offset, size;
      field_item item;
      bool varies;  // its width changes from pass to pass
    };
    std::vector<std::vector<placed>> all;
    for (double n = 0; n < count; ++n) {
      // Worked out from the pass number rather than summed, so that a fractional step gathers no
      // rounding error.
      const double v = *from + n * *step;
      std::vector<placed> pass;
      std::size_t at = 0;
      for (const field_item& i : items) {
        const std::optional<double> w = ev_.single_with(i.size, key, v);
        if (!w || !whole_in(*w, 0, max_record_length)) return std::nullopt;
        // An element is a variable of its own, in each pass.
        field_item named = i;
        // The variable must differ in each pass, or finish would take the elements for one
        // variable named several times and keep only the last. The array key stays as it was, and
        // through it type_field finds the uses.
        if (i.variable.empty()) {
          named.variable = i.name + "(" + number_text(v) + ")";
          // Appended piece by piece, as GCC 12 warns falsely on "_" + std::string at -O3
          // (-Wrestrict, GCC bug 105651).
          named.name += '_';
          named.name += number_text(v);
        }
        pass.push_back({at, static_cast<std::size_t>(*w), named, false});
        at += static_cast<std::size_t>(*w);
      }
      all.push_back(std::move(pass));
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
      // The mark is kept on the first pass alone, which is where the loop below looks for it.
      for (const auto& pass : all) all[0][k].varies |= pass[k].size != all[0][k].size;
    }
    // The items that stay, every pass's, by place; dummies (plain, varying) left out.
    std::vector<placed> kept;
    for (const auto& pass : all) {
      for (std::size_t k = 0; k < pass.size(); ++k) {
        if (all[0][k].varies && !items[k].variable.empty()) continue;
        if (pass[k].size > 0) kept.push_back(pass[k]);
      }
    }
    if (kept.empty()) return std::nullopt;
    std::sort(kept.begin(), kept.end(),
              [](const placed& a, const placed& b) { return a.offset < b.offset; });
    bool overlap = false;
    for (std::size_t k = 1; k < kept.size(); ++k) {
      // Comparing neighbours is enough: the items are sorted by offset and none is empty, so if
      // two of them overlap, some neighbours do too.
      overlap |= kept[k].offset < kept[k - 1].offset + kept[k - 1].size;
    }
    std::vector<std::pair<field_item, std::size_t>> out;
    if (overlap) {
      notes.push_back("line " + std::to_string(s.line) +
                      ": the FIELD puts one element of each array at the same place in each "
                      "pass of its loop; the view has the first pass's");
      for (std::size_t k = 0; k < all[0].size(); ++k) {
        field_item i = all[0][k].item;
        i.name = items[k].name;  // the array's name: the element changes with the pass
        out.emplace_back(i, all[0][k].size);
      }
      return out;
    }
    std::size_t at = 0;
    for (const placed& p : kept) {
      if (p.offset > at) {
        // The skipped bytes borrow the next item with the dummy mark, so finish moves past them
        // without claiming them.
        field_item gap = p.item;
        gap.dummy = true;
        out.emplace_back(gap, p.offset - at);
      }
      out.emplace_back(p.item, p.size);
      at = p.offset + p.size;
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace msbin::basic::detail
