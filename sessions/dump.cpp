// The dump session: one text row for each record of a binary file.
#include <algorithm>
#include <charconv>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/code_page.hpp"
#include "msbin/decimal_text.hpp"
#include "msbin/record_codec.hpp"
#include "msbin/record_file.hpp"
#include "msbin/row_format.hpp"
#include "msbin/row_writer.hpp"
#include "msbin/sessions.hpp"
#include "ordered_work.hpp"
#include "record_reader.hpp"
#include "settings.hpp"

namespace msbin {

namespace {

using detail::chunks_in_flight;

// The records a chunk holds at most, and the text they may become: a mebibyte, less when many
// chunks are in flight, so that all of them stay well under the memory a run may take.
constexpr std::size_t dump_chunk_bytes = std::size_t{256} << 10;
std::size_t dump_chunk_text(std::size_t jobs) {
  return std::min(std::size_t{1} << 20, (std::size_t{24} << 20) / chunks_in_flight(jobs));
}

// About the most text a record becomes in any format, each kind's layout and the record number
// counted: the JSON key and punctuation of every cell, the longest number text, a string's
// bytes as JSON escapes.
std::size_t row_text_bound(const std::vector<const layout*>& layouts, bool numbered) {
  std::size_t most = 0;
  for (const layout* kind : layouts) {
    std::size_t row = 3 + (numbered ? 12 + max_number_text : 0);
    for (const std::size_t index : kind->visible) {
      const field& f = kind->fields[index];
      row += f.name.size() + 4 +
             (f.type == field_type::str   ? 6 * f.size
              : f.type == field_type::hex ? 2 * f.size
                                          : max_number_text);
    }
    most = std::max(most, row);
  }
  return most;
}

// Picks the kind of each record by the text of one field of the default layout.
class kind_selector {
 public:
  kind_selector(const layout& fields, const std::string& name, const code_page& strings,
                const number_text& numbers, bool trim = false) {
    for (const field& f : fields.fields) {
      if (f.name == name && f.visible()) {
        field_.fields = {f};
        field_.visible = {0};
        field_.record_size = fields.record_size;
      }
    }
    if (field_.fields.empty()) {
      throw settings_error("--layout-by: the layout has no field " + name +
                           " to tell the kinds by");
    }
    // The same number text as the rows', so that a kind's value is what dump writes for it.
    codec_ = std::make_unique<record_codec>(field_, strings, numbers, false, trim);
    text_ = std::make_unique<row_writer>(row_format::tsv, field_);
  }

  // The field's text in the record, as dump would write it.
  std::string_view text(const unsigned char* record, std::uint64_t number) {
    text_->clear();
    codec_->dump(record, number, *text_);
    std::string_view row = text_->data();
    row.remove_suffix(1);  // the line end
    return row;
  }

