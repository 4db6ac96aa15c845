// The record length comes from periodicity: arranged in rows of L bytes, the bytes of a file of
// L-byte records fall into columns that each hold one kind of byte (the text of one field, the
// exponent bytes of one number, a CR LF), so the column explains much of the bytes' variation.
// The share it explains, adjusted for the columns' own degrees of freedom, is eta squared of
// one-way analysis of variance; it is judged against the same bytes shuffled, which have no
// period at all.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "internal.hpp"

namespace msbin::guess::detail {

namespace {

// The longest record length tried; BASIC's own default is 128 and its limit 32767.
constexpr std::size_t longest_period = 2048;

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

}  // namespace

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

}  // namespace msbin::guess::detail
