// The page's way into the libraries: the dump and load sessions over bytes that JavaScript
// reads and takes a slice at a time, the cells of the first records for the table, and a
// number column for the chart. JavaScript
// moves bytes and draws; every conversion, every message and every byte of output comes from
// here, through the same library calls as the mbf command makes, so that a download equals what
// `mbf dump` or `mbf load` writes.
//
// Functions return 0 on success and -1 on failure; a failure leaves the one-line message mbf
// would print in msbin_web_text(). Results that are text (JSON for the page's own use, rows,
// messages) are left in msbin_web_text(), record bytes and rows in a session's output.
#include <emscripten.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "msbin/code_page.hpp"
#include "msbin/decimal_text.hpp"
#include "msbin/guess.hpp"
#include "msbin/layout.hpp"
#include "msbin/msbin.h"
#include "msbin/record_codec.hpp"
#include "msbin/record_error.hpp"
#include "msbin/record_file.hpp"
#include "msbin/row_format.hpp"
#include "msbin/row_reader.hpp"
#include "msbin/row_writer.hpp"
#include "msbin/sessions.hpp"
#include "options.hpp"

namespace msbin::web {
namespace {

std::string text_result;

int fail_with(const std::string& message) {
  text_result = "mbf: " + message;
  return -1;
}

// Copies up to size bytes of source number source into buffer; returns how many, 0 at its end.
EM_JS(std::size_t, read_source, (int source, unsigned char* buffer, std::size_t size),
      { return Module.msbinRead(source, buffer, size); });
// Hands size bytes at data to sink number sink.
EM_JS(void, write_sink, (int sink, const void* data, std::size_t size),
      { Module.msbinWrite(sink, data, size); });
// Moves source number source past up to count bytes without handing them over; returns how
// many it passed, or -1 for a source that cannot (then they are read).
EM_JS(double, skip_source, (int source, double count), { return Module.msbinSkip(source, count); });
// Tells sink number sink that done bytes of its input are converted.
EM_JS(void, tell_progress, (int sink, double done), { Module.msbinProgress(sink, done); });

// The bytes of a file that JavaScript reads a slice at a time; its size is known.
class pulled_bytes final : public byte_source {
 public:
  pulled_bytes(int source, std::uint64_t size) : source_(source), left_(size) {}
  std::size_t read(unsigned char* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const std::size_t got = read_source(source_, buffer + done, size - done);
      if (got == 0) break;
      done += got;
    }
    left_ -= std::min<std::uint64_t>(left_, done);
    return done;
  }
  // A dump of records far into a file passes over the ones before them unread.
  std::uint64_t skip(std::uint64_t count) override {
    const double passed = skip_source(source_, static_cast<double>(count));
    if (passed < 0) return byte_source::skip(count);
    const auto n = static_cast<std::uint64_t>(passed);
    left_ -= std::min(left_, n);
    return n;
  }
  std::optional<std::uint64_t> size() const override { return left_; }

 private:
  int source_;
  std::uint64_t left_;
};

// A size alone, for the checks of a file's size before it is read.
class sized_nothing final : public byte_source {
 public:
  explicit sized_nothing(std::uint64_t size) : size_(size) {}
  std::size_t read(unsigned char*, std::size_t) override { return 0; }
  std::optional<std::uint64_t> size() const override { return size_; }

 private:
  std::uint64_t size_;
};

class pushed_bytes final : public byte_sink {
 public:
  explicit pushed_bytes(int sink) : sink_(sink) {}
  void write(const void* data, std::size_t size) override {
    if (size > 0) write_sink(sink_, data, size);
  }

 private:
  int sink_;
};

// A stream over text that JavaScript hands over in blocks, read as mbf load reads its input (the
// row readers drop a UTF-8 byte order mark and refuse a UTF-16 one).
class pulled_text : private std::streambuf {
 public:
  explicit pulled_text(int source) : source_(source), buffer_(std::size_t{1} << 20), stream_(this) {
    stream_.exceptions(std::ios::badbit);
  }
  std::istream& stream() { return stream_; }

