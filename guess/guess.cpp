// Proposals: the record lengths that the periods of the bytes (or, for few records, the size)
// suggest, each read into records, a header found, fields classified and a verdict given.
#include "msbin/guess.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "internal.hpp"

namespace msbin::guess {

using namespace detail;

namespace {

// The bytes whose periodicity is measured: enough for 32 records of the longest length tried.
constexpr std::size_t period_window = std::size_t{1} << 16;

// Significance of a period: its adjusted eta squared over the spread that shuffled bytes show at
// that length. Of two thousand lengths tried on bytes without period, the largest lands near 3
// or 4 (the maximum of so many normal deviates), so 6 is beyond chance. A strong guess needs
// twice that, a quarter of the variation explained, eight records, and every field with its
// own evidence.
constexpr double weak_significance = 6;
constexpr double strong_significance = 12;
constexpr double strong_score = 0.25;
constexpr std::size_t strong_records = 8;
// A divisor of the best length that explains nearly as much is the record, the best one a run
// of such records.
constexpr double divisor_share = 0.9;
constexpr double alternative_share = 0.5;
// A multiple of the record length that explains this much more of the variation may be the
// record.
constexpr double better_share = 0.15;
// Records are taken to end at the end of the data, after a header of another size, only when
// that explains their fields this much better than records from the start do.
constexpr double better_alignment = 1.1;
// Files this small may hold too few records for their period to stand out: record lengths that
// divide them are tried on the evidence of the fields alone.
constexpr std::size_t small_file = 4096;
constexpr std::size_t fewest_small_records = 3;
constexpr std::size_t small_text_record = 16;
// A first record counted as a header holds an MKI$ count and something more. Its count settles
// that it is a header when the records hold other integers there, or integers so spread that
// one of them is such a count by chance less than once in 256 (counts of n or n + 1 records).
constexpr std::size_t counted_header_size = 8;
constexpr int counted_header_spread = 512;
// Runs of records never written that tell records of a multiple of the length.
constexpr std::size_t fewest_unwritten_runs = 4;

// The records of data read from lead on: which are written, whether the first is a header,
// and the fields with the weight of evidence for them.
struct reading {
  std::size_t lead = 0;
  bool header = false;
  // The header was known by its count alone: bytes 1-2 of the first record hold the number of
  // records after it (or with it). counted_doubt: the other records hold integers there that
  // make such a count a fair chance, so the first may be a record.
  std::size_t count = 0;
  bool counted = false;
  bool counted_doubt = false;
  record_set set;
  std::vector<unsigned char> usual;
  std::vector<judged_field> fields;
  double weight = 0;
  bool known() const {
    return std::all_of(fields.begin(), fields.end(),
                       [](const judged_field& f) { return f.evident; });
  }
};

std::size_t typed_fields(const std::vector<judged_field>& fields) {
  return static_cast<std::size_t>(std::count_if(fields.begin(), fields.end(), [](const auto& f) {
    return f.type != field_type::skip && f.type != field_type::hex;
  }));
}

reading read_records(std::span<const unsigned char> data, std::size_t length, std::size_t lead) {
  reading r;
  r.lead = lead;
  r.set = written_records(data.subspan(lead), length);
  // A first record that breaks far more of the fields the others make than they do is a
  // header: a title, a count, the next free record.
  if (r.set.used.size() > fewest_small_records && r.set.used[0] == 0) {
    record_set others = r.set;
    others.used.erase(others.used.begin());
    double weight = 0;
    std::vector<judged_field> fields = classify(others, weight);
    const std::size_t typed = typed_fields(fields);
    const std::size_t sample = std::min<std::size_t>(others.used.size(), 64);
    std::size_t broken = 0;
    for (std::size_t k = 0; k < sample; ++k) broken += misfits(others.at(k), fields);
    const double usual = static_cast<double>(broken) / static_cast<double>(sample);
    const double first = static_cast<double>(misfits(r.set.at(0), fields) +
                                             outlying_numbers(others, r.set.at(0), fields));
    // Or one with a byte that is no text (an MKI$ count, say) in a string whose bytes are text
    // in every other record.
    std::size_t broken_text = 0;
    if (others.used.size() >= fewest_small_records + 2) {
      for (const judged_field& f : fields) {
        if (f.type != field_type::str) continue;
        for (std::size_t j = f.offset; j < f.offset + f.size; ++j) {
          if (code_page_text(r.set.at(0)[j])) continue;
          bool unanimous = true;
          for (std::size_t k = 0; k < others.used.size() && unanimous; ++k) {
            unanimous = code_page_text(others.at(k)[j]);
          }
          broken_text += unanimous;
        }
      }
    }
    r.header = typed > 0 && ((first >= 1 && 3 * first >= static_cast<double>(typed) &&
                              10 * usual <= static_cast<double>(typed)) ||
                             broken_text > 0);
    if (r.header) {
      r.set = std::move(others);
      r.fields = std::move(fields);
      r.weight = weight;
    }
  }
  // Or one whose first two bytes count the records after it (or all of them), as a header's
  // MKI$ count does; the records' own bytes there say how likely that is by chance.
  if (!r.header && r.set.used.size() > fewest_small_records && r.set.used[0] == 0 &&
      length >= counted_header_size) {
    const std::size_t after = (data.size() - lead) / length - 1;
    const unsigned char* first = r.set.at(0);
    const std::size_t value = first[0] | std::size_t{first[1]} << 8;
    if (value > 0 && (value == after || value == after + 1)) {
      int lowest = 65536;
      int highest = -1;
      bool held = false;
      for (std::size_t k = 1; k < r.set.used.size(); ++k) {
        const unsigned char* b = r.set.at(k);
        const int v = b[0] | b[1] << 8;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        held = held || v == static_cast<int>(value);
      }
      const int v = static_cast<int>(value);
      r.header = r.counted = true;
      r.count = value;
      r.counted_doubt = held || std::max(highest, v) - std::min(lowest, v) < counted_header_spread;
      r.set.used.erase(r.set.used.begin());
    }
  }
  if (!r.header || r.counted) r.fields = classify(r.set, r.weight);
  r.usual = usual_classes(r.set);
  return r;
}

// The shortest length that divides the record and that the fields repeat with (each field
// with one of the same type that length further on), or 0.
std::size_t repeated_every(const std::vector<judged_field>& fields, std::size_t length) {
  for (std::size_t d = 1; 2 * d <= length; ++d) {
    if (length % d != 0) continue;
    const bool repeats = std::all_of(fields.begin(), fields.end(), [&](const judged_field& f) {
      if (f.offset + d >= length) return true;
      return std::any_of(fields.begin(), fields.end(), [&](const judged_field& g) {
        return g.offset == f.offset + d && g.type == f.type &&
               (g.size == f.size || f.type == field_type::str);
      });
    });
    if (repeats) return d;
  }
  return 0;
}

// A multiple of the length, within those measured, whose bytes repeat clearly better: records
// of two kinds in turn, or two fields alike that read the same at half the length. 0 if none.
std::size_t better_multiple(const std::vector<period>& all, const period& p) {
  for (std::size_t m = 2 * p.length; m - 2 < all.size() && m <= 4 * p.length; m += p.length) {
    const period& q = all[m - 2];
    if (q.significance >= strong_significance && q.score > p.score + better_share) return m;
  }
  return 0;
}

// A number of records, 2 to 4, that the records never written come in: every run of them
// starts at a multiple of it from the first record (after a header record: first is 1) and is
// as long as a multiple of it, over four runs or more; or 0. Records of that many times the
// length leave them so; records of the length itself do by chance once in hundreds of files.
std::size_t unwritten_in_runs_of(const record_set& set, std::size_t first) {
  if (set.used.empty() || set.unwritten == 0) return 0;
  const std::size_t records = set.used.back() + 1;
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // start from first, length
  std::size_t next = first;
  for (const std::size_t r : set.used) {
    if (r > next) runs.emplace_back(next - first, r - next);
    next = r + 1;
  }
  if (set.used.size() < field_records && records < set.data.size() / set.size) {
    runs.emplace_back(records - first, set.data.size() / set.size - records);
  }
  runs.erase(
      std::remove_if(runs.begin(), runs.end(), [](const auto& run) { return run.second == 0; }),
      runs.end());
  if (runs.size() < fewest_unwritten_runs) return 0;
  for (std::size_t k = 2; k <= 4; ++k) {
    if (std::all_of(runs.begin(), runs.end(),
                    [&](const auto& run) { return run.first % k == 0 && run.second % k == 0; })) {
      return k;
    }
  }
  return 0;
}

candidate propose(std::span<const unsigned char> data, const period& p,
                  const std::vector<period>& all) {
  // The records start at the beginning, or end at the end after a header of some other size;
  // whichever lines the fields up better.
  reading r = read_records(data, p.length, 0);
  if (const std::size_t lead = data.size() % p.length; lead != 0) {
    reading aligned = read_records(data, p.length, lead);
    const bool better = aligned.known() == r.known() ? aligned.weight > r.weight * better_alignment
                                                     : aligned.known();
    if (better) r = std::move(aligned);
  }
  const std::vector<judged_field>& fields = r.fields;
  const record_set& set = r.set;

  candidate c;
  c.record_size = p.length;
  c.score = p.score;
  c.header = r.lead + (r.header ? p.length : 0);
  c.records = (data.size() - r.lead) / p.length - (r.header ? 1 : 0);
  c.trailing = (data.size() - r.lead) % p.length;
  c.layout = layout_text(fields);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const judged_field& f = fields[i];
    std::string type(type_name(f.type));
    if (f.type == field_type::str || f.type == field_type::skip || f.type == field_type::hex) {
      type += std::to_string(f.size);
    }
    c.fields.push_back(
        {'f' + std::to_string(i + 1), type, f.offset, f.size, f.evident, f.evidence});
  }
  if (r.header) {
    c.header_holds = header_contents(data.first(c.header));
    if (r.counted) {
      c.header_holds = "the count " + std::to_string(r.count) + " and " + c.header_holds;
    }
  }

