// mbf recode: rewrites the floating-point fields of every record between MBF and IEEE of the
// same size and copies every other byte as it is.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "msbin/array.h"
#include "msbin/describe.hpp"
#include "msbin/detail/format.hpp"
#include "msbin/layout.hpp"
#include "msbin/msbin.h"
#include "msbin/record_file.hpp"
#include "options.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "record_input.hpp"

namespace mbf {

namespace {

// Whether the IEEE value has no MBF form. -0.0 has one at both widths: BASIC's -0, the MBF
// zero with only the sign bit set, which load writes for "-0" too.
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

// Whether the IEEE value of size bytes is -0.0; if so, writes BASIC's -0 at mbf.
bool negative_zero_to_mbf(const unsigned char* ieee, unsigned char* mbf, std::size_t size) {
  using msbin::detail::ieee4_format;
  using msbin::detail::ieee8_format;
  using msbin::detail::mbf4_format;
  using msbin::detail::mbf8_format;
  if (size == 4) {
    if (std::memcmp(ieee, &ieee4_format::sign_bit, 4) != 0) return false;
    std::memcpy(mbf, &mbf4_format::negative_zero, 4);
  } else {
    if (std::memcmp(ieee, &ieee8_format::sign_bit, 8) != 0) return false;
    std::memcpy(mbf, &mbf8_format::negative_zero, 8);
  }
  return true;
}

template <typename T>
std::string decimal(const unsigned char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// One field that recode rewrites, and what happened to its values so far.
struct column {
  const msbin::field* field;
  bool (*flagged)(const unsigned char*) = nullptr;  // which of the kernel's flags count
  std::uint64_t count = 0;
  std::uint64_t first_record = 0;    // 1-based; 0 while none is flagged
  std::uint64_t negative_zeros = 0;  // IEEE -0.0 written as BASIC's -0
  std::uint64_t first_negative_zero = 0;
  std::uint64_t stray_zeros = 0;  // MBF zeros with other bits set, which become +0.0
  std::uint64_t first_stray_zero = 0;
};

class recoder {
 public:
  recoder(const msbin::layout& layout, const recode_options& options, std::string input_name)
      : layout_(layout), options_(options), input_name_(std::move(input_name)) {
    using msbin::field_type;
    for (const msbin::field& f : layout.fields) {
      if (options.to == recode_target::ieee) {
        if (f.type == field_type::mbf4 || f.type == field_type::mbf8) columns_.push_back({&f});
      } else {
        if (f.type == field_type::f4) columns_.push_back({&f, single_impossible});
        if (f.type == field_type::f8) columns_.push_back({&f, double_impossible});
      }
    }
    // A layout with nothing to convert is a mistake, not a request to copy the file.
    if (columns_.empty()) {
      throw failure(options.to == recode_target::ieee
                        ? "layout: no mbf4 or mbf8 field for --to ieee to convert"
                        : "layout: no f4 or f8 field for --to mbf to convert");
    }
  }

  // Rewrites count records in place; first_record is the 1-based number of the first.
  void convert(unsigned char* records, std::size_t count, std::uint64_t first_record) {
    const std::size_t stride = layout_.record_size;
    for (column& c : columns_) {
      const std::size_t size = c.field->size;
      const std::size_t offset = c.field->offset;
      // A record of one field is an array of values already; otherwise the field's values
      // are gathered into one, converted there and put back.
      unsigned char* values = records;
      if (stride != size) {
        gathered_.resize(count * size);
        for (std::size_t i = 0; i < count; ++i) {
          std::memcpy(&gathered_[i * size], records + i * stride + offset, size);
        }
        values = gathered_.data();
      }
      convert_values(c, values, values, count, first_record);
      if (stride != size) {
        for (std::size_t i = 0; i < count; ++i) {
          std::memcpy(records + i * stride + offset, &gathered_[i * size], size);
        }
      }
    }
  }

  // Converts count records from src into dest, which do not overlap.
  void convert_copy(const unsigned char* src, unsigned char* dest, std::size_t count,
                    std::uint64_t first_record) {
    // A record of one converted field goes straight from one to the other.
    if (columns_.size() == 1 && columns_[0].field->size == layout_.record_size) {
      convert_values(columns_[0], src, dest, count, first_record);
      return;
    }
    std::memcpy(dest, src, count * layout_.record_size);
    convert(dest, count, first_record);
  }

  // Says on standard error what was lost or replaced, a line for each field concerned.
  void report() const {
    const bool to_ieee = options_.to == recode_target::ieee;
    for (const column& c : columns_) {
      if (c.negative_zeros != 0) {
        std::fprintf(
            stderr,
            "mbf: %s: field %s: %llu %s -0, written as BASIC's -0 (%s), the first in record "
            "%llu\n",
            input_name_.c_str(), c.field->name.c_str(),
            static_cast<unsigned long long>(c.negative_zeros),
            c.negative_zeros == 1 ? "value was" : "values were",
            msbin::hex_bytes(c.field->size == 4 ? msbin::detail::mbf4_format::negative_zero
                                                : msbin::detail::mbf8_format::negative_zero,
                             c.field->size)
                .c_str(),
            static_cast<unsigned long long>(c.first_negative_zero));
      }
      if (c.stray_zeros != 0) {
        std::fprintf(stderr,
                     "mbf: %s: field %s: %llu MBF %s with other bits set became +0.0, the first "
                     "in record %llu\n",
                     input_name_.c_str(), c.field->name.c_str(),
                     static_cast<unsigned long long>(c.stray_zeros),
                     c.stray_zeros == 1 ? "zero" : "zeros",
                     static_cast<unsigned long long>(c.first_stray_zero));
      }
      if (c.count == 0) continue;
      const bool one = c.count == 1;
      const char* what = to_ieee
                             ? (one ? "value lost low-order bits" : "values lost low-order bits")
                         : one ? "value had no MBF form and was written as a zero"
                               : "values had no MBF form and were written as zeros";
      std::fprintf(stderr, "mbf: %s: field %s: %llu %s, the first in record %llu\n",
                   input_name_.c_str(), c.field->name.c_str(),
                   static_cast<unsigned long long>(c.count), what,
                   static_cast<unsigned long long>(c.first_record));
    }
  }

 private:
  // Converts count values of the column from src to dest, which are the same array or do not
  // overlap, and counts the flagged ones.
  void convert_values(column& c, const unsigned char* src, unsigned char* dest, std::size_t count,
                      std::uint64_t first_record) {
    switch (c.field->type) {
      case msbin::field_type::mbf4:
      case msbin::field_type::mbf8: {
        count_stray_zeros(c, src, count, first_record);
        const msbin_array_result r =
            c.field->size == 4 ? msbin_mbf4_to_ieee4(src, reinterpret_cast<float*>(dest), count)
                               : msbin_mbf8_to_ieee8(src, reinterpret_cast<double*>(dest), count);
        if (r.count > 0) flag(c, r.count, first_record + r.first);
        return;
      }
      case msbin::field_type::f4:
      case msbin::field_type::f8: {
        // The sources must outlive the conversion, to tell -0.0 from the impossible values and
        // to name one: in place, they are copied first.
        const std::size_t size = c.field->size;
        if (src == dest) {
          source_.assign(src, src + count * size);
          src = source_.data();
        }
        const msbin_array_result r =
            size == 4 ? msbin_ieee4_to_mbf4(reinterpret_cast<const float*>(src), dest, count)
                      : msbin_ieee8_to_mbf8(reinterpret_cast<const double*>(src), dest, count);
        // The single-precision conversion writes -0.0 as the plain MBF zero; BASIC's -0 is the
        // sign-only zero, which the double-precision one writes (and flags).
        const std::size_t first_zero = size == 4 ? 0 : r.first;
        for (std::size_t i = first_zero; i < count && (size == 4 || r.count > 0); ++i) {
          const unsigned char* value = src + i * size;
          if (negative_zero_to_mbf(value, dest + i * size, size)) {
            if (c.negative_zeros++ == 0) c.first_negative_zero = first_record + i;
            continue;
          }
          if (!c.flagged(value)) continue;
          if (options_.impossible == impossible_policy::error) {
            throw failure(input_name_ + ": record " + std::to_string(first_record + i) +
                          ", field " + c.field->name + ": " +
                          (size == 4 ? decimal<float>(value) : decimal<double>(value)) +
                          " has no MBF form (--impossible zero writes zeros instead)");
          }
          flag(c, 1, first_record + i);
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
    msbin::field value = *c.field;
    value.offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!msbin::is_stray_zero(value, values + i * value.size)) continue;
      if (c.stray_zeros++ == 0) c.first_stray_zero = first_record + i;
    }
  }

  static void flag(column& c, std::uint64_t count, std::uint64_t record) {
    if (c.count == 0) c.first_record = record;
    c.count += count;
  }

  const msbin::layout& layout_;
  const recode_options& options_;
  std::string input_name_;
  std::vector<column> columns_;
  std::vector<unsigned char> gathered_;
  std::vector<unsigned char> source_;
};

}  // namespace

int recode(const recode_options& options) {
  const msbin::layout layout = parse_layout_or_fail(options.layout);
  input_file input(options.input);
  refuse_output_over_input(input, options.output);
  // The layout's own fault comes first: no input could mend it.
  recoder converter(layout, options, input.name());
  record_reader reader(input, options.skip, layout.record_size, options.ignore_trailing);
  output_file output(options.output);

  progress shown(input.size(), output.on_terminal());
  const std::size_t chunk = records_per_chunk(layout.record_size, options.chunk_bytes);
  byte_buffer buffer(chunk * layout.record_size);
  if (const auto size = input.size()) {
    // A regular file is read through mappings of the page cache, which spares the copy that
    // reading it would make; the header and the trailing bytes go over as they are.
    std::uint64_t offset = 0;
    for (std::uint64_t left = options.skip; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      output.write(buffer.data(), input.read_at(offset, buffer.data(), n));
      offset += n;
      left -= n;
    }
    const std::uint64_t records = (*size - options.skip) / layout.record_size;
    for (std::uint64_t done = 0; done < records;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk, records - done));
      const input_file::window source(input, offset, n * layout.record_size);
      converter.convert_copy(source.data(), buffer.data(), n, done + 1);
      output.write(buffer.data(), n * layout.record_size);
      offset += n * layout.record_size;
      done += n;
      shown.update(offset);
    }
    const std::size_t trailing = static_cast<std::size_t>(*size - offset);
    output.write(buffer.data(), input.read_at(offset, buffer.data(), trailing));
    output.commit();
    converter.report();
    return 0;
  }
  // The bytes before the first record go over as they are.
  for (std::uint64_t left = options.skip; left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const std::size_t got = input.read(buffer.data(), want);
    output.write(buffer.data(), got);
    if (got < want) fail_short_of_skip(input, options.skip);
    left -= got;
  }