 private:
  int_type underflow() override {
    const std::size_t got =
        read_source(source_, reinterpret_cast<unsigned char*>(buffer_.data()), buffer_.size());
    if (got == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(buffer_[0]);
  }

  int source_;
  std::vector<char> buffer_;
  std::istream stream_;
};

// The options the page takes, as mbf dump takes them; a key the page leaves out keeps the
// command's default.
dump_settings dump_settings_of(const nlohmann::json& o) {
  dump_settings s;
  s.layout = option<std::string>(o, "layout", "");
  read_table_options(o, s);
  s.skip = option<std::uint64_t>(o, "skip", 0);
  s.ignore_trailing = option<bool>(o, "ignoreTrailing", false);
  s.first_record = option<std::uint64_t>(o, "firstRecord", 1);
  if (o.contains("lastRecord") && !o["lastRecord"].is_null()) s.last_record = o["lastRecord"];
  if (o.contains("count") && !o["count"].is_null()) s.count = o["count"];
  s.jobs = 1;
  return s;
}

// The notices of a run as the lines mbf prints on standard error.
std::string notice_lines(const std::string& name, const notices& said) {
  nlohmann::json lines = nlohmann::json::array();
  for (const std::string& notice : said) lines.push_back("mbf: " + name + ": " + notice);
  return lines.dump();
}

// Runs body, turning what it throws into the message mbf prints: a setting's as it is, the
// input's after its name.
template <typename Body>
int guarded(const std::string* input_name, Body body) {
  // The body may learn the name first.
  const auto name = [&] { return input_name ? *input_name + ": " : std::string(); };
  try {
    body();
    return 0;
  } catch (const failure& e) {
    return fail_with(e.what());
  } catch (const settings_error& e) {
    return fail_with(e.what());
  } catch (const input_error& e) {
    return fail_with(name() + e.what());
  } catch (const record_error& e) {
    return fail_with(name() + e.what());
  } catch (const std::exception& e) {
    return fail_with(e.what());
  }
}

// The value of a number field at p, as the chart draws it.
double number_value(const field& f, const unsigned char* p) {
  switch (f.type) {
    case field_type::mbf4: {
      float mbf, ieee;
      std::memcpy(&mbf, p, 4);
      _fmsbintoieee(&mbf, &ieee);
      return ieee;
    }
    case field_type::mbf8: {
      double mbf, ieee;
      std::memcpy(&mbf, p, 8);
      _dmsbintoieee(&mbf, &ieee);
      return ieee;
    }
    case field_type::f4: {
      float ieee;
      std::memcpy(&ieee, p, 4);
      return ieee;
    }
    case field_type::f8: {
      double ieee;
      std::memcpy(&ieee, p, 8);
      return ieee;
    }
    default:
      break;
  }
  // The integers, read with their own size.
  std::uint32_t u = 0;
  for (std::size_t i = 0; i < f.size; ++i) u |= std::uint32_t{p[i]} << (8 * i);
  switch (f.type) {
    case field_type::i1:
      return static_cast<std::int8_t>(u);
    case field_type::i2:
      return static_cast<std::int16_t>(u);
    case field_type::i4:
      return static_cast<std::int32_t>(u);
    default:
      return u;
  }
}

}  // namespace
}  // namespace msbin::web

using namespace msbin;
using namespace msbin::web;

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* msbin_web_text() { return text_result.c_str(); }
EMSCRIPTEN_KEEPALIVE std::size_t msbin_web_text_size() { return text_result.size(); }

// Checks a layout: on success msbin_web_text() holds {"record_size": N, "fields": [{"name",
// "type", "offset", "size", "visible", "numeric"}...]}, type as the layout spells it ("h3");
// on failure the message, and msbin_web_layout_column() the 1-based column of the text it
// points at (0 for none).
static std::size_t layout_column = 0;
EMSCRIPTEN_KEEPALIVE int msbin_web_layout(const char* text) {
  layout_column = 0;
  const std::string layout_text(text);
  try {
    parse_layout(layout_text);
  } catch (const layout_error& e) {
    layout_column = e.column();
  }
  return guarded(nullptr, [&] {
    const layout parsed = parse_layout_or_fail(layout_text, true);
    nlohmann::json fields = nlohmann::json::array();
    for (const field& f : parsed.fields) {
      fields.push_back({{"name", f.name},
                        {"type", type_spelling(f)},
                        {"offset", f.offset},
                        {"size", f.size},
                        {"visible", f.visible()},
                        {"numeric", is_number(f.type)}});
    }
    text_result = nlohmann::json{{"record_size", parsed.record_size}, {"fields", fields}}.dump();
  });
}
EMSCRIPTEN_KEEPALIVE std::size_t msbin_web_layout_column() { return layout_column; }