  const std::string tail = trailing_kind(data.subspan(data.size() - c.trailing), set, r.usual);
  std::string size_text = std::to_string(c.records) + (c.records == 1 ? " record" : " records");
  if (r.header) {
    size_text += " after a header record";
    if (r.lead > 0) size_text += " and " + std::to_string(r.lead) + " bytes before it";
    size_text += " (" + c.header_holds + ")";
  } else if (c.header > 0) {
    size_text += " after a header of " + std::to_string(c.header) + " bytes";
  }
  if (set.unwritten > 0) size_text += " (" + std::to_string(set.unwritten) + " never written)";
  size_text += ", " + (tail.empty()      ? std::to_string(c.trailing) + " bytes left over"
                       : c.trailing == 0 ? tail
                                         : "then " + tail);
  c.reason = "record length " + std::to_string(p.length) + ": " + size_text;

  // Every field must have its own evidence, and the bytes that vary must be in typed fields
  // that cover most of the record: periodic bytes the same in every record (noise repeated)
  // say nothing of fields.
  std::size_t varying_typed = 0;
  bool all_evident = true;
  for (const judged_field& f : fields) {
    all_evident = all_evident && f.evident;
    const bool typed = f.type != field_type::skip && f.type != field_type::hex;
    if (typed && f.varies) varying_typed += f.size;
  }
  const bool fields_known = all_evident && 2 * varying_typed > p.length;
  // Text alone does not fix the record length: lines of 40 characters are lines of 80 too.
  // Nor do fields that repeat within the record: they are the fields of a shorter one.
  const bool text_only = std::all_of(fields.begin(), fields.end(), [](const judged_field& f) {
    return f.type != field_type::i2 && f.type != field_type::mbf4 && f.type != field_type::mbf8;
  });
  const std::size_t repeat = repeated_every(fields, p.length);
  // Fields that repeat are those of the shorter record: that is the proposal.
  if (repeat >= 2 && repeat - 2 < all.size() && all[repeat - 2].significance >= weak_significance) {
    return propose(data, all[repeat - 2], all);
  }
  const std::size_t multiple = better_multiple(all, p);
  // A record of one number may as well be two or more of them.
  const bool lone_number = fields.size() == 1 && !text_only;
  // Records never written that come in pairs are halves of records twice as long.
  const std::size_t runs_of = unwritten_in_runs_of(set, r.header ? 1 : 0);
  if (p.significance >= strong_significance && p.score >= strong_score &&
      set.used.size() >= strong_records && !tail.empty() && fields_known && !text_only &&
      repeat == 0 && multiple == 0 && !lone_number && !r.counted_doubt && runs_of == 0) {
    c.level = confidence::strong;
  } else if (p.significance >= weak_significance || fields_known) {
    c.level = confidence::weak;
  }
  if (c.level != confidence::strong) {
    std::string doubts;
    if (p.significance < strong_significance || p.score < strong_score) {
      doubts = "the record length stands out only faintly";
    } else if (set.used.size() < strong_records) {
      doubts = "too few records to be sure";
    } else if (tail.empty()) {
      doubts = "bytes are left over";
    } else if (text_only && all_evident) {
      doubts = "text alone does not fix the record length";
    } else if (repeat != 0 && all_evident) {
      doubts =
          "the fields repeat every " + std::to_string(repeat) + " bytes, which may be the record";
    } else if (multiple != 0 && all_evident) {
      doubts = "the bytes repeat better every " + std::to_string(multiple) + " bytes";
    } else if (lone_number && all_evident) {
      doubts = "a record of one number may hold several";
    } else if (runs_of != 0 && all_evident) {
      doubts = "the records never written come " + std::to_string(runs_of) +
               " at a time, as records of " + std::to_string(runs_of * p.length) +
               " bytes would leave them";
    } else if (r.counted_doubt && all_evident) {
      doubts = "the first record is taken as a header for its count of " + std::to_string(r.count) +
               " records, but the records hold such integers too";
    } else if (!all_evident) {
      doubts = "not every field has evidence of its type";
    } else {
      doubts = "the bytes that vary are mostly of no type";
    }
    c.reason += "; weak: " + doubts;
  }
  return c;
}

// Record lengths for a small file that its period alone cannot tell: those that divide the
// bytes (but for a 0x1A end byte), into at least a few written records whose every field has
// evidence, a number among them unless the records are long (rows of two or three bytes are
// all text in any text); the shortest first.
std::vector<period> size_lengths(std::span<const unsigned char> data,
                                 const std::vector<period>& all) {
  std::vector<period> found;
  if (data.size() > small_file) return found;
  std::size_t body = data.size();
  if (body > 0 && data[body - 1] == end_of_file) --body;
  for (std::size_t length = 2; 2 * length <= body; ++length) {
    if (body % length != 0) continue;
    const record_set set = written_records(data.first(body), length);
    if (set.used.size() < fewest_small_records) continue;
    double weight = 0;
    const std::vector<judged_field> fields = classify(set, weight);
    const bool known = std::all_of(fields.begin(), fields.end(), [](const judged_field& f) {
      return f.evident && f.type != field_type::hex;
    });
    const bool numbers = std::any_of(fields.begin(), fields.end(), [](const judged_field& f) {
      return f.type == field_type::i2 || f.type == field_type::mbf4 || f.type == field_type::mbf8;
    });
    if (!known || typed_fields(fields) == 0 || (!numbers && length < small_text_record)) continue;
    period p;
    p.length = length;
    if (length - 2 < all.size()) p = all[length - 2];
    found.push_back(p);
    if (found.size() >= 2) break;
  }
  return found;
}

}  // namespace

