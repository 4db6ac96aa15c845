// The fields of a record, from each byte position across the records: what each column of bytes
// looks like, the segmentation of the record that explains the most, and the evidence for each
// field of it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "internal.hpp"
#include "msbin/detail/scalar.hpp"

namespace msbin::guess::detail {

namespace {

// The share of records whose bytes must look like a type, and the weight of a byte in a field
// of each type when the segmentation is chosen. A double weighs least of the numbers: any eight
// bytes that end in a plausible single (after two singles, or after text and an integer) read
// as a plausible double too, while a double's low bytes rarely look like anything, so a double
// is the choice only when nothing else explains them.
constexpr double field_share = 0.9;
constexpr double text_share = 0.85;
constexpr double code_page_share = 0.95;
constexpr double mostly_ascii = 0.6;
// Of the bytes of a string, at least this share printable ASCII: code-page letters and lines
// are text beside it, but a run of high bytes alone is as likely the exponents of numbers.
constexpr double ascii_share = 0.5;
constexpr double weight_text = 1.0;
constexpr double weight_i2 = 1.1;
constexpr double weight_mbf8 = 1.05;
constexpr double weight_mbf4 = 1.3;
// Usual magnitudes of a number a program stored: 2^-30 to 2^40, about 1e-9 to 1e12.
constexpr double smallest_usual = 0x1p-30;
constexpr double largest_usual = 0x1p40;
// Numbers outside those magnitudes are still numbers when their exponent bytes keep to a band
// this wide (a factor of 2^24) over at least this many records: random bytes spread their
// exponents over all 256 values.
constexpr int exponent_band = 24;
constexpr std::size_t fewest_in_band = 4;
// A number this many binary orders of magnitude beyond all the others of its column.
constexpr int outlying = 8;
// Small integers, such as counts, codes and record numbers.
constexpr int largest_small_integer = 4096;

// What bytes read as a number look like. zero (all bytes zero) looks like every type; usual: a
// magnitude programs store, or BASIC's overflow value; texty: such a number whose bytes are
// all text as well, which says little either way; unusual: another number MKS$ or MKD$ could
// write; implausible: a zero with stray bits, or text that happens to decode.
enum class look { zero, usual, texty, unusual, implausible };

template <typename Float>
bool overflow_value(const unsigned char* b) {
  // The largest magnitude, FF FF 7F FF (FF FF FF FF for the negative), which BASIC stores on
  // overflow and division by zero.
  constexpr std::size_t size = sizeof(Float);
  return b[size - 1] == 0xFF && (b[size - 2] & 0x7F) == 0x7F &&
         std::all_of(b, b + size - 2, [](unsigned char c) { return c == 0xFF; });
}

template <typename Float>
look mbf_look(const unsigned char* b) {
  constexpr std::size_t size = sizeof(Float);
  if (std::all_of(b, b + size, [](unsigned char c) { return c == 0; })) return look::zero;
  const bool text_bytes = std::all_of(b, b + size, [](unsigned char c) {
    return printable(c) || c == '\r' || c == '\n' || c == '\t';
  });
  if (b[size - 1] == 0) {
    // BASIC's -0, the sign bit alone, is a zero BASIC writes; other bits are stray ones.
    const bool negative_zero =
        b[size - 2] == 0x80 && std::all_of(b, b + size - 2, [](unsigned char c) { return c == 0; });
    return negative_zero ? look::zero : look::implausible;
  }
  if (overflow_value<Float>(b)) return look::usual;
  Float mbf;
  Float value;
  std::memcpy(&mbf, b, size);
  msbin::detail::to_ieee(&mbf, &value);
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude >= smallest_usual && magnitude < largest_usual) {
    return text_bytes ? look::texty : look::usual;
  }
  if (text_bytes) return look::implausible;
  // Below 2^-30 an exponent byte of printable ASCII is likelier a letter than such a number,
  // and above 2^40 bytes that are all code-page text likelier box lines or accents.
  if (printable(b[size - 1]) || std::all_of(b, b + size, code_page_text)) return look::implausible;
  return look::unusual;
}

look i2_look(const unsigned char* b) {
  if (b[0] == 0 && b[1] == 0) return look::zero;
  if (b[0] == '\r' && b[1] == '\n') return look::usual;  // MKI$(2573), a line end
  const int value = static_cast<std::int16_t>(b[0] | b[1] << 8);
  return std::abs(value) <= largest_small_integer ? look::usual : look::implausible;
}

struct number_column {
  std::size_t records = 0;
  std::size_t zero = 0;
  std::size_t usual = 0;
  std::size_t texty = 0;
  std::size_t unusual = 0;
  int lowest_exponent = 256;  // of the unusual ones
  int highest_exponent = -1;
  std::set<unsigned char> exponents;  // of the unusual ones, and the mantissa's high bytes
  std::set<unsigned char> high_bytes;
  double smallest = 0;  // of the values not zero
  double largest = 0;
  bool any = false;