// The checks mbf dump makes of the input's size before it writes anything: a file shorter than
// skip, and bytes after the last whole record unless ignore_trailing.
EMSCRIPTEN_KEEPALIVE int msbin_web_check_size(const char* layout_text, const char* input_name,
                                              double size, double skip, int ignore_trailing) {
  const std::string name(input_name);
  return guarded(&name, [&] {
    dump_settings settings;
    settings.layout = layout_text;
    settings.skip = static_cast<std::uint64_t>(skip);
    settings.ignore_trailing = ignore_trailing != 0;
    dump_session(settings).check(sized_nothing(static_cast<std::uint64_t>(size)));
  });
}

// Dumps a record file as mbf dump does: options is the JSON of the page's options (layout,
// format, header, skip, encoding, ignoreTrailing, firstRecord, lastRecord, count,
// recordNumbers, skipEmpty, glyphs, fixed, trim, bom, numbers, name, size: the file's bytes). Its
// bytes come from Module.msbinRead(source, ...), the rows go to Module.msbinWrite(sink, ...), and
// progress to Module.msbinProgress(sink, done). On success msbin_web_text() holds the JSON
// array of the lines mbf prints on standard error (the stray-zero and unwritten-record
// notices); with part set, the dump's report instead (report_json, options.hpp), which
// msbin_web_merge_notices adds to the other parts'.
EMSCRIPTEN_KEEPALIVE int msbin_web_dump(const char* options, int source, int sink) {
  std::string name = "standard input";
  return guarded(&name, [&] {
    const nlohmann::json o = nlohmann::json::parse(options);
    name = option<std::string>(o, "name", name);
    dump_session session(dump_settings_of(o));
    pulled_bytes input(source, option<std::uint64_t>(o, "size", 0));
    pushed_bytes output(sink);
    const dump_report report = session.run(input, output, {}, [&](std::uint64_t done) {
      tell_progress(sink, static_cast<double>(done));
    });
    if (option<bool>(o, "part", false)) {
      text_result = report_json(report).dump();
    } else {
      text_result = notice_lines(name, dump_notices(report));
    }
  });
}

// How a dump's records divide among workers: options as for msbin_web_dump. After the checks
// of the file's size, msbin_web_text() holds {"first": the number GET gives the first record
// picked, "records": how many are picked}; a worker's part of them is a dump of firstRecord
// and count, with the header row only in the first part.
EMSCRIPTEN_KEEPALIVE int msbin_web_dump_plan(const char* options) {
  std::string name = "standard input";
  return guarded(&name, [&] {
    const nlohmann::json o = nlohmann::json::parse(options);
    name = option<std::string>(o, "name", name);
    const dump_settings settings = dump_settings_of(o);
    const dump_session session(settings);
    const std::uint64_t size = option<std::uint64_t>(o, "size", 0);
    session.check(sized_nothing(size));
    const std::size_t record_size = session.fields().record_size;
    const record_pick picked = pick_records(settings.skip, record_size, settings.first_record,
                                            settings.last_record, settings.count);
    const std::uint64_t there = (size - settings.skip) / record_size;
    const std::uint64_t records =
        picked.passed < there ? std::min(picked.most, there - picked.passed) : 0;
    text_result = nlohmann::json{{"first", picked.first_number}, {"records", records}}.dump();
  });
}

// The notices of a dump in parts as those of the whole dump: options holds the input's name and
// parts, each part's report as msbin_web_dump leaves it with part set, in the order of their
// records. The reports add up as the session's own chunks do; msbin_web_text() holds the lines
// mbf prints.
EMSCRIPTEN_KEEPALIVE int msbin_web_merge_notices(const char* options) {
  return guarded(nullptr, [&] {
    const nlohmann::json o = nlohmann::json::parse(options);
    dump_report whole;
    for (const auto& part : o.at("parts")) whole.add(report_of(part));
    text_result =
        notice_lines(option<std::string>(o, "name", "standard input"), dump_notices(whole));
  });
}

// Where text may be cut for readers of its own (safe_cut, msbin/row_reader.hpp): format 0, 1 or
// 2 for CSV, TSV or JSON Lines; at_end when the input ends with the text.
EMSCRIPTEN_KEEPALIVE double msbin_web_safe_cut(int format, const char* text, std::size_t size,
                                               int at_end) {
  const row_format formats[] = {row_format::csv, row_format::tsv, row_format::jsonl};
  return static_cast<double>(safe_cut(formats[format], {text, size}, at_end != 0));
}

// The lines of text as the row readers count them.
EMSCRIPTEN_KEEPALIVE double msbin_web_count_lines(const char* text, std::size_t size) {
  return static_cast<double>(count_lines({text, size}));
}