const char* confidence_name(confidence level) noexcept {
  switch (level) {
    case confidence::strong:
      return "strong";
    case confidence::weak:
      return "weak";
    case confidence::none:
      break;
  }
  return "none";
}

guess_result guess_layout(std::span<const unsigned char> data, const guess_options& options) {
  guess_result result;
  if (options.skip >= data.size()) {
    result.note = "no bytes after the " + std::to_string(options.skip) + " to skip";
    return result;
  }
  data = data.subspan(options.skip);
  if (std::optional<file_kind> known = known_kind(data)) {
    result.kind = std::move(known->name);
    result.note = std::move(known->description);
    return result;
  }
  const std::span<const unsigned char> window = data.first(std::min(data.size(), period_window));
  if (window.size() < 2 * fewest_records) {
    result.note = "too few bytes (" + std::to_string(data.size()) + ") to tell records apart";
    return result;
  }
  const std::vector<period> all = periods(window);

  // Lengths in order of score; each replaced by the smallest divisor that explains nearly as
  // much, since a run of k records repeats as well as one record does.
  std::vector<period> ranked;
  for (const period& p : all) {
    if (p.significance >= weak_significance) ranked.push_back(p);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const period& a, const period& b) { return a.score > b.score; });
  const std::size_t top = std::max<std::size_t>(options.top, 1);
  std::vector<period> chosen;
  for (const period& p : ranked) {
    period base = p;
    for (std::size_t d = 2; d < p.length; ++d) {
      const period& q = all[d - 2];
      if (p.length % d == 0 && q.significance >= weak_significance &&
          q.score >= divisor_share * p.score) {
        base = q;
        break;
      }
    }
    const bool seen = std::any_of(chosen.begin(), chosen.end(), [&](const period& q) {
      return q.length == base.length || base.length % q.length == 0;
    });
    if (!seen) chosen.push_back(base);
    if (chosen.size() >= top) break;
  }
  // Alternatives that explain less than half of what the best one does, or that rest on a few
  // long records (at lengths near a multiple of the best one, text columns drift into line
  // over a few records), are noise.
  std::vector<period> tried;
  for (const period& p : chosen) {
    if (tried.empty() || (p.score >= alternative_share * chosen.front().score &&
                          data.size() / p.length >= strong_records)) {
      tried.push_back(p);
    }
  }
  // Lengths that divide a small file, unless a period already gave fields that all have
  // evidence.
  std::vector<candidate> proposed;
  for (const period& p : tried) {
    candidate c = propose(data, p, all);
    const bool seen = std::any_of(proposed.begin(), proposed.end(), [&](const candidate& q) {
      return q.record_size == c.record_size && q.header == c.header;
    });
    if (c.level != confidence::none && !seen) proposed.push_back(std::move(c));
  }
  const bool found = std::any_of(proposed.begin(), proposed.end(), [](const candidate& c) {
    return std::all_of(c.fields.begin(), c.fields.end(),
                       [](const field_evidence& f) { return f.evident; });
  });
  for (const period& p : found ? std::vector<period>{} : size_lengths(data, all)) {
    const bool seen = std::any_of(tried.begin(), tried.end(),
                                  [&](const period& q) { return q.length == p.length; });
    if (seen) continue;
    candidate c = propose(data, p, all);
    const bool had = std::any_of(proposed.begin(), proposed.end(), [&](const candidate& q) {
      return q.record_size == c.record_size && q.header == c.header;
    });
    if (c.level != confidence::none && !had) proposed.push_back(std::move(c));
  }
  result.candidates = std::move(proposed);
  if (result.candidates.empty()) {
    const bool uniform =
        std::all_of(window.begin(), window.end(), [&](unsigned char b) { return b == window[0]; });
    result.note = uniform ? "every byte is the same" : "no record length stands out from chance";
    return result;
  }
  // Strong candidates first, then those whose every field has evidence.
  auto rank = [](const candidate& c) {
    const bool known = std::all_of(c.fields.begin(), c.fields.end(),
                                   [](const field_evidence& f) { return f.evident; });
    return 2 * static_cast<int>(c.level) + known;
  };
  std::stable_sort(result.candidates.begin(), result.candidates.end(),
                   [&](const candidate& a, const candidate& b) { return rank(a) > rank(b); });
  // Of two alike, a length that divides the other is the record, the other a run of them.
  auto& all_candidates = result.candidates;
  for (std::size_t i = 1; i < all_candidates.size(); ++i) {
    const candidate& front = all_candidates.front();
    const candidate& c = all_candidates[i];
    if (rank(c) == rank(front) && front.record_size % c.record_size == 0) {
      std::rotate(all_candidates.begin(), all_candidates.begin() + static_cast<std::ptrdiff_t>(i),
                  all_candidates.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
  }
  if (result.candidates.size() > top) result.candidates.resize(top);
  result.level = result.candidates.front().level;
  return result;
}

}  // namespace msbin::guess