  std::size_t nonzero() const { return records - zero; }
  std::size_t support() const { return std::min(std::max<std::size_t>(2, records / 20), records); }
  bool banded() const {
    // The exponents of numbers keep to a band while their mantissas spread; small integers
    // (the byte after a count, say) read as exponents spread at least as much as what is
    // before them.
    return unusual >= fewest_in_band && highest_exponent - lowest_exponent <= exponent_band &&
           high_bytes.size() > exponents.size();
  }
  // Nearly every record that is not zero holds a number, enough hold more than zero to say
  // so, and those of unusual magnitude keep to a band: a column of mostly zeros is no evidence
  // of anything.
  bool fits() const {
    if (records == 0) return false;
    const double wanted = field_share * static_cast<double>(nonzero());
    if (texty > usual) return false;
    if (static_cast<double>(usual + texty) >= wanted && usual >= support()) return true;
    return static_cast<double>(usual + unusual) >= wanted && usual + unusual >= support() &&
           banded();
  }
  double fraction() const {
    // Numbers that read as text count for the type only beside more that do not.
    const std::size_t counted =
        zero + usual + (texty <= usual ? texty : 0) + (unusual == 0 || banded() ? unusual : 0);
    return records == 0 ? 0 : static_cast<double>(counted) / static_cast<double>(records);
  }
};

template <typename Float>
number_column measure_mbf(const record_set& set, std::size_t offset) {
  number_column c;
  c.records = set.used.size();
  for (std::size_t k = 0; k < set.used.size(); ++k) {
    const unsigned char* b = set.at(k) + offset;
    const look l = mbf_look<Float>(b);
    if (l == look::zero) {
      ++c.zero;
      continue;
    }
    if (l == look::implausible) continue;
    if (l == look::usual) ++c.usual;
    if (l == look::texty) ++c.texty;
    if (l == look::unusual) {
      ++c.unusual;
      c.lowest_exponent = std::min<int>(c.lowest_exponent, b[sizeof(Float) - 1]);
      c.highest_exponent = std::max<int>(c.highest_exponent, b[sizeof(Float) - 1]);
      c.exponents.insert(b[sizeof(Float) - 1]);
      c.high_bytes.insert(b[sizeof(Float) - 2]);
    }
    Float mbf;
    Float value;
    std::memcpy(&mbf, b, sizeof mbf);
    msbin::detail::to_ieee(&mbf, &value);
    const double v = static_cast<double>(value);
    if (!c.any || v < c.smallest) c.smallest = v;
    if (!c.any || v > c.largest) c.largest = v;
    c.any = true;
  }
  return c;
}

number_column measure_i2(const record_set& set, std::size_t offset) {
  number_column c;
  c.records = set.used.size();
  for (std::size_t k = 0; k < set.used.size(); ++k) {
    const unsigned char* b = set.at(k) + offset;
    const look l = i2_look(b);
    c.zero += l == look::zero;
    c.usual += l == look::usual;
    const double v = static_cast<std::int16_t>(b[0] | b[1] << 8);
    if (!c.any || v < c.smallest) c.smallest = v;
    if (!c.any || v > c.largest) c.largest = v;
    c.any = true;
  }
  return c;
}

// Whether the four bytes at offset are zero in half the records or more, or hold no more than
// two other patterns: the low half of a double that holds an integer or a short binary
// fraction.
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

// The first of the low bytes of the double at offset whose top bit keeps to one value in
// nearly every record where they are not all zero (how nearly: what a fair coin does once in
// 256 tries), or -1 when there is none. Those bytes are mantissa, each of whose bits is as often
// set as not; text, a non-negative integer and the exponent of a single keep the top bit of one
// of their bytes to one value. Only read when the low half is no integer's (low_half_of_double).
// The counts are of distinct low halves: set_in of them have the top bit set, of all.
int lopsided_low_byte(const record_set& set, std::size_t offset, std::size_t& set_in,
                      std::size_t& of) {
  // Each low half once: a value stored again and again (BASIC's overflow value, all FF) is
  // one draw of the coin.
  std::set<std::uint32_t> halves;
  for (std::size_t k = 0; k < set.used.size(); ++k) {
    const unsigned char* b = set.at(k) + offset;
    const std::uint32_t half = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                               std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    if (half != 0) halves.insert(half);
  }
  // Bytes 2 and 4 only: the last letters of text, the high byte of an integer, the exponent
  // of a single, all of which fall there; looking at fewer bytes keeps a true double from
  // failing the test by chance.
  for (std::size_t j = 1; j < 4; j += 2) {
    const std::size_t n = halves.size();
    std::size_t high = 0;
    for (const std::uint32_t half : halves) high += (half >> (8 * j + 7)) & 1;
    // The most records, on either side, that a fair coin leaves on the rarer side with a
    // chance of 1 in 256 or more; fewer than eight records can tell nothing.
    if (n < 8) return -1;
    double tail = 0;
    double term = std::ldexp(1.0, -static_cast<int>(n));  // C(n, 0) / 2^n
    std::size_t most = 0;
    for (std::size_t i = 0; i <= n / 2; ++i) {
      tail += term;
      if (tail > 1.0 / 256) break;
      most = i + 1;
      term = term * static_cast<double>(n - i) / static_cast<double>(i + 1);
    }
    const std::size_t rare = std::min(high, n - high);
    if (rare < most) {
      set_in = high;
      of = n;
      return static_cast<int>(j);
    }
  }
  return -1;
}

// Whether a column holds text: printable ASCII in nearly every record, or text with code-page
// letters, symbols and box lines in every record but a few, those from a small set (a unit's
// degree or micro sign, the accents of a name), as random bytes are text of the code page
// seven times in eight.
bool text_column(const record_set& set, std::size_t column) {
  std::size_t ascii = 0;
  std::size_t texty = 0;
  std::set<unsigned char> high;
  std::size_t highs = 0;
  for (std::size_t k = 0; k < set.used.size(); ++k) {
    const unsigned char b = set.at(k)[column];
    ascii += printable(b);
    texty += code_page_text(b);
    if (b >= 0x80) {
      ++highs;
      high.insert(b);
    }
  }
  const double n = static_cast<double>(set.used.size());
  if (n == 0) return false;
  if (static_cast<double>(ascii) >= text_share * n) return true;
  return static_cast<double>(texty) >= code_page_share * n &&
         (3 * high.size() <= std::max<std::size_t>(highs, 6) ||
          static_cast<double>(ascii) >= mostly_ascii * n);
}

// The share of records whose byte at column is text by the test given.
template <typename Test>
double column_share(const record_set& set, std::size_t column, Test test) {
  if (set.used.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t k = 0; k < set.used.size(); ++k) n += test(set.at(k)[column]);
  return static_cast<double>(n) / static_cast<double>(set.used.size());
}

bool same_in_every_record(const record_set& set, std::size_t offset, std::size_t size) {
  for (std::size_t k = 1; k < set.used.size(); ++k) {
    if (std::memcmp(set.at(k) + offset, set.at(0) + offset, size) != 0) return false;
  }
  return true;
}

std::string percent(double share) { return std::to_string(std::lround(share * 100)) + "%"; }

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", v);
  return text;
}

