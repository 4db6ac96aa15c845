/*
 * Sorts a program's record views into a plan for one data file. Both plan_views overloads run
 * plan_of, which keeps the views that name the file, picks one as the data view and places the
 * others around it as header or unused views. A null data pointer means that no bytes were given,
 * so no view is judged and the first candidate wins. The run of header records fixes where the
 * data view starts, so the header views are settled before the data view's entry is built.
 * describe_use then words one entry of a finished plan.
 */
#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/guess.hpp"
#include "msbin/layout.hpp"
#include "msbin/migrate.hpp"

namespace msbin {

namespace {

// Folds ASCII letters only and ignores the locale; bytes above 127 stay as they are, so two names
// differing in an accented letter's case do not match.
std::string dos_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The record number a "records" entry fixes ("1", "12"), or nothing for one chosen at run time.
std::optional<std::uint64_t> fixed_record(const std::string& entry) {
  std::uint64_t n = 0;
  const char* end = entry.data() + entry.size();
  const auto [at, error] = std::from_chars(entry.data(), end, n);
  // The whole entry must be a number: "from 2" fails at its first character, "1x" stops before the
  // end, and a number too large for 64 bits is an error. 0 is refused because records count from
  // 1.
  if (error != std::errc() || at != end || n == 0) return std::nullopt;
  return n;
}

// The fixed records of a view whose every entry is fixed; empty when any is chosen at run time.
std::set<std::uint64_t> fixed_records(const basic::record_view& view) {
  std::set<std::uint64_t> numbers;
  for (const std::string& entry : view.records) {
    const std::optional<std::uint64_t> n = fixed_record(entry);
    // One entry chosen at run time empties the whole set, so "1" with "next" gives the same result
    // as no entries at all. Callers read an empty set as a view that runs free.
    if (!n) return {};
    numbers.insert(*n);
  }
  return numbers;
}

std::string lines_text(const std::vector<int>& lines) {
  std::string out;
  for (const int line : lines) out += (out.empty() ? "" : ", ") + std::to_string(line);
  return out;
}

// Why view's layout does not fit data, as guess --program says it; empty when it fits.
std::string misfit_of(const basic::record_view& view, std::span<const unsigned char> data) {
  // An exception, such as one for a layout that does not parse, becomes the misfit text, so one
  // bad view counts as not fitting and the others are still judged.
  try {
    const guess::layout_fit fit = guess::check_layout(data, parse_layout(view.layout));
    return fit.fits ? "" : fit.summary;
  } catch (const std::exception& e) {
    return e.what();
  }
}

view_plan plan_of(const basic::program_layouts& layouts, std::string_view file_name,
                  const std::span<const unsigned char>* data) {
  std::vector<const basic::record_view*> views;
  for (const basic::record_view& v : layouts.views) {
    // The later dereferences of record_length rely on this filter. The pointers lead into
    // layouts.views, which must stay unchanged during the call.
    if (v.record_length && !v.layout.empty() && view_names_file(v, file_name)) views.push_back(&v);
  }
  view_plan plan;
  if (views.empty()) return plan;
  // The bytes' verdict on each view that could be the data view; "" for one that fits.
  std::vector<std::string> misfits(views.size());
  const auto runs_free = [](const basic::record_view* v) { return fixed_records(*v).empty(); };
  // When no view runs free, every view is a candidate for the data view.
  const bool any_data = std::any_of(views.begin(), views.end(), runs_free);
  if (data) {
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (any_data && !runs_free(views[i])) continue;
      // Judged on its own records: those after records 1 to K that views of its record
      // length read at fixed numbers, its header records.
      const std::size_t length = *views[i]->record_length;
      std::set<std::uint64_t> fixed;
      for (const basic::record_view* v : views) {
        if (v == views[i] || *v->record_length != length) continue;
        const std::set<std::uint64_t> own = fixed_records(*v);
        fixed.insert(own.begin(), own.end());
      }
      // Counts the unbroken run from record 1: fixed records 1, 2 and 4 give 2, so with records of
      // 128 bytes the check starts at byte 256.
      std::uint64_t headers = 0;
      while (fixed.count(headers + 1) != 0) ++headers;
      // Held to the file's size, because subspan needs an offset within the span; a file shorter
      // than its headers is judged on no bytes.
      const std::size_t skip =
          static_cast<std::size_t>(std::min<std::uint64_t>(headers * length, data->size()));
      misfits[i] = misfit_of(*views[i], data->subspan(skip));
    }
  }
  // The first candidate that fits the bytes, or the first candidate when none does.
  const auto candidate = [&](std::size_t i) { return !any_data || runs_free(views[i]); };
  // Ends within the vector: either some view runs free or all are candidates.
  std::size_t first = 0;
  while (!candidate(first)) ++first;
  std::size_t chosen = first;
  while (chosen < views.size() && !(candidate(chosen) && misfits[chosen].empty())) ++chosen;
  if (chosen == views.size()) chosen = first;
  const basic::record_view& data_view = *views[chosen];
  plan.data_fits = misfits[chosen].empty();
  plan.misfit = misfits[chosen];
  const std::size_t length = *data_view.record_length;