 private:
  layout field_;
  std::unique_ptr<record_codec> codec_;
  std::unique_ptr<row_writer> text_;
};

}  // namespace

struct dump_session::state {
  dump_settings settings;
  std::vector<layout> kinds;  // the default layout first, then settings.kinds' in order
  row_options rows;
  const number_text* numbers = nullptr;
};

dump_session::dump_session(dump_settings settings) : state_(std::make_unique<state>()) {
  state& s = *state_;
  s.settings = std::move(settings);
  const dump_settings& d = s.settings;
  s.kinds.reserve(1 + d.kinds.size());  // first stays where it is
  s.kinds.push_back(parse_layout_or_fail(d.layout, true));
  const layout& first = s.kinds.front();
  const code_page strings = code_page_or_fail(d.encoding, d.glyphs);
  if (d.pad_last && d.ignore_trailing) {
    throw settings_error("--ignore-trailing excludes --pad-last: the bytes are dropped or kept");
  }
  if (d.basic_numbers && d.fixed) {
    throw settings_error("--numbers basic excludes --fixed: BASIC's PRINT has its own notation");
  }
  if (d.basic_numbers && d.format == row_format::jsonl) {
    throw settings_error(
        "--numbers basic: BASIC's .25 and 1D+16 are no JSON numbers; dump CSV or TSV");
  }
  s.numbers = d.basic_numbers ? &basic_number_text() : &decimal_number_text(d.fixed);
  s.rows.delimiter = d.delimiter;
  if (d.record_numbers) s.rows.number_column = detail::number_column_for(first);
  // One field tells the kinds, and each of its values has one layout.
  for (const kind_layout& kind : d.kinds) {
    if (&kind == &d.kinds.front()) kind_selector(first, kind.field, strings, *s.numbers);
    const std::string kind_name = "--layout-by " + kind.field + "=" + kind.value;
    if (kind.field != d.kinds.front().field) {
      throw settings_error(kind_name + ": the kinds are told by field " + d.kinds.front().field +
                           " already");
    }
    if (kind.value.empty() ||
        std::any_of(d.kinds.begin(), d.kinds.begin() + (&kind - d.kinds.data()),
                    [&](const kind_layout& k) { return k.value == kind.value; })) {
      throw settings_error(kind_name + ": the kind has a layout already");
    }
    if (kind.value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "0123456789_.+-") != std::string::npos) {
      throw settings_error("--layout-by: " + kind.field + "=" + kind.value + ":" + kind.layout +
                           ": a kind's value is letters, digits and _ . + - (it names a file)");
    }
    layout parsed;
    try {
      parsed = parse_layout_or_fail(kind.layout, true);
      if (d.record_numbers) detail::number_column_for(parsed);
    } catch (const settings_error& e) {
      throw settings_error(kind_name + ": " + e.what());
    }
    if (parsed.record_size != first.record_size) {
      throw settings_error(kind_name + ": its records are " + std::to_string(parsed.record_size) +
                           " bytes, the layout's " + std::to_string(first.record_size));
    }
    s.kinds.push_back(std::move(parsed));
  }
}

dump_session::~dump_session() = default;

const layout& dump_session::fields() const { return state_->kinds.front(); }

bool dump_session::output_per_kind() const {
  return state_->kinds.size() > 1 && state_->settings.format != row_format::jsonl;
}

void dump_session::check(const byte_source& input) const {
  detail::check_record_file(input, state_->settings.skip, fields().record_size,
                            state_->settings.ignore_trailing || state_->settings.pad_last,
                            state_->settings.pad_option);
}

