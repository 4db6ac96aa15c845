// The record length comes from periodicity: arranged in rows of L bytes, the bytes of a file of
// L-byte records fall into columns that each hold one kind of byte (the text of one field, the
// exponent bytes of one number, a CR LF), so the column explains much of the bytes' variation.
// The share it explains, adjusted for the columns' own degrees of freedom, is eta squared of
// one-way analysis of variance; it is judged against the same bytes shuffled, which have no
// period at all.
#include "msbin/guess.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "msbin/detail/scalar.hpp"

namespace msbin::guess {

namespace {

// The bytes whose periodicity is measured: enough for 32 records of the longest length tried.
constexpr std::size_t period_window = std::size_t{1} << 16;
// The longest record length tried; BASIC's own default is 128 and its limit 32767.
constexpr std::size_t longest_period = 2048;
// Fewer records than this tell a pattern from chance too poorly to try.
constexpr std::size_t fewest_records = 4;
// The records whose fields are classified: plenty to see each column's kind.
constexpr std::size_t field_records = 4096;

// Significance of a period: its adjusted eta squared over the spread that shuffled bytes show at
// that length. Of two thousand lengths tried on bytes without period, the largest lands near 3
// or 4 (the maximum of so many normal deviates), so 6 is beyond chance. A strong guess needs
// twice that, a quarter of the variation explained, eight records, and most unknown bytes in
// a few runs.
constexpr double weak_significance = 6;
constexpr double strong_significance = 12;
constexpr double strong_score = 0.25;
constexpr std::size_t strong_records = 8;
constexpr std::size_t most_unknown_runs = 3;
// A divisor of the best length that explains nearly as much is the record, the best one a run
// of such records.
constexpr double divisor_share = 0.9;
constexpr double alternative_share = 0.5;
// Records are taken to end at the end of the data, after a header of another size, only when
// that explains their fields this much better than records from the start do.
constexpr double better_alignment = 1.1;

// Fields: the share of records whose bytes must look like a type, and the weight of a byte in
// a field of each type when the segmentation is chosen. A double weighs least of the numbers:
// any eight bytes that end in a plausible single (after two singles, or after text and an
// integer) read as a plausible double too, while a double's low bytes rarely look like
// anything, so a double is the choice only when nothing else explains them.
constexpr double field_share = 0.9;
constexpr double text_share = 0.85;
constexpr double weight_text = 1.0;
constexpr double weight_i2 = 1.1;
constexpr double weight_mbf8 = 1.05;
constexpr double weight_mbf4 = 1.3;
// Plausible magnitudes of a number a program stored: 2^-30 to 2^40, about 1e-9 to 1e12.
constexpr double smallest_plausible = 0x1p-30;
constexpr double largest_plausible = 0x1p40;
// Small integers, such as counts, codes and record numbers.
constexpr int largest_small_integer = 4096;
constexpr unsigned char end_of_file = 0x1A;

enum byte_class : unsigned char { nul, space, text, line_end, control, high, class_count };

byte_class class_of(unsigned char b) {
  if (b == 0) return nul;
  if (b == ' ') return space;
  if (b == '\r' || b == '\n') return line_end;
  if (b < 0x20 || b == 0x7F) return control;
  if (b < 0x7F) return text;
  return high;
}

bool printable(unsigned char b) { return b >= 0x20 && b < 0x7F; }

// Adjusted eta squared of the bytes in rows of length: how much of their variation the column
// explains, 0 for none beyond what so many columns explain by chance, 1 for all. The larger of
// two measures: over the byte classes, and over the byte values.
double period_score(std::span<const unsigned char> bytes, std::span<const unsigned char> classes,
                    std::size_t length, std::vector<std::uint32_t>& counts,
                    std::vector<std::uint64_t>& sums) {
  const std::size_t rows = bytes.size() / length;
  const std::size_t n = rows * length;
  if (rows < 2) return 0;
  counts.assign(length * class_count, 0);
  sums.assign(length, 0);
  for (std::size_t r = 0; r < rows; ++r) {
    const unsigned char* b = bytes.data() + r * length;
    const unsigned char* c = classes.data() + r * length;
    for (std::size_t j = 0; j < length; ++j) {
      ++counts[j * class_count + c[j]];
      sums[j] += b[j];
    }
  }
  double total[class_count] = {};
  double between_classes = 0;
  double value_sum = 0;
  double between_values = 0;
  for (std::size_t j = 0; j < length; ++j) {
    for (std::size_t c = 0; c < class_count; ++c) {
      const double k = counts[j * class_count + c];
      total[c] += k;
      between_classes += k * k;
    }
    const double s = static_cast<double>(sums[j]);
    value_sum += s;
    between_values += s * s;
  }
  const double dn = static_cast<double>(n);
  const double dr = static_cast<double>(rows);
  double total_classes = 0;
  between_classes /= dr;
  for (const double k : total) {
    between_classes -= k * k / dn;
    total_classes += k - k * k / dn;
  }
  double squares = 0;
  for (std::size_t i = 0; i < n; ++i) squares += static_cast<double>(bytes[i]) * bytes[i];
  between_values = between_values / dr - value_sum * value_sum / dn;
  const double total_values = squares - value_sum * value_sum / dn;
  const double freedom = (dn - 1) / (dn - static_cast<double>(length));
  auto adjusted = [&](double between, double all) {
    if (all <= 0) return 0.0;
    return std::max(0.0, 1 - (1 - between / all) * freedom);
  };
  return std::max(adjusted(between_classes, total_classes), adjusted(between_values, total_values));
}

// The spread of the adjusted score of bytes without period, but for a scale that the shuffled
// bytes give: about sqrt(2 / L) / (rows - 1) for values, as for the beta distribution that eta
// squared follows.
double chance_spread(std::size_t length, std::size_t rows) {
  if (rows < 2) return 1;
  return std::sqrt(2.0 / static_cast<double>(length)) / static_cast<double>(rows - 1);
}

struct period {
  std::size_t length = 0;
  double score = 0;
  double significance = 0;
};

// The score and significance of every length from 2 up, in order of length.
std::vector<period> periods(std::span<const unsigned char> window) {
  std::vector<unsigned char> classes(window.size());
  for (std::size_t i = 0; i < window.size(); ++i) classes[i] = class_of(window[i]);
  std::vector<unsigned char> shuffled(window.begin(), window.end());
  std::mt19937 random(20240611);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::vector<unsigned char> shuffled_classes(shuffled.size());
  for (std::size_t i = 0; i < shuffled.size(); ++i) shuffled_classes[i] = class_of(shuffled[i]);

  const std::size_t last = std::min(longest_period, window.size() / fewest_records);
  std::vector<period> found;
  std::vector<std::uint32_t> counts;
  std::vector<std::uint64_t> sums;
  double chance_squares = 0;
  for (std::size_t length = 2; length <= last; ++length) {
    period p;
    p.length = length;
    p.score = period_score(window, classes, length, counts, sums);
    const double chance = period_score(shuffled, shuffled_classes, length, counts, sums);
    const double spread = chance_spread(length, window.size() / length);
    chance_squares += (chance / spread) * (chance / spread);
    found.push_back(p);
  }
  // The shuffled bytes set the scale of chance: at least that of the values' beta distribution,
  // more for bytes whose classes add degrees of freedom. (Scores are clipped at 0, so this
  // root mean square understates the scale a little; the thresholds allow for it.)
  const double scale =
      found.empty() ? 1
                    : std::max(1.0, std::sqrt(chance_squares / static_cast<double>(found.size())));
  for (period& p : found) {
    p.significance = p.score / (scale * chance_spread(p.length, window.size() / p.length));
  }
  return found;
}

// Whether bytes look like a number a program stored: plausible in magnitude, and not text that
// happens to decode. Zero (all bytes zero) is counted apart, as it looks like every type.
enum class look { zero, plausible, implausible };

template <typename Float>
look mbf_look(const unsigned char* b) {
  constexpr std::size_t size = sizeof(Float);
  if (std::all_of(b, b + size, [](unsigned char c) { return c == 0; })) return look::zero;
  if (std::all_of(b, b + size, printable)) return look::implausible;
  Float mbf;
  Float value;
  std::memcpy(&mbf, b, size);
  msbin::detail::to_ieee(&mbf, &value);
  const double magnitude = std::fabs(value);
  // A decoded zero from bytes that are not all zero is a zero with stray bits: not what MKS$
  // or MKD$ writes.
  return magnitude >= smallest_plausible && magnitude < largest_plausible ? look::plausible
                                                                          : look::implausible;
}

look mbf4_look(const unsigned char* b) { return mbf_look<float>(b); }
look mbf8_look(const unsigned char* b) { return mbf_look<double>(b); }

look i2_look(const unsigned char* b) {
  if (b[0] == 0 && b[1] == 0) return look::zero;
  if (b[0] == '\r' && b[1] == '\n') return look::plausible;  // MKI$(2573), a line end
  const int value = static_cast<std::int16_t>(b[0] | b[1] << 8);
  return std::abs(value) <= largest_small_integer ? look::plausible : look::implausible;
}

// The records of a candidate that the fields are judged on: the written ones, after a header.
struct record_set {
  std::span<const unsigned char> data;  // from the first record on
  std::size_t size = 0;
  std::vector<std::size_t> used;  // indexes of records
  std::size_t unwritten = 0;      // records of NUL bytes only, left out
  const unsigned char* at(std::size_t k) const { return data.data() + used[k] * size; }
};

struct share {
  std::size_t zero = 0;
  std::size_t plausible = 0;
  std::size_t records = 0;
  // Nearly every record that is not zero looks the type, and enough are more than zero to say
  // so: a column of mostly zeros is no evidence of anything.
  bool fits() const {
    const std::size_t support = std::max<std::size_t>(2, records / 20);
    return records > 0 && plausible >= std::min(support, records) &&
           static_cast<double>(plausible) >= field_share * static_cast<double>(records - zero);
  }
  double fraction() const {
    return records == 0 ? 0 : static_cast<double>(zero + plausible) / static_cast<double>(records);
  }
};

template <typename Look>
share measure(const record_set& set, std::size_t offset, Look looks) {
  share s;
  s.records = set.used.size();
  for (std::size_t k = 0; k < set.used.size(); ++k) {
    switch (looks(set.at(k) + offset)) {
      case look::zero:
        ++s.zero;
        break;
      case look::plausible:
        ++s.plausible;
        break;
      case look::implausible:
        break;
    }
  }
  return s;
}

// Whether the four bytes at offset are zero in half the records or more, or hold no more than
// two other patterns.
bool low_half_of_double(const record_set& set, std::size_t offset) {
  std::set<std::uint32_t> patterns;
  std::size_t zeros = 0;
  for (std::size_t k = 0; k < set.used.size(); ++k) {
    std::uint32_t pattern;
    std::memcpy(&pattern, set.at(k) + offset, 4);
    if (pattern == 0) {
      ++zeros;
    } else if (patterns.size() <= 2) {
      patterns.insert(pattern);
    }
  }
  return 2 * zeros >= set.used.size() || patterns.size() <= 2;
}

// The share of records with text (printable ASCII or a space) at column.
double text_fraction(const record_set& set, std::size_t column) {
  if (set.used.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t k = 0; k < set.used.size(); ++k) n += printable(set.at(k)[column]);
  return static_cast<double>(n) / static_cast<double>(set.used.size());
}

struct guessed_field {
  field_type type;
  std::size_t offset;
  std::size_t size;
};

std::string spelled(field_type type, std::size_t size) {
  std::string name(type_name(type));
  if (type == field_type::str || type == field_type::skip) name += std::to_string(size);
  return name;
}

std::string layout_text(const std::vector<guessed_field>& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += ',';
    text += 'f' + std::to_string(i + 1) + ':' + spelled(fields[i].type, fields[i].size);
  }
  return text;
}

// The segmentation of the record into fields that explains the most bytes, by weight.
std::vector<guessed_field> classify(const record_set& set, double& total) {
  const std::size_t length = set.size;
  std::vector<bool> text(length);
  for (std::size_t j = 0; j < length; ++j) text[j] = text_fraction(set, j) >= text_share;
  std::vector<bool> i2(length), single(length), dbl(length);
  for (std::size_t j = 0; j < length; ++j) {
    if (j + 2 <= length) i2[j] = measure(set, j, i2_look).fits();
    if (j + 4 <= length) single[j] = measure(set, j, mbf4_look).fits();
    if (j + 8 <= length) dbl[j] = measure(set, j, mbf8_look).fits();
  }
  // The low half of a double that holds an integer or a short binary fraction is zero, or one
  // of a few patterns, and reads as a plausible single: before a double's high half, such a
  // "single" is taken for the double's low bytes.
  for (std::size_t j = 0; j + 8 <= length; ++j) {
    if (single[j] && single[j + 4] && dbl[j]) single[j] = !low_half_of_double(set, j);
  }
  // best[k]: the weight of the best segmentation of the first k bytes; from[k] how it ends.
  std::vector<double> best(length + 1, -1);
  std::vector<guessed_field> from(length + 1, {field_type::skip, 0, 0});
  best[0] = 0;
  for (std::size_t j = 0; j < length; ++j) {
    if (best[j] < 0) continue;
    auto offer = [&](field_type type, std::size_t size, double weight) {
      const double w = best[j] + weight * static_cast<double>(size);
      if (w > best[j + size]) {
        best[j + size] = w;
        from[j + size] = {type, j, size};
      }
    };
    offer(field_type::skip, 1, 0);
    if (text[j]) offer(field_type::str, 1, weight_text);
    if (i2[j]) offer(field_type::i2, 2, weight_i2);
    if (single[j]) offer(field_type::mbf4, 4, weight_mbf4);
    if (dbl[j]) offer(field_type::mbf8, 8, weight_mbf8);
  }
  total = best[length];
  std::vector<guessed_field> fields;
  for (std::size_t k = length; k > 0; k = from[k].offset) fields.push_back(from[k]);
  std::reverse(fields.begin(), fields.end());
  // Neighbouring columns of text are one string, neighbouring unknown bytes one xN.
  std::vector<guessed_field> merged;
  for (const guessed_field& f : fields) {
    const bool sized = f.type == field_type::str || f.type == field_type::skip;
    if (sized && !merged.empty() && merged.back().type == f.type) {
      merged.back().size += f.size;
    } else {
      merged.push_back(f);
    }
  }
  return merged;
}

// Bytes 1-38 of the record, as people count them.
std::string byte_span(const guessed_field& f) {
  if (f.size == 1) return "byte " + std::to_string(f.offset + 1);
  return "bytes " + std::to_string(f.offset + 1) + "-" + std::to_string(f.offset + f.size);
}

std::string describe(const std::vector<guessed_field>& fields) {
  std::string text;
  auto add = [&](field_type type, const char* what) {
    std::string spans;
    std::size_t count = 0;
    for (const guessed_field& f : fields) {
      if (f.type != type) continue;
      if (++count <= 3) spans += (spans.empty() ? "" : ", ") + byte_span(f);
    }
    if (count == 0) return;
    if (count > 3) spans += ", ...";
    if (!text.empty()) text += "; ";
    text += what + (" (" + spans + ")");
  };
  add(field_type::str, "text");
  add(field_type::mbf4, "MBF singles");
  add(field_type::mbf8, "MBF doubles");
  add(field_type::i2, "small integers or CR LF");
  add(field_type::skip, "bytes of no clear type");
  return text;
}

bool all_nul(const unsigned char* b, std::size_t n) {
  return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

// The share of a record's bytes whose class is the one most common in their column; a space
// and other text count as one, since strings of different lengths end in different columns.
double agreement(const unsigned char* record, std::size_t size,
                 const std::vector<unsigned char>& usual) {
  auto kind = [](unsigned char c) { return c == space ? static_cast<unsigned char>(text) : c; };
  std::size_t same = 0;
  for (std::size_t j = 0; j < size; ++j) same += kind(class_of(record[j])) == kind(usual[j]);
  return static_cast<double>(same) / static_cast<double>(size);
}

// How many of the fields of known type the record's bytes do not look like: a number of no
// plausible size, a string of mostly other bytes than text.
std::size_t misfits(const unsigned char* record, const std::vector<guessed_field>& fields) {
  std::size_t count = 0;
  for (const guessed_field& f : fields) {
    const unsigned char* b = record + f.offset;
    switch (f.type) {
      case field_type::str:
        count += 2 * static_cast<std::size_t>(std::count_if(b, b + f.size, printable)) < f.size;
        break;
      case field_type::i2:
        count += i2_look(b) == look::implausible;
        break;
      case field_type::mbf4:
        count += mbf4_look(b) == look::implausible;
        break;
      case field_type::mbf8:
        count += mbf8_look(b) == look::implausible;
        break;
      default:
        break;
    }
  }
  return count;
}

// The most common byte class of each column over the records of set.
std::vector<unsigned char> usual_classes(const record_set& set) {
  std::vector<unsigned char> usual(set.size, nul);
  std::vector<std::size_t> counts(class_count);
  for (std::size_t j = 0; j < set.size; ++j) {
    std::fill(counts.begin(), counts.end(), 0);
    for (std::size_t k = 0; k < set.used.size(); ++k) ++counts[class_of(set.at(k)[j])];
    usual[j] =
        static_cast<unsigned char>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  }
  return usual;
}

record_set written_records(std::span<const unsigned char> data, std::size_t size,
                           std::size_t first) {
  record_set set;
  set.data = data;
  set.size = size;
  const std::size_t records = data.size() / size;
  for (std::size_t r = first; r < records && set.used.size() < field_records; ++r) {
    if (all_nul(data.data() + r * size, size)) {
      ++set.unwritten;
    } else {
      set.used.push_back(r);
    }
  }
  return set;
}

// What the bytes after the last whole record are, or "" when they look like nothing known.
std::string trailing_kind(std::span<const unsigned char> tail, const record_set& set,
                          const std::vector<unsigned char>& usual) {
  if (tail.empty()) return "none left over";
  if (tail[0] == end_of_file) {
    return tail.size() == 1
               ? "a 0x1A end byte"
               : "a 0x1A end byte and " + std::to_string(tail.size() - 1) + " bytes of slack";
  }
  if (!set.used.empty() && agreement(tail.data(), tail.size(), usual) >= 0.8) {
    return "a short last record of " + std::to_string(tail.size()) + " bytes";
  }
  return "";
}

// The records of data read from lead on: which are written, whether the first is a header,
// and the fields with the weight of evidence for them.
struct reading {
  std::size_t lead = 0;
  bool header = false;
  record_set set;
  std::vector<unsigned char> usual;
  std::vector<guessed_field> fields;
  double weight = 0;
};

reading read_records(std::span<const unsigned char> data, std::size_t length, std::size_t lead) {
  reading r;
  r.lead = lead;
  r.set = written_records(data.subspan(lead), length, 0);
  // A first record that breaks far more of the fields the others make than they do is a
  // header: a title, a count, the next free record.
  if (r.set.used.size() > fewest_records && r.set.used[0] == 0) {
    record_set others = r.set;
    others.used.erase(others.used.begin());
    std::vector<guessed_field> fields = classify(others, r.weight);
    std::size_t typed = 0;
    for (const guessed_field& f : fields) typed += f.type != field_type::skip;
    const std::size_t sample = std::min<std::size_t>(others.used.size(), 64);
    std::size_t broken = 0;
    for (std::size_t k = 0; k < sample; ++k) broken += misfits(others.at(k), fields);
    const double usual = static_cast<double>(broken) / static_cast<double>(sample);
    const double first = static_cast<double>(misfits(r.set.at(0), fields));
    r.header = typed > 0 && 3 * first >= static_cast<double>(typed) &&
               10 * usual <= static_cast<double>(typed);
    if (r.header) {
      r.set = std::move(others);
      r.fields = std::move(fields);
    }
  }
  if (!r.header) r.fields = classify(r.set, r.weight);
  r.usual = usual_classes(r.set);
  return r;
}

candidate propose(std::span<const unsigned char> data, const period& p) {
  // The records start at the beginning, or end at the end after a header of some other size;
  // whichever lines the fields up better.
  reading r = read_records(data, p.length, 0);
  if (const std::size_t lead = data.size() % p.length; lead != 0) {
    reading aligned = read_records(data, p.length, lead);
    if (aligned.weight > r.weight * better_alignment) r = std::move(aligned);
  }
  const std::vector<guessed_field>& fields = r.fields;
  const record_set& set = r.set;

  candidate c;
  c.record_size = p.length;
  c.score = p.score;
  c.header = r.lead + (r.header ? p.length : 0);
  c.records = (data.size() - r.lead) / p.length - (r.header ? 1 : 0);
  c.trailing = (data.size() - r.lead) % p.length;
  c.layout = layout_text(fields);

  const std::string tail = trailing_kind(data.subspan(data.size() - c.trailing), set, r.usual);
  std::string size_text = std::to_string(c.records) + (c.records == 1 ? " record" : " records");
  if (c.header == p.length) {
    size_text += " after a header record";
  } else if (c.header > 0) {
    size_text += " after a header of " + std::to_string(c.header) + " bytes";
  }
  if (set.unwritten > 0) size_text += " (" + std::to_string(set.unwritten) + " never written)";
  size_text += ", " + (tail.empty()      ? std::to_string(c.trailing) + " bytes left over"
                       : c.trailing == 0 ? tail
                                         : "then " + tail);
  c.reason =
      "record length " + std::to_string(p.length) + ": " + size_text + "; " + describe(fields);

  // Fields of known type must cover most of the record, and bytes of no clear type must not be
  // scattered over it: periodic bytes like that are as likely the rows of a picture as records.
  std::size_t typed_bytes = 0;
  std::size_t unknown_runs = 0;
  for (const guessed_field& f : fields) {
    typed_bytes += f.type == field_type::skip ? 0 : f.size;
    unknown_runs += f.type == field_type::skip;
  }
  const bool typed = 2 * typed_bytes > p.length && unknown_runs <= most_unknown_runs;
  if (p.significance >= strong_significance && p.score >= strong_score &&
      set.used.size() >= strong_records && !tail.empty() && typed) {
    c.level = confidence::strong;
  } else if (p.significance >= weak_significance) {
    c.level = confidence::weak;
  }
  return c;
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
    if (chosen.size() >= std::max<std::size_t>(options.top, 1)) break;
  }
  if (chosen.empty()) {
    const bool uniform =
        std::all_of(window.begin(), window.end(), [&](unsigned char b) { return b == window[0]; });
    result.note = uniform ? "every byte is the same" : "no record length stands out from chance";
    return result;
  }
  // Alternatives that explain less than half of what the best one does, or that rest on a few
  // long records (at lengths near a multiple of the best one, text columns drift into line
  // over a few records), are noise.
  for (const period& p : chosen) {
    const bool first = &p == &chosen.front();
    if (first || (p.score >= alternative_share * chosen.front().score &&
                  data.size() / p.length >= strong_records)) {
      result.candidates.push_back(propose(data, p));
    }
  }
  // Strong candidates first: a length that leaves bytes no one can account for is never one.
  std::stable_sort(result.candidates.begin(), result.candidates.end(),
                   [](const candidate& a, const candidate& b) { return a.level > b.level; });
  result.level = result.candidates.front().level;
  return result;
}

layout_fit check_layout(std::span<const unsigned char> data, const layout& layout,
                        std::size_t skip) {
  layout_fit fit;
  const std::size_t size = layout.record_size;
  data = data.subspan(std::min(skip, data.size()));
  fit.records = size == 0 ? 0 : data.size() / size;
  fit.trailing = size == 0 ? data.size() : data.size() % size;
  record_set set = written_records(data, std::max<std::size_t>(size, 1), 0);
  bool explained = false;
  if (fit.records == 0) {
    fit.size_reason = "the record length " + std::to_string(size) + " is more than the " +
                      std::to_string(data.size()) + " bytes";
  } else if (fit.trailing > 0) {
    const std::string tail =
        trailing_kind(data.subspan(data.size() - fit.trailing), set, usual_classes(set));
    explained = !tail.empty();
    fit.size_reason = explained ? "the records end in " + tail
                                : "the record length " + std::to_string(size) +
                                      " does not divide " + std::to_string(data.size()) +
                                      " bytes: " + std::to_string(fit.trailing) + " left over";
  }
  const bool size_fits = fit.records > 0 && (fit.trailing == 0 || explained);
  bool fields_fit = true;
  for (const field& f : layout.fields) {
    field_fit ff;
    ff.name = f.name;
    const guessed_field where{f.type, f.offset, f.size};
    auto percent = [](double share) { return std::to_string(std::lround(share * 100)) + "%"; };
    if (set.used.empty()) {
      fit.fields.push_back(ff);
      continue;
    }
    share s;
    switch (f.type) {
      case field_type::mbf4:
        s = measure(set, f.offset, mbf4_look);
        break;
      case field_type::mbf8:
        s = measure(set, f.offset, mbf8_look);
        break;
      case field_type::i2:
        s = measure(set, f.offset, i2_look);
        break;
      default:
        break;
    }
    if (f.type == field_type::mbf4 || f.type == field_type::mbf8) {
      if (s.fraction() < field_share) {
        ff.fits = false;
        ff.reason = byte_span(where) + ": " + percent(1 - s.fraction()) +
                    " of the records hold no MBF number of plausible size";
        fields_fit = false;
      } else if (s.plausible == 0) {
        ff.reason = byte_span(where) + ": zero in every record";
      }
    } else if (f.type == field_type::i2 && s.fraction() < field_share) {
      ff.reason = byte_span(where) + ": large or arbitrary values in " + percent(1 - s.fraction()) +
                  " of the records";
    } else if (f.type == field_type::str) {
      double text = 0;
      for (std::size_t j = 0; j < f.size; ++j) text += text_fraction(set, f.offset + j);
      text /= static_cast<double>(f.size);
      if (text < text_share) ff.reason = byte_span(where) + ": " + percent(text) + " text";
    }
    fit.fields.push_back(ff);
  }
  fit.fits = size_fits && fields_fit;
  if (!size_fits) {
    fit.summary = fit.size_reason;
  } else {
    fit.summary = "fits";
    for (const field_fit& ff : fit.fields) {
      if (!ff.fits) {
        fit.summary = "field " + ff.name + ", " + ff.reason;
        break;
      }
    }
  }
  return fit;
}

}  // namespace msbin::guess