std::string hex_bytes(const unsigned char* b, std::size_t size, std::size_t most = 8) {
  std::string out;
  char two[4];
  for (std::size_t i = 0; i < std::min(size, most); ++i) {
    std::snprintf(two, sizeof two, "%s%02X", i == 0 ? "" : " ", b[i]);
    out += two;
  }
  if (size > most) out += " ...";
  return out;
}

std::string of_records(std::size_t n, std::size_t records) {
  return std::to_string(n) + " of " + std::to_string(records) + " records";
}

void judge_number(const number_column& c, const char* what, judged_field& f) {
  // Zeros do not contradict a number; they are no evidence of one either.
  f.fits = c.fraction() >= field_share;
  f.evident = c.fits();
  if (!c.any || c.usual + c.unusual == 0) {
    f.evidence =
        c.zero == c.records ? "zero in every record" : "no " + std::string(what) + " in any record";
    return;
  }
  f.evidence = std::string(what) + " from " + number(c.smallest) + " to " + number(c.largest) +
               " in " + of_records(c.usual + c.texty + c.unusual, c.records);
  if (c.zero > 0) f.evidence += ", zero in " + std::to_string(c.zero);
  if (!f.fits) {
    f.evidence +=
        "; " + percent(1 - c.fraction()) + " of the records hold no " + what + " of plausible size";
  }
}

}  // namespace