  for (std::size_t records; (records = reader.read(buffer.data(), chunk)) > 0;) {
    converter.convert(buffer.data(), records, reader.records_done() - records + 1);
    output.write(buffer.data(), records * layout.record_size);
    shown.update(options.skip + reader.bytes_done());
  }
  output.write(reader.trailing());
  output.commit();
  converter.report();
  return 0;
}

namespace {

const choices<recode_target> targets{{"ieee", recode_target::ieee}, {"mbf", recode_target::mbf}};
const choices<impossible_policy> policies{{"error", impossible_policy::error},
                                          {"zero", impossible_policy::zero}};

}  // namespace

command_runner add_recode_command(CLI::App& app) {
  auto options = std::make_shared<recode_options>();
  auto to = std::make_shared<std::string>();
  auto impossible = std::make_shared<std::string>("error");
  CLI::App* command =
      app.add_subcommand("recode", "Rewrite the floating-point fields between MBF and IEEE");
  command->add_option("--layout", options->layout, layout_help)->required();
  add_choice(command, "--to", *to, targets,
             "ieee: mbf4/mbf8 fields to IEEE; mbf: f4/f8 fields to MBF")
      ->required();
  command->add_option("--skip", options->skip, "Bytes before the first record, copied as they are")
      ->check(byte_count);
  add_choice(command, "--impossible", *impossible, policies,
             "A value without MBF form: error, or zero for an MBF zero with its sign (error)");
  command->add_flag("--ignore-trailing", options->ignore_trailing,
                    "Copy bytes after the last whole record as they are");
  command->add_option("-o,--output", options->output, "Output file (standard output)");
  command->add_option("FILE", options->input, "Input file, - for standard input");
  return [=] {
    options->to = targets.at(*to);
    options->impossible = policies.at(*impossible);
    options->layout = layout_text(options->layout);
    return recode(*options);
  };
}

}  // namespace mbf