  std::vector<view_use> headers;
  std::vector<view_use> unused;
  std::set<std::uint64_t> claimed;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const basic::record_view* v = views[i];
    // Compared by address, so a second view with equal contents still gets its own entry.
    if (v == &data_view) continue;
    view_use use{*v, view_role::unused, 1, std::nullopt, "", ""};
    const std::set<std::uint64_t> fixed = fixed_records(*v);
    // Length is tested first, since equal record numbers mean the same bytes only when the lengths
    // agree.
    if (*v->record_length != length) {
      use.reason = "records of " + std::to_string(*v->record_length) + " bytes, not the " +
                   std::to_string(length) + " of the data view";
    } else if (!any_data || fixed.empty()) {
      use.reason = "lies over the records of the data view";
    } else if (std::any_of(fixed.begin(), fixed.end(),
                           [&](std::uint64_t n) { return claimed.count(n) != 0; })) {
      use.reason = "lies over the records of another header view";
    } else {
      // Views claim records in the program's order, so of two that share a record the earlier
      // keeps it. The set is sorted, so its ends are the lowest and highest record.
      claimed.insert(fixed.begin(), fixed.end());
      use.role = view_role::own_records;
      use.first_record = *fixed.begin();
      use.last_record = *fixed.rbegin();
      headers.push_back(std::move(use));
      continue;
    }
    if (!misfits[i].empty()) use.reason += "; does not fit these bytes: " + misfits[i];
    unused.push_back(std::move(use));
  }
  // Header records are records 1 to K, each view's a run of its own; anything else is a data
  // view laid over the others, and reading every record with it loses nothing.
  std::sort(headers.begin(), headers.end(),
            [](const view_use& a, const view_use& b) { return a.first_record < b.first_record; });
  // next is the record the following header view must start at. Views of {1} and {2, 3} move it
  // from 1 to 2 to 4, and the data view starts at 4. {1} and {3} fail because 3 is not 2; {1, 3}
  // fails because it spans three records but holds two.
  std::uint64_t next = 1;
  bool runs = true;
  for (const view_use& h : headers) {
    const std::uint64_t count = fixed_records(h.view).size();
    runs = runs && h.first_record == next && *h.last_record - h.first_record + 1 == count;
    next = *h.last_record + 1;
  }
  if (!runs) {
    // One gap gives up all the header views together, and next goes back to 1 so that the data
    // view covers every record.
    for (view_use& h : headers) {
      h.role = view_role::unused;
      h.first_record = 1;
      h.last_record.reset();
      h.reason = "its records are not the first records of the file, one run each";
      unused.push_back(std::move(h));
    }
    headers.clear();
    next = 1;
  }
  for (std::size_t i = 0; i < headers.size(); ++i) {
    headers[i].output_suffix =
        headers.size() == 1 ? "header" : "record-" + std::to_string(headers[i].first_record);
    headers[i].reason = "header records the program reads at fixed numbers";
  }
  view_use main{data_view, view_role::data, next, std::nullopt, "", ""};
  main.reason = any_data ? "the first view of records the program chooses as it runs"
                         : "no view reads records chosen as the program runs; the first view";
  // chosen differs from first only when the bytes ruled out the first candidate.
  if (chosen != first) main.reason += " that fits these bytes";
  // The data view must go in first, as view_plan::data() returns the front entry.
  plan.uses.push_back(std::move(main));
  for (view_use& h : headers) plan.uses.push_back(std::move(h));
  for (view_use& u : unused) plan.uses.push_back(std::move(u));
  return plan;
}

}  // namespace

bool view_names_file(const basic::record_view& view, std::string_view file_name) {
  // The colon counts as a separator too, so "C:GRADES.DAT" is compared as "GRADES.DAT".
  const std::size_t slash = file_name.find_last_of("/\\:");
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  const std::string wanted = dos_upper(file_name);
  return std::any_of(view.names.begin(), view.names.end(), [&](const basic::record_view::name& n) {
    return dos_upper(n.file) == wanted;
  });
}

view_plan plan_views(const basic::program_layouts& layouts, std::string_view file_name) {
  return plan_of(layouts, file_name, nullptr);
}

view_plan plan_views(const basic::program_layouts& layouts, std::string_view file_name,
                     std::span<const unsigned char> data) {
  // An empty span still counts as bytes given, unlike the null pointer of the other overload.
  return plan_of(layouts, file_name, &data);
}

std::string describe_use(const view_use& use, const std::string& output) {
  std::string records;
  // The role is tested first because an unused view also has no last record and would otherwise
  // read as "every record".
  if (use.role == view_role::unused) {
    records = "not used";
  } else if (!use.last_record) {
    records = use.first_record == 1 ? "every record"
                                    : "records " + std::to_string(use.first_record) + " on";
  } else if (*use.last_record == use.first_record) {
    records = "record " + std::to_string(use.first_record);
  } else {
    records =
        "records " + std::to_string(use.first_record) + "-" + std::to_string(*use.last_record);
  }
  std::string line = records + ": " + use.view.layout + " (lines " + lines_text(use.view.lines) +
                     "): " + use.reason;
  if (!output.empty()) line += "; to " + output;
  return line;
}

}  // namespace msbin