byte_class class_of(unsigned char b) {
  if (b == 0) return nul;
  if (b == ' ') return space;
  if (b == '\r' || b == '\n') return line_end;
  if (b < 0x20 || b == 0x7F) return control;
  if (b < 0x7F) return text;
  return high;
}

record_set written_records(std::span<const unsigned char> data, std::size_t size) {
  record_set set;
  set.data = data;
  set.size = size;
  const std::size_t records = data.size() / size;
  for (std::size_t r = 0; r < records && set.used.size() < field_records; ++r) {
    const unsigned char* b = data.data() + r * size;
    if (std::all_of(b, b + size, [](unsigned char c) { return c == 0; })) {
      ++set.unwritten;
    } else {
      set.used.push_back(r);
    }
  }
  return set;
}

judged_field judge(const record_set& set, field_type type, std::size_t offset, std::size_t size) {
  judged_field f;
  f.type = type;
  f.offset = offset;
  f.size = size;
  if (set.used.empty()) {
    f.evidence = "no record written";
    return f;
  }
  f.varies = !same_in_every_record(set, offset, size);
  switch (type) {
    case field_type::mbf4:
      judge_number(measure_mbf<float>(set, offset), "MBF singles", f);
      break;
    case field_type::mbf8: {
      judge_number(measure_mbf<double>(set, offset), "MBF doubles", f);
      // Eight bytes whose two halves read as singles on their own are not a double's evidence.
      if (f.evident && measure_mbf<float>(set, offset).fits() && !low_half_of_double(set, offset)) {
        f.evident = false;
        f.evidence += "; they read as two MBF singles as well";
      }
      // Nor are eight bytes whose low half is no mantissa: its high half reads as a single of
      // the double's magnitude whatever is before it.
      std::size_t high = 0;
      std::size_t of = 0;
      if (const int j = f.evident && !low_half_of_double(set, offset)
                            ? lopsided_low_byte(set, offset, high, of)
                            : -1;
          j >= 0) {
        f.evident = false;
        f.evidence += "; byte " + std::to_string(offset + static_cast<std::size_t>(j) + 1) +
                      " has its top bit " +
                      (2 * high < of ? "clear in " + std::to_string(of - high)
                                     : "set in " + std::to_string(high)) +
                      " of the " + std::to_string(of) +
                      " values, as in text, an integer or a single's exponent, not a mantissa: "
                      "bytes " +
                      std::to_string(offset + 1) + "-" + std::to_string(offset + 4) +
                      " may be other fields before an MBF single";
      }
      break;
    }
    case field_type::i2: {
      const number_column c = measure_i2(set, offset);
      f.fits = c.fraction() >= field_share;
      f.evident = c.fits();
      f.evidence = c.zero == c.records
                       ? "zero in every record"
                       : "integers from " + number(c.smallest) + " to " + number(c.largest);
      if (!f.varies && set.at(0)[offset] == '\r' && set.at(0)[offset + 1] == '\n') {
        f.evidence = "CR LF in every record, as MKI$(2573) writes it";
      }
      if (!f.fits) {
        f.evidence +=
            "; large or arbitrary values in " + percent(1 - c.fraction()) + " of the records";
      }
      break;
    }
    case field_type::str: {
      double texty = 0;
      double ascii = 0;
      for (std::size_t j = 0; j < size; ++j) {
        texty += column_share(set, offset + j, code_page_text);
        ascii += column_share(set, offset + j, printable);
      }
      texty /= static_cast<double>(size);
      ascii /= static_cast<double>(size);
      f.evident = texty >= text_share && ascii >= ascii_share;
      f.evidence = percent(texty) + " text";
      if (texty > ascii + 0.005) f.evidence += ", " + percent(texty - ascii) + " of it code-page";
      // A string the same in every record is evidence only as words: bytes that repeat with
      // the period and happen to be printable are not.
      if (!f.varies) {
        const unsigned char* b = set.at(0) + offset;
        const auto letters = std::count_if(
            b, b + size, [](unsigned char c) { return std::isalnum(c) || c == ' ' || c >= 0x80; });
        f.evident = f.evident && size >= 2 &&
                    (5 * static_cast<std::size_t>(letters) >= 4 * size ||
                     (size >= 3 && std::all_of(b, b + size, printable)));
        f.evidence += ", the same in every record";
      }
      break;
    }
    case field_type::skip:
      f.evident = !f.varies;
      f.evidence = f.varies ? "bytes that vary, never shown"
                            : "the same in every record: " + hex_bytes(set.at(0) + offset, size);
      break;
    case field_type::hex:
      f.evidence = f.varies ? "bytes that vary and fit no type"
                            : "the same in every record: " + hex_bytes(set.at(0) + offset, size);
      f.evident = !f.varies;
      break;
    default:
      f.evidence = "not judged from the bytes";
      break;
  }
  return f;
}

