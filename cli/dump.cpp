// mbf dump: one text row for each record of a binary file.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "msbin/code_page.hpp"
#include "msbin/decimal_text.hpp"
#include "msbin/record_codec.hpp"
#include "msbin/record_file.hpp"
#include "msbin/row_writer.hpp"
#include "options.hpp"
#include "ordered_work.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "record_input.hpp"

namespace mbf {

namespace {

const choices<bool> number_styles{{"shortest", false}, {"basic", true}};

// The records a chunk holds at most, and the text they may become: a mebibyte, less when many
// chunks are in flight, so that all of them stay well under the memory a run may take.
constexpr std::size_t dump_chunk_bytes = std::size_t{256} << 10;
std::size_t dump_chunk_text(std::size_t jobs) {
  return std::min(std::size_t{1} << 20, (std::size_t{24} << 20) / chunks_in_flight(jobs));
}

// About the most text a record becomes in any format, each kind's layout and the record number
// counted: the JSON key and punctuation of every cell, the longest number text, a string's
// bytes as JSON escapes.
std::size_t row_text_bound(const std::vector<const msbin::layout*>& layouts, bool numbered) {
  std::size_t most = 0;
  for (const msbin::layout* layout : layouts) {
    std::size_t row = 3 + (numbered ? 12 + msbin::max_number_text : 0);
    for (const std::size_t index : layout->visible) {
      const msbin::field& f = layout->fields[index];
      row += f.name.size() + 4 +
             (f.type == msbin::field_type::str   ? 6 * f.size
              : f.type == msbin::field_type::hex ? 2 * f.size
                                                 : msbin::max_number_text);
    }
    most = std::max(most, row);
  }
  return most;
}

msbin::row_options dump_row_options(const dump_options& options, const msbin::layout& layout) {
  msbin::row_options rows;
  rows.delimiter = options.delimiter;
  if (options.record_numbers) rows.number_column = number_column_for(layout);
  return rows;
}

// The numbers whose --numbers basic text does not read back: how many, and the first.
struct inexact_numbers {
  std::uint64_t count = 0;
  std::uint64_t first = 0;  // record number
  std::string field;
  void add(std::uint64_t record, const std::string& name) {
    if (count++ == 0) {
      first = record;
      field = name;
    }
  }
  void add(const inexact_numbers& later) {
    if (count == 0) {
      first = later.first;
      field = later.field;
    }
    count += later.count;
  }
};

// One kind of record: its layout, and the rows it becomes.
struct record_kind {
  std::string value;  // the selecting field's text for this kind; empty for the default one
  msbin::layout layout;
  std::unique_ptr<output_file> own_output;  // CSV and TSV: a file for each kind
  output_file* output = nullptr;
};

// The file of a kind's rows: "sales.csv" becomes "sales-2.csv" for the kind of value 2.
std::string kind_file(const std::string& output, const std::string& value) {
  const std::size_t slash = output.rfind('/');
  const std::size_t dot = output.rfind('.');
  const std::size_t at =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : output.size();
  return output.substr(0, at) + "-" + value + output.substr(at);
}

// Picks the kind of each record by the text of one field of the default layout.
class kind_selector {
 public:
  kind_selector(const msbin::layout& layout, const std::string& field,
                const msbin::code_page& strings, const msbin::number_text& numbers) {
    for (const msbin::field& f : layout.fields) {
      if (f.name == field && f.visible()) {
        field_.fields = {f};
        field_.visible = {0};
        field_.record_size = layout.record_size;
      }
    }
    if (field_.fields.empty()) {
      throw failure("--layout-by: the layout has no field " + field + " to tell the kinds by");
    }
    // The same number text as the rows', so that a kind's value is what dump writes for it.
    codec_ = std::make_unique<msbin::record_codec>(field_, strings, numbers);
    text_ = std::make_unique<msbin::row_writer>(msbin::row_format::tsv, field_);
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
  msbin::layout field_;
  std::unique_ptr<msbin::record_codec> codec_;
  std::unique_ptr<msbin::row_writer> text_;
};

// A --layout-by argument: FIELD=VALUE:LAYOUT.
struct kind_option {
  std::string field;
  std::string value;
  std::string layout;
};

kind_option parse_kind_option(const std::string& text) {
  const std::size_t equals = text.find('=');
  const std::size_t colon = equals == std::string::npos ? equals : text.find(':', equals);
  if (equals == 0 || colon == std::string::npos || colon == equals + 1) {
    throw failure("--layout-by: " + text + " is not FIELD=VALUE:LAYOUT");
  }
  kind_option kind{text.substr(0, equals), text.substr(equals + 1, colon - equals - 1),
                   layout_text(text.substr(colon + 1))};
  return kind;
}

}  // namespace

int dump(const dump_options& options) {
  const msbin::layout layout = parse_layout_or_fail(options.layout, true);
  const msbin::code_page strings = code_page_or_fail(options.encoding, options.glyphs);
  const msbin::row_options row_options = dump_row_options(options, layout);
  const msbin::number_text& numbers = options.basic_numbers
                                          ? msbin::basic_number_text()
                                          : msbin::decimal_number_text(options.fixed);
  input_file input(options.input);
  refuse_output_over_input(input, options.output);
  record_reader reader(input, options.skip, layout.record_size, options.ignore_trailing,
                       "--pad-last", options.pad_last);
  if (input.skip(options.skip) < options.skip) fail_short_of_skip(input, options.skip);

  // Records are numbered as BASIC's GET counts them: the header counts too when it is a whole
  // number of records.
  const std::uint64_t header_records =
      options.skip % layout.record_size == 0 ? options.skip / layout.record_size : 0;
  const std::uint64_t first_wanted = std::max(options.first_record, header_records + 1);
  const std::uint64_t passed = first_wanted - header_records - 1;  // records not dumped
  if (passed > 0) reader.pass(passed);
  std::uint64_t left = options.count.value_or(UINT64_MAX);
  if (options.last_record) {
    left = std::min(left, *options.last_record >= first_wanted
                              ? *options.last_record - first_wanted + 1
                              : std::uint64_t{0});
  }

  // The kinds of record: the default layout's, and one for each --layout-by.
  std::vector<record_kind> kinds(1);
  kinds.front().layout = layout;
  std::optional<kind_option> selecting;
  const bool file_per_kind =
      !options.layout_by.empty() && options.format != msbin::row_format::jsonl;
  if (file_per_kind && (options.output == "-" || options.output.empty())) {
    throw failure(
        "--layout-by: CSV and TSV rows of several kinds go to a file for each kind; "
        "name the first with -o, or dump JSON Lines");
  }
  for (const std::string& text : options.layout_by) {
    const kind_option option = parse_kind_option(text);
    if (!selecting) {
      selecting = option;
      kind_selector(layout, option.field, strings, numbers);  // refuses a field the layout lacks
    }
    // One field tells the kinds, and each of its values has one layout.
    const std::string kind_name = "--layout-by " + option.field + "=" + option.value;
    if (option.field != selecting->field) {
      throw failure(kind_name + ": the kinds are told by field " + selecting->field + " already");
    }
    for (const record_kind& k : kinds) {
      if (k.value == option.value) throw failure(kind_name + ": the kind has a layout already");
    }
    if (option.value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789_.+-") != std::string::npos) {
      throw failure("--layout-by: " + text +
                    ": a kind's value is letters, digits and _ . + - (it names a file)");
    }
    record_kind kind;
    kind.value = option.value;
    try {
      kind.layout = parse_layout_or_fail(option.layout, true);
      if (options.record_numbers) number_column_for(kind.layout);
    } catch (const failure& e) {
      throw failure("--layout-by " + option.field + "=" + option.value + ": " + e.what());
    }
    if (kind.layout.record_size != layout.record_size) {
      throw failure("--layout-by " + option.field + "=" + option.value + ": its records are " +
                    std::to_string(kind.layout.record_size) + " bytes, the layout's " +
                    std::to_string(layout.record_size));
    }
    kinds.push_back(std::move(kind));
  }
  // Rows of several kinds in one output stay in the records' order.
  const bool mixed = kinds.size() > 1 && !file_per_kind;
  output_file output(options.output);
  for (record_kind& kind : kinds) {
    kind.output = &output;
    if (file_per_kind && !kind.value.empty()) {
      kind.own_output = std::make_unique<output_file>(kind_file(options.output, kind.value));
      kind.output = kind.own_output.get();
    }
    const bool first_in_output = kind.output != &output || &kind == &kinds.front();
    if (options.bom && first_in_output) kind.output->write(msbin::utf8_byte_order_mark);
    if (options.header && first_in_output) {
      msbin::row_writer names(options.format, kind.layout, row_options);
      names.header();
      kind.output->write(names.data());
    }
  }

  // What a thread formats with: the codecs and their code page are not safe to share.
  struct formatter {
    msbin::code_page strings;
    std::vector<std::unique_ptr<msbin::record_codec>> codecs;  // one for each kind
    std::optional<kind_selector> selector;
  };
  auto make_formatter = [&] {
    auto f = std::make_unique<formatter>(
        formatter{code_page_or_fail(options.encoding, options.glyphs), {}, std::nullopt});
    for (const record_kind& kind : kinds) {
      f->codecs.push_back(std::make_unique<msbin::record_codec>(kind.layout, f->strings, numbers));
    }
    if (selecting) f->selector.emplace(layout, selecting->field, f->strings, numbers);
    return f;
  };

  // A chunk of records and the rows they become.
  struct dump_chunk {
    std::unique_ptr<byte_buffer> records;
    std::size_t count = 0;
    std::uint64_t first = 0;       // the first record's number, counted from the first read
    std::uint64_t bytes_done = 0;  // of the input, at the chunk's end
    std::vector<std::unique_ptr<msbin::row_writer>> rows;  // one for each kind
    std::string mixed;                                     // the rows of every kind, in order
    std::uint64_t empty = 0;
    // MBF zeros with other bits set, which the text cannot keep: for each field name, how many
    // and the first record's number.
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> stray_zeros;
    inexact_numbers inexact;   // --numbers basic: values its text does not keep
    std::exception_ptr error;  // the record_error of the chunk's first failing record
  };

  progress shown(input.size(), output.on_terminal());
  std::vector<const msbin::layout*> layouts;
  for (const record_kind& kind : kinds) layouts.push_back(&kind.layout);
  const std::size_t chunk = std::min(
      records_per_chunk(layout.record_size, std::min(options.chunk_bytes, dump_chunk_bytes)),
      std::max<std::size_t>(
          1, dump_chunk_text(options.jobs) / row_text_bound(layouts, options.record_numbers)));
  std::uint64_t empty = 0;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> stray_zeros;
  inexact_numbers inexact;
  auto fill = [&](dump_chunk& c) {
    if (left == 0) return false;
    if (!c.records) {
      c.records = std::make_unique<byte_buffer>(chunk * layout.record_size);
      for (const record_kind& kind : kinds) {
        c.rows.push_back(
            std::make_unique<msbin::row_writer>(options.format, kind.layout, row_options));
      }
    }
    c.count = reader.read(c.records->data(),
                          static_cast<std::size_t>(std::min<std::uint64_t>(chunk, left)));
    if (c.count == 0) return false;
    left -= c.count;
    c.first = reader.records_done() - c.count + 1;
    c.bytes_done = reader.bytes_done();
    return true;
  };
  auto work = [&](formatter& f, dump_chunk& c) {
    c.empty = 0;
    c.stray_zeros.clear();
    c.inexact = {};
    c.error = nullptr;
    try {
      for (std::size_t i = 0; i < c.count; ++i) {
        const unsigned char* record = &(*c.records)[i * layout.record_size];
        if (options.skip_empty && std::all_of(record, record + layout.record_size,
                                              [](unsigned char b) { return b == 0; })) {
          ++c.empty;
          continue;
        }
        std::size_t k = 0;
        if (f.selector) {
          const std::string_view value = f.selector->text(record, c.first + i);
          for (std::size_t j = 0; j < kinds.size(); ++j) {
            if (kinds[j].value == value) k = j;
          }
        }
        for (const std::size_t index : kinds[k].layout.visible) {
          const msbin::field& field = kinds[k].layout.fields[index];
          if (!msbin::is_stray_zero(field, record)) {
            if (options.basic_numbers && !msbin::number_reads_back(field, record, numbers))
              c.inexact.add(header_records + c.first + i, field.name);
            continue;
          }
          auto& [count, first] = c.stray_zeros[field.name];
          if (count++ == 0) first = header_records + c.first + i;
        }
        msbin::row_writer& rows = *c.rows[k];
        if (row_options.number_column.empty()) {
          f.codecs[k]->dump(record, c.first + i, rows);
        } else {
          rows.begin_row();
          char* number = rows.number_begin();
          rows.number_end(
              std::to_chars(number, number + msbin::max_number_text, header_records + c.first + i)
                  .ptr);
          f.codecs[k]->dump_cells(record, c.first + i, rows);
          rows.end_row();
        }
        if (mixed) {
          c.mixed.append(rows.data());
          rows.clear();
        }
      }
    } catch (const msbin::record_error&) {
      c.error = std::current_exception();
    }
  };
  auto finish = [&](dump_chunk& c) {
    // A failing record's chunk is written as far as it went only where rows go out one by
    // one.
    if (mixed) {
      output.write(c.mixed);
      c.mixed.clear();
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      if (!c.error) kinds[k].output->write(c.rows[k]->data());
      c.rows[k]->clear();
    }
    if (c.error) std::rethrow_exception(c.error);
    empty += c.empty;
    for (const auto& [name, seen] : c.stray_zeros) {
      auto& [count, first] = stray_zeros[name];
      if (count == 0) first = seen.second;
      count += seen.first;
    }
    inexact.add(c.inexact);
    shown.update(options.skip + c.bytes_done);
  };
  try {
    run_in_order<dump_chunk>(options.jobs, make_formatter, fill, work, finish);
  } catch (const msbin::record_error& e) {
    throw failure(input.name() + ": " + e.what());
  }
  for (const record_kind& kind : kinds) {
    if (kind.own_output) kind.own_output->commit();
  }
  output.commit();
  for (const auto& [name, seen] : stray_zeros) {
    std::size_t size = 0;
    for (const record_kind& kind : kinds) {
      for (const msbin::field& field : kind.layout.fields) {
        if (field.name == name && (size == 0 || field.size == 8)) size = field.size;
      }
    }
    std::fprintf(stderr, "mbf: %s: field %s: %s\n", input.name().c_str(), name.c_str(),
                 msbin::stray_zeros_written(seen.first, seen.second, size).c_str());
  }
  if (inexact.count > 0) {
    std::fprintf(stderr, "mbf: %s: %s\n", input.name().c_str(),
                 msbin::basic_numbers_inexact(inexact.count, inexact.first, inexact.field,
                                              "--numbers shortest")
                     .c_str());
  }
  if (reader.padded() > 0) {
    std::fprintf(stderr, "mbf: %s: %s\n", input.name().c_str(),
                 msbin::short_record_padded(header_records + reader.records_done(), reader.padded(),
                                            layout.record_size)
                     .c_str());
  }
  if (empty > 0) {
    std::fprintf(stderr, "mbf: %s: %llu unwritten %s (all bytes 0) skipped\n", input.name().c_str(),
                 static_cast<unsigned long long>(empty), empty == 1 ? "record" : "records");
  }
  return 0;
}

command_runner add_dump_command(CLI::App& app) {
  auto options = std::make_shared<dump_options>();
  auto format = std::make_shared<std::string>("csv");
  auto no_header = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand("dump", "Write the records of FILE as text rows");
  command->add_option("--layout", options->layout, layout_help)->required();
  command->add_option("--skip", options->skip, "Bytes before the first record")->check(byte_count);
  add_choice(command, "--format", *format, row_formats, "Text format (csv)");
  command->add_option("--encoding", options->encoding, "Code page of the strings (CP437)");
  command->add_flag("--no-header", *no_header, "Write no header row of names");
  CLI::Option* ignore_trailing = command->add_flag("--ignore-trailing", options->ignore_trailing,
                                                   "Ignore bytes after the last whole record");
  command
      ->add_flag("--pad-last", options->pad_last,
                 "Keep bytes after the last whole record as a last record padded with zeros")
      ->excludes(ignore_trailing);
  auto records = std::make_shared<std::string>();
  auto delimiter = std::make_shared<std::string>();
  command->add_option("--records", *records,
                      "Only records FIRST-LAST, FIRST- or N, numbered as BASIC's GET numbers "
                      "them (header records of --skip included)");
  command->add_option("--count", options->count, "At most this many records")->check(record_count);
  command->add_flag("--record-numbers", options->record_numbers,
                    "Add a first column, record, with each record's number as GET has it");
  command->add_flag("--skip-empty", options->skip_empty,
                    "Leave out unwritten records (all bytes 0), counted on standard error");
  command->add_flag("--glyphs", options->glyphs,
                    "Control bytes 01-1F, 7F in strings as the pictures a PC screen showed");
  CLI::Option* fixed =
      command->add_flag("--fixed", options->fixed, "Numbers without exponents: 6000000, not 6e+06");
  auto numbers = std::make_shared<std::string>("shortest");
  add_choice(command, "--numbers", *numbers, number_styles,
             "MBF numbers as: shortest (reads back exactly), basic (as BASIC's PRINT: 3.3)")
      ->excludes(fixed);
  command->add_option("--delimiter", *delimiter, "CSV cell separator (,)");
  command->add_flag("--bom", options->bom,
                    "Start the text with a UTF-8 byte order mark (Excel needs it to read UTF-8)");
  command
      ->add_option("--layout-by", options->layout_by,
                   "FIELD=VALUE:LAYOUT: records whose FIELD dumps as VALUE have this layout, "
                   "once per kind; CSV, TSV: -o OUT.csv gives OUT-VALUE.csv for each")
      ->allow_extra_args(false);
  command
      ->add_option("--jobs", options->jobs,
                   "Threads that format rows (the processors the process may use)")
      ->check(CLI::PositiveNumber);
  command->add_option("-o,--output", options->output, "Output file (standard output)");
  command->add_option("FILE", options->input, "Input file, - for standard input");
  return [=] {
    options->format = row_formats.at(*format);
    options->header = !*no_header;
    options->basic_numbers = number_styles.at(*numbers);
    if (options->basic_numbers && options->format == msbin::row_format::jsonl) {
      throw failure("--numbers basic: BASIC's .25 and 1D+16 are no JSON numbers; dump CSV or TSV");
    }
    options->layout = layout_text(options->layout);
    if (!records->empty()) {
      const record_range range = parse_record_range(*records);
      options->first_record = range.first;
      options->last_record = range.last;
    }
    if (!delimiter->empty()) options->delimiter = delimiter_option(*delimiter, options->format);
    if (options->jobs == 0) options->jobs = available_processors();
    return dump(*options);
  };
}

}  // namespace mbf
