// The recode session: rewrites the floating-point fields of each record between MBF and IEEE
// of the same size and copies every other byte as it is.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "msbin/array.h"
#include "msbin/describe.hpp"
#include "msbin/detail/format.hpp"
#include "msbin/detail/page_buffer.hpp"
#include "msbin/msbin.h"
#include "msbin/record_file.hpp"
#include "msbin/sessions.hpp"
#include "msbin/text.hpp"
#include "record_reader.hpp"

namespace msbin {

namespace {

// Whether the IEEE value has no MBF form. -0.0 has one at both widths: BASIC's -0.
bool single_impossible(const unsigned char* ieee) {
  float value;
  float ignored;
  std::memcpy(&value, ieee, 4);
  return _fieeetomsbin(&value, &ignored) != 0;
}

bool double_impossible(const unsigned char* ieee) {
  double value;
  double ignored;
  std::memcpy(&value, ieee, 8);
  return _dieeetomsbin(&value, &ignored) != 0 && !(value == 0 && std::signbit(value));
}

// The IEEE value as dump writes it.
template <typename T>
std::string decimal(const unsigned char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  char text[64];
  if constexpr (sizeof value == 4) {
    return std::string(text, format_f4(text, value));
  } else {
    return std::string(text, format_f8(text, value));
  }
}

// One field that recode rewrites, and what happened to its values so far.
struct column {
  const field* converted;
  bool (*flagged)(const unsigned char*) = nullptr;  // which of the kernel's flags count
  std::uint64_t count = 0;
  std::uint64_t first_record = 0;    // 1-based; 0 while none is flagged
  std::uint64_t negative_zeros = 0;  // IEEE -0.0 written as BASIC's -0
  std::uint64_t first_negative_zero = 0;
  std::uint64_t stray_zeros = 0;  // MBF zeros with other bits set, which become +0.0
  std::uint64_t first_stray_zero = 0;
};

// Values converted a block of this many bytes at a time: well inside the L2 cache.
constexpr std::size_t block_bytes = std::size_t{64} << 10;

}  // namespace

struct recode_session::state {
  recode_settings settings;
  layout fields;
  std::vector<column> columns;
  std::vector<unsigned char> gathered;
  std::vector<unsigned char> source;

  // Rewrites count records in place; first_record is the 1-based number of the first.
  void convert(unsigned char* records, std::size_t count, std::uint64_t first_record) {
    const std::size_t stride = fields.record_size;
    for (column& c : columns) {
      const std::size_t size = c.converted->size;
      const std::size_t offset = c.converted->offset;
      // A record of one field is an array of values already; otherwise the field's values
      // are gathered into one, converted there with one call and put back.
      unsigned char* values = records;
      if (stride != size) {
        gathered.resize(count * size);
        for (std::size_t i = 0; i < count; ++i) {
          std::memcpy(&gathered[i * size], records + i * stride + offset, size);
        }
        values = gathered.data();
      }
      convert_values(c, values, values, count, first_record);
      if (stride != size) {
        for (std::size_t i = 0; i < count; ++i) {
          std::memcpy(records + i * stride + offset, &gathered[i * size], size);
        }
      }
    }
  }

  // Whether the records are one converted field each, values that convert straight from one
  // buffer into another: in place, the conversions first copy what they convert.
  bool one_field() const {
    return columns.size() == 1 && columns[0].converted->size == fields.record_size;
  }

  // Converts count records from src into dest, which do not overlap.
  void convert_copy(const unsigned char* src, unsigned char* dest, std::size_t count,
                    std::uint64_t first_record) {
    if (one_field()) {
      convert_values(columns[0], src, dest, count, first_record);
      return;
    }
    std::memcpy(dest, src, count * fields.record_size);
    convert(dest, count, first_record);
  }