std::vector<judged_field> classify(const record_set& set, double& weight) {
  const std::size_t length = set.size;
  std::vector<bool> text(length);
  for (std::size_t j = 0; j < length; ++j) text[j] = text_column(set, j);
  std::vector<bool> i2(length), single(length), dbl(length);
  for (std::size_t j = 0; j < length; ++j) {
    if (j + 2 <= length) i2[j] = measure_i2(set, j).fits();
    if (j + 4 <= length) single[j] = measure_mbf<float>(set, j).fits();
    if (j + 8 <= length) dbl[j] = measure_mbf<double>(set, j).fits();
  }
  // A number whose exponent and the byte before it are columns of mostly ASCII text is more
  // likely two letters of a string.
  std::vector<bool> letters(length);
  for (std::size_t j = 0; j < length; ++j) {
    letters[j] = text[j] && column_share(set, j, printable) >= mostly_ascii;
  }
  // A double's low half is mantissa, which holds every byte value: four bytes of code-page
  // text in nearly every record are box lines or accents before a single.
  for (std::size_t j = 0; j + 8 <= length; ++j) {
    if (!dbl[j]) continue;
    // Four ASCII letters there in many records are a string's end.
    std::size_t lettered = 0;
    std::size_t ascii = 0;
    for (std::size_t k = 0; k < set.used.size(); ++k) {
      const unsigned char* b = set.at(k) + j;
      lettered += std::all_of(b, b + 4, code_page_text);
      ascii += std::all_of(b, b + 4, printable);
    }
    const double n = static_cast<double>(set.used.size());
    dbl[j] = static_cast<double>(lettered) < code_page_share * n &&
             static_cast<double>(ascii) < ascii_share * n;
  }
  // Bytes the same in every record say nothing of a number, but for CR LF, which programs
  // end records with as MKI$(2573).
  for (std::size_t j = 0; j < length; ++j) {
    auto same = [&](std::size_t size) {
      return j + size <= length && same_in_every_record(set, j, size);
    };
    if (same(2) && !(set.at(0)[j] == '\r' && set.at(0)[j + 1] == '\n')) i2[j] = false;
    // Nor is a letter before a byte that never changes (a CR, a space) an integer.
    if (j + 2 <= length && letters[j] && (same(1) || text[j + 1]) && !same(2)) i2[j] = false;
    if (same(4)) single[j] = false;
    if (same(8)) dbl[j] = false;
  }
  // So is one whose columns are all text columns but one.
  auto mostly_text = [&](std::size_t j, std::size_t size) {
    return static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(j),
                                               text.begin() + static_cast<std::ptrdiff_t>(j + size),
                                               true)) +
               1 >=
           size;
  };
  for (std::size_t j = 0; j + 4 <= length; ++j) {
    single[j] = single[j] && !(letters[j + 3] && letters[j + 2]) && !mostly_text(j, 4);
    if (j + 8 <= length) {
      dbl[j] = dbl[j] && !(letters[j + 7] && letters[j + 6]) && !mostly_text(j, 8);
    }
  }
  // The low half of a double that holds an integer or a short binary fraction is zero, or one
  // of a few patterns, and reads as a plausible single: before a double's high half, such a
  // "single" is taken for the double's low bytes.
  for (std::size_t j = 0; j + 8 <= length; ++j) {
    if (single[j] && single[j + 4] && dbl[j]) single[j] = !low_half_of_double(set, j);
  }
  // Nor is one whose low half is no mantissa: other fields before a single.
  for (std::size_t j = 0; j + 8 <= length; ++j) {
    std::size_t high = 0;
    std::size_t of = 0;
    if (dbl[j] && !low_half_of_double(set, j)) dbl[j] = lopsided_low_byte(set, j, high, of) < 0;
  }
  // A column the same in every record is explained by that alone.
  std::vector<bool> constant(length);
  for (std::size_t j = 0; j < length; ++j) constant[j] = same_in_every_record(set, j, 1);

  // best[k]: the weight of the best segmentation of the first k bytes; from[k] how it ends.
  struct step {
    field_type type;
    std::size_t offset;
    std::size_t size;
  };
  std::vector<double> best(length + 1, -1);
  std::vector<step> from(length + 1, {field_type::hex, 0, 0});
  best[0] = 0;
  for (std::size_t j = 0; j < length; ++j) {
    if (best[j] < 0) continue;
    auto offer = [&](field_type type, std::size_t size, double w) {
      const double total = best[j] + w * static_cast<double>(size);
      if (total > best[j + size]) {
        best[j + size] = total;
        from[j + size] = {type, j, size};
      }
    };
    offer(constant[j] ? field_type::skip : field_type::hex, 1, 0);
    if (text[j]) offer(field_type::str, 1, weight_text);
    if (i2[j]) offer(field_type::i2, 2, weight_i2);
    if (single[j]) offer(field_type::mbf4, 4, weight_mbf4);
    if (dbl[j]) offer(field_type::mbf8, 8, weight_mbf8);
  }
  weight = best[length];
  std::vector<step> steps;
  for (std::size_t k = length; k > 0; k = from[k].offset) steps.push_back(from[k]);
  std::reverse(steps.begin(), steps.end());
  // Neighbouring columns of text are one string, neighbouring bytes of no type one field: hN
  // as soon as one of them varies.
  std::vector<step> merged;
  for (const step& s : steps) {
    const bool untyped = s.type == field_type::skip || s.type == field_type::hex;
    if (!merged.empty()) {
      step& last = merged.back();
      const bool last_untyped = last.type == field_type::skip || last.type == field_type::hex;
      if ((s.type == field_type::str && last.type == field_type::str) ||
          (untyped && last_untyped)) {
        if (s.type == field_type::hex) last.type = field_type::hex;
        last.size += s.size;
        continue;
      }
    }
    merged.push_back(s);
  }
  std::vector<judged_field> fields;
  for (const step& s : merged) {
    judged_field f = judge(set, s.type, s.offset, s.size);
    // A string that is not text enough on the whole (high bytes that were exponents, a word
    // repeated with the period) is shown in hex, or skipped when it is the same throughout.
    if (s.type == field_type::str && !f.evident) {
      f = judge(set, f.varies ? field_type::hex : field_type::skip, s.offset, s.size);
    }
    fields.push_back(std::move(f));
  }
  return fields;
}

