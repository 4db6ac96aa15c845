// The page's way into the libraries: dump and load sessions that take and give chunks, the
// cells of the first records for the table, and a numeric column for the chart. JavaScript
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

namespace msbin::web {
namespace {

std::string text_result;

// A failure, with what() the line mbf prints without its "mbf: " prefix.
struct failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

int fail_with(const std::string& message) {
  text_result = "mbf: " + message;
  return -1;
}

// mbf's wording for the layout and the code page, so that the page speaks as the command does;
// the browser tests compare each with the command's own.
layout parse_or_fail(const std::string& text) {
  layout parsed;
  try {
    parsed = parse_layout(text);
  } catch (const layout_error& e) {
    throw failure(layout_error_text(text, e));
  }
  if (parsed.visible.empty()) {
    throw failure("layout: every field is hidden (xN), so there is nothing to show");
  }
  return parsed;
}

code_page open_or_fail(const std::string& name) {
  if (name.empty()) throw failure("encoding: the name is empty");
  try {
    return code_page(name);
  } catch (const encoding_error& e) {
    throw failure(std::string("encoding: ") + e.what());
  }
}

std::optional<row_format> format_of(int format) {
  switch (format) {
    case 0:
      return row_format::csv;
    case 1:
      return row_format::tsv;
    case 2:
      return row_format::jsonl;
    default:
      return std::nullopt;
  }
}

std::string spelling(const field& f) {
  std::string type(type_name(f.type));
  if (f.type == field_type::str || f.type == field_type::skip) type += std::to_string(f.size);
  return type;
}

struct dump_session {
  dump_session(const std::string& layout_text, const std::string& encoding, row_format format,
               std::string input_name)
      : fields(parse_or_fail(layout_text)),
        strings(open_or_fail(encoding)),
        codec(fields, strings, decimal_number_text()),
        rows(format, fields),
        name(std::move(input_name)) {}

  layout fields;
  code_page strings;
  record_codec codec;
  row_writer rows;
  std::string name;
  std::uint64_t records = 0;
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
  int_type underflow() override;

  int source_;
  std::vector<char> buffer_;
  std::istream stream_;
};

struct load_session {
  load_session(const std::string& layout_text, const std::string& encoding, row_format format,
               bool header, bool truncate, int source, const std::string& input_name)
      : fields(parse_or_fail(layout_text)),
        strings(open_or_fail(encoding)),
        codec(fields, strings, decimal_number_text(), truncate),
        text(source),
        name(input_name) {
    rows = make_row_reader(format, fields, text.stream(), header);
  }