  // Converts count values of the column from src to dest, which are the same array or do not
  // overlap, and counts the flagged ones.
  void convert_values(column& c, const unsigned char* src, unsigned char* dest, std::size_t count,
                      std::uint64_t first_record) {
    switch (c.converted->type) {
      case field_type::mbf4:
      case field_type::mbf8: {
        // A block at a time, so that the conversion reads the values from the cache the
        // count of stray zeros brought them into.
        const std::size_t size = c.converted->size;
        const std::size_t block = block_bytes / size;
        for (std::size_t start = 0; start < count; start += block) {
          const std::size_t n = std::min(block, count - start);
          const unsigned char* from = src + start * size;
          unsigned char* to = dest + start * size;
          count_stray_zeros(c, from, n, first_record + start);
          const msbin_array_result r =
              size == 4 ? msbin_mbf4_to_ieee4(from, reinterpret_cast<float*>(to), n)
                        : msbin_mbf8_to_ieee8(from, reinterpret_cast<double*>(to), n);
          if (r.count > 0) flag(c, r.count, first_record + start + r.first);
        }
        return;
      }
      case field_type::f4:
      case field_type::f8: {
        // The sources must outlive the conversion, to tell -0.0 from the impossible values and
        // to name one: in place, they are copied first.
        const std::size_t size = c.converted->size;
        if (src == dest) {
          source.assign(src, src + count * size);
          src = source.data();
        }
        const std::size_t block = block_bytes / size;
        for (std::size_t start = 0; start < count; start += block) {
          const std::size_t n = std::min(block, count - start);
          const unsigned char* from = src + start * size;
          unsigned char* to = dest + start * size;
          const msbin_array_result r =
              size == 4 ? msbin_ieee4_to_mbf4(reinterpret_cast<const float*>(from), to, n)
                        : msbin_ieee8_to_mbf8(reinterpret_cast<const double*>(from), to, n);
          // The single-precision conversion writes -0.0 as the plain MBF zero, unflagged;
          // BASIC's -0 is the sign-only zero, which the double-precision one writes (and
          // flags). A block with neither a flag nor a single -0.0 has nothing more to do.
          if (r.count == 0 && (size == 8 || !has_negative_zero4(from, n))) continue;
          for (std::size_t i = size == 4 ? 0 : r.first; i < n; ++i) {
            const unsigned char* value = from + i * size;
            const std::uint64_t record = first_record + start + i;
            if (negative_zero_to_mbf(value, to + i * size, size)) {
              if (c.negative_zeros++ == 0) c.first_negative_zero = record;
              continue;
            }
            if (!c.flagged(value)) continue;
            if (settings.impossible == impossible_policy::error) {
              throw record_error(record_error::place::record, record, c.converted->name,
                                 (size == 4 ? decimal<float>(value) : decimal<double>(value)) +
                                     " has no MBF form (--impossible zero writes zeros instead)");
            }
            flag(c, 1, record);
          }
        }
        return;
      }
      default:
        return;
    }
  }

  // The values, which are the same array or do not overlap with the converted ones, are read
  // before they are converted.
  static void count_stray_zeros(column& c, const unsigned char* values, std::size_t count,
                                std::uint64_t first_record) {
    std::size_t first = 0;
    const std::size_t found =
        msbin::count_stray_zeros(c.converted->type, values, count, c.converted->size, first);
    if (found > 0 && c.stray_zeros == 0) c.first_stray_zero = first_record + first;
    c.stray_zeros += found;
  }

  static void flag(column& c, std::uint64_t count, std::uint64_t record) {
    if (c.count == 0) c.first_record = record;
    c.count += count;
  }