std::size_t misfits(const unsigned char* record, const std::vector<judged_field>& fields) {
  std::size_t count = 0;
  for (const judged_field& f : fields) {
    const unsigned char* b = record + f.offset;
    switch (f.type) {
      case field_type::str:
        count +=
            2 * static_cast<std::size_t>(std::count_if(b, b + f.size, code_page_text)) < f.size;
        break;
      case field_type::i2:
        count += i2_look(b) == look::implausible;
        break;
      case field_type::mbf4:
        count += mbf_look<float>(b) == look::implausible;
        break;
      case field_type::mbf8:
        count += mbf_look<double>(b) == look::implausible;
        break;
      default:
        break;
    }
  }
  return count;
}

std::size_t outlying_numbers(const record_set& set, const unsigned char* record,
                             const std::vector<judged_field>& fields) {
  std::size_t count = 0;
  for (const judged_field& f : fields) {
    if (f.type != field_type::mbf4 && f.type != field_type::mbf8) continue;
    const std::size_t e = f.offset + f.size - 1;
    int lowest = 256;
    int highest = -1;
    for (std::size_t k = 0; k < set.used.size(); ++k) {
      const unsigned char b = set.at(k)[e];
      if (b == 0) continue;
      lowest = std::min<int>(lowest, b);
      highest = std::max<int>(highest, b);
    }
    const int b = record[e];
    count += highest >= 0 && b != 0 && (b + outlying < lowest || b > highest + outlying);
  }
  return count;
}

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