  layout fields;
  code_page strings;
  record_codec codec;
  pulled_text text;
  std::string name;
  std::unique_ptr<row_reader> rows;
  std::string output;
};

// Copies up to size bytes of the text source into buffer; returns how many, 0 at its end.
EM_JS(std::size_t, read_text_source, (int source, char* buffer, std::size_t size),
      { return Module.msbinReadText(source, buffer, size); });

pulled_text::int_type pulled_text::underflow() {
  const std::size_t got = read_text_source(source_, buffer_.data(), buffer_.size());
  if (got == 0) return traits_type::eof();
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(buffer_[0]);
}

// Runs body, turning what it throws into the message mbf prints.
template <typename Body>
int guarded(const std::string* input_name, Body body) {
  try {
    body();
    return 0;
  } catch (const failure& e) {
    return fail_with(e.what());
  } catch (const record_error& e) {
    return fail_with((input_name ? *input_name + ": " : std::string()) + e.what());
  } catch (const std::exception& e) {
    return fail_with(e.what());
  }
}

double integer_value(const unsigned char* p, field_type type) {
  std::uint32_t u = 0;
  const std::size_t size = type == field_type::i1 || type == field_type::u1   ? 1
                           : type == field_type::i2 || type == field_type::u2 ? 2
                                                                              : 4;
  for (std::size_t i = 0; i < size; ++i) u |= std::uint32_t{p[i]} << (8 * i);
  switch (type) {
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
// "type", "offset", "size", "visible", "numeric"}...]}; on failure the message, and
// msbin_web_layout_column() the 1-based column of the text it points at (0 for none).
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
    const layout parsed = parse_or_fail(layout_text);
    nlohmann::json fields = nlohmann::json::array();
    for (const field& f : parsed.fields) {
      const bool numeric = f.type != field_type::str && f.type != field_type::skip;
      fields.push_back({{"name", f.name},
                        {"type", spelling(f)},
                        {"offset", f.offset},
                        {"size", f.size},
                        {"visible", f.visible()},
                        {"numeric", numeric}});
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
  return guarded(nullptr, [&] {
    const layout parsed = parse_or_fail(layout_text);
    const auto total = static_cast<std::uint64_t>(size);
    const auto skipped = static_cast<std::uint64_t>(skip);
    if (total < skipped) throw failure(name + ": " + shorter_than_skip(skipped));
    const std::uint64_t body = total - skipped;
    if (body % parsed.record_size != 0 && ignore_trailing == 0) {
      throw failure(name + ": " +
                    trailing_bytes(body / parsed.record_size, body % parsed.record_size,
                                   parsed.record_size, "--ignore-trailing"));
    }
  });
}

// Starts a dump of records to rows (format 0 csv, 1 tsv, 2 jsonl), the header row first when
// header is set; returns the session, or 0 on failure.
EMSCRIPTEN_KEEPALIVE dump_session* msbin_web_dump_begin(const char* layout_text,
                                                        const char* encoding, int format,
                                                        int header, const char* input_name) {
  dump_session* session = nullptr;
  guarded(nullptr, [&] {
    const std::optional<row_format> chosen = format_of(format);
    if (!chosen) throw failure("format: must be csv, tsv or jsonl");
    session = new dump_session(layout_text, encoding, *chosen, input_name);
    if (header != 0) session->rows.header();
  });
  return session;
}

// Dumps the whole records in bytes, numbered on from the ones before; the rows are added to
// the session's output (msbin_web_dump_output, then msbin_web_dump_clear).
EMSCRIPTEN_KEEPALIVE int msbin_web_dump_chunk(dump_session* session, const unsigned char* bytes,
                                              std::size_t size) {
  return guarded(&session->name, [&] {
    const std::size_t record_size = session->fields.record_size;
    for (std::size_t at = 0; at + record_size <= size; at += record_size) {
      session->codec.dump(bytes + at, ++session->records, session->rows);
    }
  });
}
EMSCRIPTEN_KEEPALIVE const char* msbin_web_dump_output(dump_session* session) {
  return session->rows.data().data();
}
EMSCRIPTEN_KEEPALIVE std::size_t msbin_web_dump_output_size(dump_session* session) {
  return session->rows.size();
}
EMSCRIPTEN_KEEPALIVE void msbin_web_dump_clear(dump_session* session) { session->rows.clear(); }
EMSCRIPTEN_KEEPALIVE void msbin_web_dump_end(dump_session* session) { delete session; }

// Starts a load of rows into records; the text comes from Module.msbinReadText(source, ...).
EMSCRIPTEN_KEEPALIVE load_session* msbin_web_load_begin(const char* layout_text,
                                                        const char* encoding, int format,
                                                        int header, int truncate, int source,
                                                        const char* input_name) {
  load_session* session = nullptr;
  guarded(nullptr, [&] {
    const std::optional<row_format> chosen = format_of(format);
    if (!chosen) throw failure("format: must be csv, tsv or jsonl");
    session = new load_session(layout_text, encoding, *chosen, header != 0, truncate != 0, source,
                               input_name);
  });
  return session;
}

// Loads up to max_records more rows into the session's output; returns 1 when there may be
// more, 0 at the end of the text, -1 on failure.
EMSCRIPTEN_KEEPALIVE int msbin_web_load_run(load_session* session, std::size_t max_records) {
  bool more = false;
  const int status = guarded(&session->name, [&] {
    const std::size_t record_size = session->fields.record_size;
    row r;
    for (std::size_t done = 0; done < max_records; ++done) {
      if (!session->rows->next(r)) return;
      const std::size_t at = session->output.size();
      session->output.resize(at + record_size);
      session->codec.load(r, reinterpret_cast<unsigned char*>(session->output.data() + at));
    }
    more = true;
  });
  return status != 0 ? -1 : more ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const char* msbin_web_load_output(load_session* session) {
  return session->output.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t msbin_web_load_output_size(load_session* session) {
  return session->output.size();
}
EMSCRIPTEN_KEEPALIVE void msbin_web_load_clear(load_session* session) { session->output.clear(); }
EMSCRIPTEN_KEEPALIVE void msbin_web_load_end(load_session* session) { delete session; }

// The table: for up to count whole records in bytes, the first numbered first_record, the cell
// of each shown field as mbf dump --format tsv writes it, or the message for a cell that does
// not convert. msbin_web_text() holds [[{"text": ...} or {"error": ...}, ...], ...].
EMSCRIPTEN_KEEPALIVE int msbin_web_preview(const char* layout_text, const char* encoding,
                                           const char* input_name, const unsigned char* bytes,
                                           std::size_t size, double first_record) {
  const std::string name(input_name);
  return guarded(nullptr, [&] {
    const layout parsed = parse_or_fail(layout_text);
    const code_page strings = open_or_fail(encoding);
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
    const auto first = static_cast<std::uint64_t>(first_record);
    for (std::size_t at = 0, n = 0; at + parsed.record_size <= size;
         at += parsed.record_size, ++n) {
      nlohmann::json cells = nlohmann::json::array();
      for (std::size_t i = 0; i < singles.size(); ++i) {
        const field& f = parsed.fields[parsed.visible[i]];
        writers[i]->clear();
        try {
          codecs[i]->dump(bytes + at + f.offset, first + n, *writers[i]);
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

// The chart: the values of field field_index (a number field) of up to count records in bytes,
// every step-th one, as doubles into out; returns how many were written.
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
  std::size_t written = 0;
  for (std::size_t at = 0; at + parsed.record_size <= size && written < room;
       at += step * parsed.record_size) {
    const unsigned char* p = bytes + at + f.offset;
    double value = 0;
    switch (f.type) {
      case field_type::mbf4: {
        float mbf, ieee;
        std::memcpy(&mbf, p, 4);
        _fmsbintoieee(&mbf, &ieee);
        value = ieee;
        break;
      }
      case field_type::mbf8: {
        double mbf;
        std::memcpy(&mbf, p, 8);
        _dmsbintoieee(&mbf, &value);
        break;
      }
      case field_type::f4: {
        float ieee;
        std::memcpy(&ieee, p, 4);
        value = ieee;
        break;
      }
      case field_type::f8:
        std::memcpy(&value, p, 8);
        break;
      case field_type::str:
      case field_type::skip:
        return 0;
      default:
        value = integer_value(p, f.type);
    }
    out[written++] = value;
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