dump_report dump_session::run(byte_source& input, byte_sink& output,
                              std::span<byte_sink* const> kind_outputs,
                              const std::function<void(std::uint64_t)>& progress) {
  const dump_settings& options = state_->settings;
  const std::vector<layout>& kinds = state_->kinds;
  const layout& first_layout = kinds.front();
  const std::size_t record_size = first_layout.record_size;
  const row_options& row_options = state_->rows;
  const number_text& numbers = *state_->numbers;
  const bool per_kind = output_per_kind();
  if (per_kind && kind_outputs.size() != kinds.size() - 1) {
    throw std::invalid_argument("dump_session::run: an output for each kind is needed");
  }
  check(input);
  if (input.skip(options.skip) < options.skip) detail::fail_short_of_skip(options.skip);
  detail::record_reader reader(input, record_size, options.ignore_trailing, options.skip,
                               options.pad_option, options.pad_last);

  // Records are numbered as BASIC's GET counts them: the header counts too when it is a whole
  // number of records.
  const std::uint64_t header_records = detail::header_records(options.skip, record_size);
  const record_pick picked = pick_records(options.skip, record_size, options.first_record,
                                          options.last_record, options.count);
  if (picked.passed > 0) reader.pass(picked.passed);
  std::uint64_t left = picked.most;

  std::vector<byte_sink*> outputs(kinds.size(), &output);
  for (std::size_t k = 1; per_kind && k < kinds.size(); ++k) outputs[k] = kind_outputs[k - 1];
  // Rows of several kinds in one output stay in the records' order.
  const bool mixed = kinds.size() > 1 && !per_kind;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const bool first_in_output = k == 0 || outputs[k] != &output;
    if (options.bom && first_in_output) {
      outputs[k]->write(utf8_byte_order_mark.data(), utf8_byte_order_mark.size());
    }
    if (options.header && first_in_output) {
      row_writer names(options.format, kinds[k], row_options);
      names.header();
      outputs[k]->write(names.data().data(), names.size());
    }
  }

  // What a thread formats with: the codecs and their code page are not safe to share.
  struct formatter {
    code_page strings;
    std::vector<std::unique_ptr<record_codec>> codecs;  // one for each kind
    std::optional<kind_selector> selector;
  };
  auto make_formatter = [&] {
    auto f = std::make_unique<formatter>(
        formatter{code_page_or_fail(options.encoding, options.glyphs), {}, std::nullopt});
    for (const layout& kind : kinds) {
      f->codecs.push_back(
          std::make_unique<record_codec>(kind, f->strings, numbers, false, options.trim));
    }
    if (kinds.size() > 1) {
      f->selector.emplace(first_layout, options.kinds.front().field, f->strings, numbers,
                          options.trim);
    }
    return f;
  };

  // With basic_numbers, a number whose text does not read back, the first of a chunk kept.
  const auto add_inexact = [](dump_report& said, std::uint64_t record, const std::string& name) {
    if (said.inexact++ == 0) {
      said.first_inexact = record;
      said.inexact_field = name;
    }
  };
  // A chunk of records and the rows they become.
  struct dump_chunk {
    std::vector<unsigned char> records;
    std::size_t count = 0;
    std::uint64_t first = 0;       // the first record's number, counted from the first read
    std::uint64_t bytes_done = 0;  // of the input, at the chunk's end
    std::vector<std::unique_ptr<row_writer>> rows;  // one for each kind
    std::string mixed;                              // the rows of every kind, in order
    dump_report said;          // the chunk's stray zeros, inexact numbers and empty records
    std::exception_ptr error;  // the record_error of the chunk's first failing record
  };

  const std::size_t jobs = options.jobs == 0 ? available_processors() : options.jobs;
  std::vector<const layout*> layouts;
  for (const layout& kind : kinds) layouts.push_back(&kind);
  const std::size_t chunk = std::min(
      detail::records_per_chunk(record_size, std::min(options.chunk_bytes, dump_chunk_bytes)),
      std::max<std::size_t>(
          1, dump_chunk_text(jobs) / row_text_bound(layouts, options.record_numbers)));
  dump_report said;
  auto fill = [&](dump_chunk& c) {
    if (left == 0) return false;
    if (c.records.empty()) {
      c.records.resize(chunk * record_size);
      for (const layout& kind : kinds) {
        c.rows.push_back(std::make_unique<row_writer>(options.format, kind, row_options));
      }
    }
    c.count = reader.read(c.records.data(),
                          static_cast<std::size_t>(std::min<std::uint64_t>(chunk, left)));
    if (c.count == 0) return false;
    left -= c.count;
    c.first = reader.records_done() - c.count + 1;
    c.bytes_done = reader.bytes_done();
    return true;
  };
  auto work = [&](formatter& f, dump_chunk& c) {
    c.said = {};
    c.error = nullptr;
    try {
      if (kinds.size() == 1 && !options.skip_empty) {
        // One kind and every record a row: the notices' counts field by field over the
        // chunk, then its rows in one call.
        const std::uint64_t first = header_records + c.first;
        for (const std::size_t index : first_layout.visible) {
          const field& shown = first_layout.fields[index];
          std::size_t at = 0;
          const std::size_t found = count_stray_zeros(shown.type, c.records.data() + shown.offset,
                                                      c.count, record_size, at);
          if (found > 0) {
            dump_report::stray_zeros& z = c.said.stray[shown.name];
            if (z.count == 0) z.first = first + at;
            z.count += found;
          }
        }
        if (options.basic_numbers) {
          // In record order, for the first of them.
          for (std::size_t i = 0; i < c.count; ++i) {
            const unsigned char* record = &c.records[i * record_size];
            for (const std::size_t index : first_layout.visible) {
              const field& shown = first_layout.fields[index];
              if (!is_stray_zero(shown, record) && !number_reads_back(shown, record, numbers)) {
                add_inexact(c.said, first + i, shown.name);
              }
            }
          }
        }
        f.codecs[0]->dump_rows(c.records.data(), c.count, record_size, first,
                               !row_options.number_column.empty(), *c.rows[0]);
        return;
      }
      for (std::size_t i = 0; i < c.count; ++i) {
        const unsigned char* record = &c.records[i * record_size];
        if (options.skip_empty &&
            std::all_of(record, record + record_size, [](unsigned char b) { return b == 0; })) {
          ++c.said.empty;
          continue;
        }
        // The record's number as GET has it, in the rows and in every message.
        const std::uint64_t number = header_records + c.first + i;
        std::size_t k = 0;
        if (f.selector) {
          const std::string_view value = f.selector->text(record, number);
          for (std::size_t j = 1; j < kinds.size(); ++j) {
            if (options.kinds[j - 1].value == value) k = j;
          }
        }
        for (const std::size_t index : kinds[k].visible) {
          const field& shown = kinds[k].fields[index];
          if (!is_stray_zero(shown, record)) {
            if (options.basic_numbers && !number_reads_back(shown, record, numbers)) {
              add_inexact(c.said, number, shown.name);
            }
            continue;
          }
          dump_report::stray_zeros& z = c.said.stray[shown.name];
          if (z.count++ == 0) z.first = number;
        }
        row_writer& rows = *c.rows[k];
        if (row_options.number_column.empty()) {
          f.codecs[k]->dump(record, number, rows);
        } else {
          rows.begin_row();
          char* cell = rows.number_begin();
          rows.number_end(std::to_chars(cell, cell + max_number_text, number).ptr);
          f.codecs[k]->dump_cells(record, number, rows);
          rows.end_row();
        }
        if (mixed) {
          c.mixed.append(rows.data());
          rows.clear();
        }
      }
    } catch (const record_error&) {
      c.error = std::current_exception();
    }
  };
  auto finish = [&](dump_chunk& c) {
    // A failing record's chunk is written as far as it went only where rows go out one by
    // one.
    if (mixed) {
      output.write(c.mixed.data(), c.mixed.size());
      c.mixed.clear();
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      if (!c.error) outputs[k]->write(c.rows[k]->data().data(), c.rows[k]->size());
      c.rows[k]->clear();
    }
    if (c.error) std::rethrow_exception(c.error);
    said.add(c.said);
    if (progress) progress(options.skip + c.bytes_done);
  };
  detail::run_in_order<dump_chunk>(jobs, make_formatter, fill, work, finish);

  // A field of one name in several kinds is an mbf8 one where any is.
  for (auto& [name, z] : said.stray) {
    for (const layout& kind : kinds) {
      for (const field& f : kind.fields) {
        if (f.name == name && (z.size == 0 || f.size == 8)) z.size = f.size;
      }
    }
  }
  if (reader.padded() > 0) {
    said.padded_record = header_records + reader.records_done();
    said.padded_held = reader.padded();
    said.record_size = record_size;
  }
  return said;
}