  // What was lost or replaced, a line for each field concerned.
  notices report() const {
    const bool to_ieee = settings.to == recode_target::ieee;
    notices said;
    for (const column& c : columns) {
      const std::string name = "field " + c.converted->name + ": ";
      if (c.negative_zeros != 0) {
        said.push_back(name + std::to_string(c.negative_zeros) +
                       (c.negative_zeros == 1 ? " value was" : " values were") +
                       " -0, written as BASIC's -0 (" +
                       hex_bytes(c.converted->size == 4 ? detail::mbf4_format::negative_zero
                                                        : detail::mbf8_format::negative_zero,
                                 c.converted->size) +
                       "), the first in record " + std::to_string(c.first_negative_zero));
      }
      if (c.stray_zeros != 0) {
        said.push_back(name + std::to_string(c.stray_zeros) + " MBF " +
                       (c.stray_zeros == 1 ? "zero" : "zeros") +
                       " with other bits set became +0.0, the first in record " +
                       std::to_string(c.first_stray_zero));
      }
      if (c.count == 0) continue;
      if (to_ieee) {
        said.push_back(name + lost_bits(c.count, c.first_record));
        continue;
      }
      const char* what = c.count == 1 ? "value had no MBF form and was written as a zero"
                                      : "values had no MBF form and were written as zeros";
      said.push_back(name + std::to_string(c.count) + " " + what + ", the first in record " +
                     std::to_string(c.first_record));
    }
    return said;
  }
};

recode_session::recode_session(recode_settings settings) : state_(std::make_unique<state>()) {
  state& s = *state_;
  s.settings = std::move(settings);
  s.fields = parse_layout_or_fail(s.settings.layout);
  for (const field& f : s.fields.fields) {
    if (s.settings.to == recode_target::ieee) {
      if (f.type == field_type::mbf4 || f.type == field_type::mbf8) s.columns.push_back({&f});
    } else {
      if (f.type == field_type::f4) s.columns.push_back({&f, single_impossible});
      if (f.type == field_type::f8) s.columns.push_back({&f, double_impossible});
    }
  }
  // A layout with nothing to convert is a mistake, not a request to copy the file.
  if (s.columns.empty()) {
    throw settings_error(s.settings.to == recode_target::ieee
                             ? "layout: no mbf4 or mbf8 field for --to ieee to convert"
                             : "layout: no f4 or f8 field for --to mbf to convert");
  }
}

recode_session::~recode_session() = default;

void recode_session::check(const byte_source& input) const {
  detail::check_record_file(input, state_->settings.skip, state_->fields.record_size,
                            state_->settings.ignore_trailing);
}

notices recode_session::run(byte_source& input, byte_sink& output,
                            const std::function<void(std::uint64_t)>& progress) {
  state& s = *state_;
  const recode_settings& options = s.settings;
  const std::size_t record_size = s.fields.record_size;
  check(input);
  const std::size_t chunk = detail::records_per_chunk(record_size, options.chunk_bytes);
  const detail::page_buffer buffer(chunk * record_size);
  detail::page_buffer read;  // the records read, when the input does not lend them
  // Records are numbered as BASIC's GET counts them, a header of whole records included.
  const std::uint64_t first = record_number(options.skip, record_size, 0);
  // The bytes before the first record go over as they are.
  for (std::uint64_t left = options.skip; left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const std::size_t got = input.read(buffer.data(), want);
    output.write(buffer.data(), got);
    if (got < want) detail::fail_short_of_skip(options.skip);
    left -= got;
  }
  if (const auto size = input.size()) {
    // A source that lends its bytes (a mapped file) spares the copy that reading it makes.
    const std::uint64_t records = *size / record_size;
    for (std::uint64_t done = 0; done < records;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk, records - done));
      if (const unsigned char* from = input.borrow(n * record_size)) {
        s.convert_copy(from, buffer.data(), n, first + done);
      } else {
        // Records of one field are read into a buffer of their own and convert from it into
        // the output's; others are read into the output's and converted there.
        if (s.one_field() && !read.data()) read = detail::page_buffer(buffer.size());
        unsigned char* into = s.one_field() ? read.data() : buffer.data();
        if (input.read(into, n * record_size) < n * record_size) {
          throw input_error("ended before the size it had when it was opened");
        }
        if (s.one_field()) {
          s.convert_copy(into, buffer.data(), n, first + done);
        } else {
          s.convert(into, n, first + done);
        }
      }
      output.write(buffer.data(), n * record_size);
      done += n;
      if (progress) progress(options.skip + done * record_size);
    }
    const std::size_t trailing = input.read(buffer.data(), buffer.size());
    output.write(buffer.data(), trailing);
    return s.report();
  }
  detail::record_reader reader(input, record_size, options.ignore_trailing, options.skip);
  if (s.one_field()) read = detail::page_buffer(buffer.size());
  unsigned char* const into = s.one_field() ? read.data() : buffer.data();
  for (std::size_t records; (records = reader.read(into, chunk)) > 0;) {
    const std::uint64_t number = first + reader.records_done() - records;
    if (s.one_field()) {
      s.convert_copy(into, buffer.data(), records, number);
    } else {
      s.convert(into, records, number);
    }
    output.write(buffer.data(), records * record_size);
    if (progress) progress(options.skip + reader.bytes_done());
  }
  output.write(reader.trailing().data(), reader.trailing().size());
  return s.report();
}

}  // namespace msbin