// Loads rows into records as mbf load does: options as for msbin_web_dump, with truncate (trim
// pads sNr fields on the left, as RSET does); the
// text comes from Module.msbinRead(source, ...), the records go to Module.msbinWrite(sink, ...).
// With part set, a record_error of the text returns 1 and leaves its parts in msbin_web_text():
// {where, number, field, detail}, the strings as bytes.
EMSCRIPTEN_KEEPALIVE int msbin_web_load(const char* options, int source, int sink) {
  std::string name = "standard input";
  int status = 0;
  const int result = guarded(&name, [&] {
    const nlohmann::json o = nlohmann::json::parse(options);
    name = option<std::string>(o, "name", name);
    load_settings settings;
    settings.layout = option<std::string>(o, "layout", "");
    settings.format = format_named(option<std::string>(o, "format", "csv"));
    settings.header = option<bool>(o, "header", true);
    settings.skip = option<std::uint64_t>(o, "skip", 0);
    settings.encoding = option<std::string>(o, "encoding", settings.encoding);
    settings.truncate = option<bool>(o, "truncate", false);
    settings.trim = option<bool>(o, "trim", false);
    settings.glyphs = option<bool>(o, "glyphs", false);
    settings.record_numbers = option<bool>(o, "recordNumbers", false);
    settings.jobs = 1;
    // A part of a text cut for several workers leaves its failure to msbin_web_part_failure,
    // which the page calls once it knows the lines before the part.
    const bool part = option<bool>(o, "part", false);
    if (part) {
      settings.jsonl_option.clear();
      settings.cp437_option.clear();
    }
    load_session session(settings);
    pulled_text text(source);
    pushed_bytes output(sink);
    try {
      session.run(text.stream(), output, {}, [&] { tell_progress(sink, 0); });
    } catch (const record_error& e) {
      if (!part) throw;
      using bytes = std::vector<unsigned char>;
      text_result = nlohmann::json{{"where", static_cast<int>(e.where())},
                                   {"number", e.number()},
                                   {"field", bytes(e.field().begin(), e.field().end())},
                                   {"detail", bytes(e.detail().begin(), e.detail().end())}}
                        .dump();
      status = 1;
      return;
    }
    text_result = "[]";
  });
  return status == 0 ? result : status;
}

// The failure of a part of a load as the load of the whole text says it: options holds the
// failure msbin_web_load left, firstLine, the lines of the text before the part (the header row
// excepted), head, the bytes of the text's start that the hints look at, format and name.
EMSCRIPTEN_KEEPALIVE int msbin_web_part_failure(const char* options) {
  std::string name = "standard input";
  return guarded(&name, [&] {
    const nlohmann::json o = nlohmann::json::parse(options);
    name = option<std::string>(o, "name", name);
    const nlohmann::json& failed = o.at("failure");
    const auto where = static_cast<record_error::place>(failed.at("where").get<int>());
    const auto field = failed.at("field").get<std::vector<unsigned char>>();
    const auto detail = failed.at("detail").get<std::vector<unsigned char>>();
    const std::uint64_t number =
        failed.at("number").get<std::uint64_t>() +
        (where == record_error::place::line ? option<std::uint64_t>(o, "firstLine", 0) : 0);
    const record_error moved(where, number, std::string(field.begin(), field.end()),
                             std::string(detail.begin(), detail.end()));
    const auto head = o.at("head").get<std::vector<unsigned char>>();
    const load_settings defaults;
    const std::string hint = misread_hint(format_named(option<std::string>(o, "format", "csv")),
                                          {reinterpret_cast<const char*>(head.data()), head.size()},
                                          moved, defaults.jsonl_option, defaults.cp437_option);
    throw record_error(where, number, moved.field(), moved.detail() + hint);
  });
}