std::string trailing_kind(std::span<const unsigned char> tail, const record_set& set,
                          const std::vector<unsigned char>& usual) {
  if (tail.empty()) return "none left over";
  if (tail[0] == end_of_file) {
    return tail.size() == 1
               ? "a 0x1A end byte"
               : "a 0x1A end byte and " + std::to_string(tail.size() - 1) + " bytes of slack";
  }
  if (set.used.empty()) return "";
  // The share of the bytes whose class is the one most common in their column; a space and
  // other text count as one, since strings of different lengths end in different columns.
  auto kind = [](unsigned char c) { return c == space ? static_cast<unsigned char>(text) : c; };
  std::size_t same = 0;
  for (std::size_t j = 0; j < tail.size(); ++j) same += kind(class_of(tail[j])) == kind(usual[j]);
  if (5 * same >= 4 * tail.size()) {
    return "a short last record of " + std::to_string(tail.size()) + " bytes";
  }
  return "";
}

std::string byte_span(std::size_t offset, std::size_t size) {
  if (size == 1) return "byte " + std::to_string(offset + 1);
  return "bytes " + std::to_string(offset + 1) + "-" + std::to_string(offset + size);
}

namespace {

// The type as a layout spells it, with the size of a sized kind.
std::string spelled(field_type type, std::size_t size) {
  return type_spelling(field{{}, type, size, 0});
}

}  // namespace

std::string layout_text(const std::vector<judged_field>& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += ',';
    text += 'f' + std::to_string(i + 1) + ':' + spelled(fields[i].type, fields[i].size);
  }
  return text;
}

std::string describe(const std::vector<judged_field>& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const judged_field& f = fields[i];
    if (i > 0) text += "; ";
    text += 'f' + std::to_string(i + 1) + ' ' + spelled(f.type, f.size) + ' ' +
            byte_span(f.offset, f.size) + ": " + f.evidence;
  }
  return text;
}

std::string header_contents(std::span<const unsigned char> record) {
  // The runs of three or more text bytes, quoted; hex when there are none.
  std::string words;
  std::size_t start = 0;
  for (std::size_t j = 0; j <= record.size(); ++j) {
    if (j < record.size() && printable(record[j])) continue;
    std::string run(record.begin() + static_cast<std::ptrdiff_t>(start),
                    record.begin() + static_cast<std::ptrdiff_t>(j));
    while (!run.empty() && run.back() == ' ') run.pop_back();
    while (!run.empty() && run.front() == ' ') run.erase(run.begin());
    if (run.size() >= 3 && words.size() < 60) {
      words += (words.empty() ? "\"" : " \"") + run.substr(0, 40) + "\"";
    }
    start = j + 1;
  }
  if (!words.empty()) return "text " + words;
  return "bytes " + hex_bytes(record.data(), record.size());
}

}  // namespace msbin::guess::detail