void dump_report::add(const dump_report& later) {
  for (const auto& [name, z] : later.stray) {
    stray_zeros& here = stray[name];
    if (here.count == 0) here.first = z.first;
    here.count += z.count;
    here.size = std::max(here.size, z.size);
  }
  if (inexact == 0) {
    first_inexact = later.first_inexact;
    inexact_field = later.inexact_field;
  }
  inexact += later.inexact;
  // Only the last record can be short.
  if (later.padded_held > 0) {
    padded_record = later.padded_record;
    padded_held = later.padded_held;
    record_size = later.record_size;
  }
  empty += later.empty;
}

notices dump_notices(const dump_report& report) {
  notices said;
  for (const auto& [name, z] : report.stray) {
    said.push_back("field " + name + ": " + stray_zeros_written(z.count, z.first, z.size));
  }
  if (report.inexact > 0) {
    said.push_back(basic_numbers_inexact(report.inexact, report.first_inexact, report.inexact_field,
                                         "--numbers shortest"));
  }
  if (report.padded_held > 0) {
    said.push_back(
        short_record_padded(report.padded_record, report.padded_held, report.record_size));
  }
  if (report.empty > 0) {
    said.push_back(std::to_string(report.empty) + " unwritten " +
                   (report.empty == 1 ? "record" : "records") + " (all bytes 0) skipped");
  }
  return said;
}

}  // namespace msbin