// The table: for whole records in bytes, the first of them the first_record-th after skip
// bytes (from 1), the cell of each shown field as mbf dump --format tsv writes it, or the
// message for a cell that does not convert, naming the record as GET numbers it.
// msbin_web_text() holds [[{"text": ...} or {"error": ...}, ...], ...].
EMSCRIPTEN_KEEPALIVE int msbin_web_preview(const char* layout_text, const char* encoding,
                                           const char* input_name, const unsigned char* bytes,
                                           std::size_t size, double first_record, double skip) {
  const std::string name(input_name);
  return guarded(nullptr, [&] {
    const layout parsed = parse_layout_or_fail(layout_text, true);
    const code_page strings = code_page_or_fail(encoding);
    // One single-field layout, codec and writer per shown field, so that each cell comes alone.
    std::vector<layout> singles;
    for (const std::size_t index : parsed.visible) {
      field f = parsed.fields[index];
      f.offset = 0;
      singles.push_back(layout{{f}, {0}, f.size});
    }
    std::vector<std::unique_ptr<record_codec>> codecs;
    std::vector<std::unique_ptr<row_writer>> writers;
    for (const layout& single : singles) {
      codecs.push_back(std::make_unique<record_codec>(single, strings, decimal_number_text()));
      writers.push_back(std::make_unique<row_writer>(row_format::tsv, single));
    }
    nlohmann::json table = nlohmann::json::array();
    const auto first = static_cast<std::uint64_t>(first_record) - 1;
    for (std::size_t at = 0, n = 0; at + parsed.record_size <= size;
         at += parsed.record_size, ++n) {
      const std::uint64_t number =
          record_number(static_cast<std::uint64_t>(skip), parsed.record_size, first + n);
      nlohmann::json cells = nlohmann::json::array();
      for (std::size_t i = 0; i < singles.size(); ++i) {
        const field& f = parsed.fields[parsed.visible[i]];
        writers[i]->clear();
        try {
          codecs[i]->dump(bytes + at + f.offset, number, *writers[i]);
          std::string_view cell = writers[i]->data();
          if (!cell.empty() && cell.back() == '\n') cell.remove_suffix(1);
          cells.push_back({{"text", cell}});
        } catch (const record_error& e) {
          cells.push_back({{"error", "mbf: " + name + ": " + e.what()}});
        }
      }
      table.push_back(cells);
    }
    text_result = table.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  });
}

// The chart: the values of field field_index, a number field, of whole records in bytes, every
// step-th one, as doubles into out; returns how many were written (0 for a field that holds no
// number: text, hex digits or hidden bytes).
EMSCRIPTEN_KEEPALIVE std::size_t msbin_web_column(const char* layout_text, std::size_t field_index,
                                                  const unsigned char* bytes, std::size_t size,
                                                  std::size_t step, double* out, std::size_t room) {
  layout parsed;
  try {
    parsed = parse_layout(layout_text);
  } catch (const layout_error&) {
    return 0;
  }
  if (field_index >= parsed.fields.size() || step == 0) return 0;
  const field& f = parsed.fields[field_index];
  if (!is_number(f.type)) return 0;
  std::size_t written = 0;
  for (std::size_t at = 0; at + parsed.record_size <= size && written < room;
       at += step * parsed.record_size) {
    out[written++] = number_value(f, bytes + at + f.offset);
  }
  return written;
}

// Proposes layouts for the bytes of a whole record file, as mbf guess --format jsonl does:
// msbin_web_text() holds {"candidates": [the objects of guess::guess_json...], "confidence",
// "note", "message"}, where message is the line mbf guess prints on standard error ("" for a
// strong guess). Fails, as mbf guess does, for a file shorter than
// skip.
EMSCRIPTEN_KEEPALIVE int msbin_web_guess(const unsigned char* bytes, std::size_t size, double skip,
                                         double top, const char* input_name) {
  const std::string name(input_name);
  return guarded(nullptr, [&] {
    if (!(top >= 1 && top <= 100) || top != std::floor(top)) {
      throw failure("top: must be a whole number from 1 to 100");
    }
    guess::guess_options wanted;
    wanted.skip = static_cast<std::size_t>(skip);
    wanted.top = static_cast<std::size_t>(top);
    if (wanted.skip > size) {
      throw failure(name + ": " + shorter_than_skip(wanted.skip));
    }
    const guess::guess_result result = guess::guess_layout({bytes, size}, wanted);
    nlohmann::ordered_json candidates = nlohmann::ordered_json::array();
    const std::string lines = guess::guess_json(result, wanted.skip);
    for (std::size_t at = 0; at < lines.size();) {
      const std::size_t end = lines.find('\n', at);
      candidates.push_back(nlohmann::ordered_json::parse(lines.substr(at, end - at)));
      at = end + 1;
    }
    const std::string why = guess::guess_message(result);
    const std::string message = why.empty() ? why : "mbf: " + name + ": " + why;
    text_result = nlohmann::ordered_json{
        {"candidates", candidates},
        {"confidence", guess::confidence_name(result.level)},
        {"note", result.note},
        {"message",
         message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  });
}

}  // extern "C"
