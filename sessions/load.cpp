// The load session: one record for each text row.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/code_page.hpp"
#include "msbin/decimal_text.hpp"
#include "msbin/record_codec.hpp"
#include "msbin/record_file.hpp"
#include "msbin/row_reader.hpp"
#include "msbin/sessions.hpp"
#include "ordered_work.hpp"
#include "record_reader.hpp"
#include "settings.hpp"

namespace msbin {

namespace {

using detail::chunks_in_flight;

// The text a chunk of several jobs holds at most, less when many chunks are in flight: the
// records it becomes take about as much again.
constexpr std::size_t load_chunk_bytes = std::size_t{256} << 10;

// The bytes of the text's start that tell JSON Lines read as CSV.
constexpr std::size_t misread_head_bytes = 4096;

// The next row, its line counted after first_line lines of the input before the reader's text
// (the header row it was given again excepted); its errors say the line of the whole input.
bool next_row(row_reader& rows, row& r, std::uint64_t first_line) {
  try {
    if (!rows.next(r)) return false;
  } catch (const record_error& e) {
    if (first_line == 0 || e.where() != record_error::place::line) throw;
    throw record_error(e.where(), e.number() + first_line, e.field(), e.detail());
  }
  r.line += first_line;
  return true;
}

// The next block of rows (row_reader::next_block), its lines counted as next_row counts them.
std::size_t next_block(row_reader& rows, row_block& block, std::size_t most,
                       std::uint64_t first_line) {
  const std::size_t got = rows.next_block(block, most);
  if (first_line != 0) {
    for (std::size_t i = 0; i < got; ++i) block.lines[i] += first_line;
  }
  return got;
}

// A stream of the text of prefix, then of what is left of another stream, whose bytes it
// shows to seen as they pass.
class prefixed_stream : private std::streambuf {
 public:
  prefixed_stream(const std::string& prefix, std::istream& rest,
                  std::function<void(const char*, std::size_t)> seen)
      : prefix_(prefix), rest_(rest), seen_(std::move(seen)), stream_(this) {
    // The other stream's failures (a read error, an input cut short) pass through.
    stream_.exceptions(std::ios::badbit);
    char* start = const_cast<char*>(prefix_.data());
    setg(start, start, start + prefix_.size());
  }
  std::istream& stream() { return stream_; }

 private:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    rest_.read(buffer_, sizeof buffer_);
    const std::streamsize got = rest_.gcount();
    if (got <= 0) return traits_type::eof();
    seen_(buffer_, static_cast<std::size_t>(got));
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

  const std::string& prefix_;
  std::istream& rest_;
  std::function<void(const char*, std::size_t)> seen_;
  char buffer_[std::size_t{64} << 10];
  std::istream stream_;
};

}  // namespace

count_field parse_count_at(const std::string& text, std::uint64_t header_size,
                           const count_words& words) {
  const std::string setting(words.setting);
  const std::size_t colon = text.find(':');
  count_field count;
  const char* end = text.data() + (colon == std::string::npos ? 0 : colon);
  const auto [stop, error] = std::from_chars(text.data(), end, count.offset);
  if (colon == std::string::npos || colon == 0 || error != std::errc() || stop != end) {
    throw settings_error(setting + ": " + text +
                         " is not OFFSET:TYPE (0:i2 for MKI$ in bytes 1-2)");
  }
  try {
    count.fields = parse_layout("count:" + text.substr(colon + 1));
  } catch (const layout_error& e) {
    throw settings_error(setting + ": " + text + ": " + e.message());
  }
  if (count.fields.fields.size() != 1 || !is_number(count.fields.fields[0].type)) {
    throw settings_error(setting + ": " + text +
                         ": the count needs a number type (i2, u4, mbf4, ...)");
  }
  if (count.offset > header_size || count.fields.record_size > header_size - count.offset) {
    throw settings_error(setting + ": " + text + " does not lie within the " +
                         std::to_string(header_size) + " " + std::string(words.header));
  }
  return count;
}

std::string count_bytes(const count_field& field, std::uint64_t records, std::string_view setting) {
  // The count goes in as a cell of the header field would: the codec's own conversion and
  // range check.
  const code_page ascii = code_page_or_fail("ASCII");
  record_codec codec(field.fields, ascii, decimal_number_text());
  const std::string number = std::to_string(records);
  const row cell{1, {number}, {}};
  std::string bytes(field.fields.record_size, '\0');
  try {
    codec.load(cell, reinterpret_cast<unsigned char*>(bytes.data()));
  } catch (const record_error& e) {
    // The count is found too large only at the end, but it is the setting that cannot work.
    throw settings_error(std::string(setting) + ": " + std::string(e.detail()));
  }
  return bytes;
}

struct load_session::state {
  load_settings settings;
  layout fields;
  row_options rows;
  std::optional<count_field> count;
};

load_session::load_session(load_settings settings) : state_(std::make_unique<state>()) {
  state& s = *state_;
  s.settings = std::move(settings);
  const load_settings& l = s.settings;
  s.fields = parse_layout_or_fail(l.layout, true);
  code_page_or_fail(l.encoding, l.glyphs);
  if (l.by_name && !l.header) {
    throw settings_error(
        "--by-name matches columns by the header's names, which --no-header says there are "
        "none of");
  }
  if (!l.count_at.empty()) s.count = parse_count_at(l.count_at, l.skip);
  s.rows.header = l.header;
  s.rows.delimiter = l.delimiter;
  s.rows.by_name = l.by_name;
  if (l.record_numbers) s.rows.number_column = detail::number_column_for(s.fields);
}

load_session::~load_session() = default;

const layout& load_session::fields() const { return state_->fields; }

bool load_session::rewrites_header() const { return state_->count.has_value(); }

std::uint64_t load_session::run(std::istream& text, byte_sink& output, std::string_view header,
                                const std::function<void()>& progress) {
  const load_settings& options = state_->settings;
  const layout& fields = state_->fields;
  const row_options& row_options = state_->rows;
  const std::size_t record_size = fields.record_size;
  if (state_->count && !output.can_rewrite()) {
    throw std::invalid_argument("load_session::run: a count in the header needs can_rewrite()");
  }
  if (header.empty()) {
    const std::string zeros(static_cast<std::size_t>(options.skip), '\0');
    output.write(zeros.data(), zeros.size());
  } else if (header.size() == options.skip) {
    output.write(header.data(), header.size());
  } else {
    throw std::invalid_argument("load_session::run: the header is not the skip bytes");
  }

  const std::size_t jobs = options.jobs == 0 ? available_processors() : options.jobs;
  const std::size_t chunk = detail::records_per_chunk(record_size, options.chunk_bytes);
  std::uint64_t records = 0;
  const bool header_row = options.header && options.format != row_format::jsonl;
  const code_page strings = code_page_or_fail(options.encoding, options.glyphs);

  // The start of the text as it is read, what a failure looks at for a hint (misread_hint).
  std::string head;
  const auto keep_head = [&head](const char* bytes, std::size_t size) {
    if (head.size() < misread_head_bytes) {
      head.append(bytes, std::min(size, misread_head_bytes - head.size()));
    }
  };

  // Rows read on one thread: what one job does for the whole input, and several for what
  // follows the first text that does not cut safely. The text starts with rest, then the input
  // not yet read; its lines are counted from first_line.
  auto read_in_sequence = [&](const std::string& rest, std::uint64_t first_line) {
    record_codec codec(fields, strings, decimal_number_text(), options.truncate, options.trim);
    std::vector<unsigned char> buffer(chunk * record_size);
    prefixed_stream joined(rest, text, keep_head);
    const std::unique_ptr<row_reader> rows =
        make_row_reader(options.format, fields, joined.stream(), row_options);
    row r;
    std::size_t filled = 0;
    // With record numbers, each record goes where its number puts it, counted as dump counts
    // them (a header of whole records first): the records missing before it are written as
    // BASIC leaves records never PUT, all bytes 0.
    const std::uint64_t header_records = detail::header_records(options.skip, record_size);
    const auto place = [&](std::uint64_t line, std::string_view cell) {
      std::uint64_t number = 0;
      const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), number);
      constexpr std::uint64_t most = (std::uint64_t{1} << 31) - 1;  // QuickBASIC's last record
      if (error != std::errc() || end != cell.data() + cell.size() || number > most) {
        throw record_error(record_error::place::line, line, "record",
                           quoted(cell) + " is not a record number");
      }
      const std::uint64_t next = header_records + records + 1;
      if (number < next) {
        throw record_error(
            record_error::place::line, line, "record",
            "record " + std::to_string(number) +
                (records == 0
                     ? " comes before the first one after the header, " + std::to_string(next)
                     : " does not come after record " + std::to_string(next - 1)));
      }
      return number - next;
    };
    const auto flush_if_full = [&] {
      if (++filled < chunk) return false;
      output.write(buffer.data(), filled * record_size);
      filled = 0;
      return true;
    };
    row_block block;
    for (;;) {
      // Rows in blocks while the reader gives them, up to the buffer's end: the same records,
      // flushed at the same points, as row by row.
      const std::size_t got = next_block(*rows, block, chunk - filled, first_line);
      if (got > 0) {
        codec.load_block(block, 0, got, &buffer[filled * record_size]);
        records += got;
        filled += got - 1;
        if (flush_if_full() && progress) progress();
        continue;
      }
      if (!next_row(*rows, r, first_line)) break;
      std::uint64_t unwritten = row_options.number_column.empty() ? 0 : place(r.line, r.number);
      for (; unwritten > 0; --unwritten) {
        std::memset(&buffer[filled * record_size], 0, record_size);
        ++records;
        flush_if_full();
      }
      codec.load(r, &buffer[filled * record_size]);
      ++records;
      if (flush_if_full() && progress) progress();
    }
    output.write(buffer.data(), filled * record_size);
  };

  // Several jobs: the text is cut into chunks of whole lines, each read by a reader of its own
  // (after the header row, when there is one), where the row readers say it cuts safely.
  struct reader_state {
    reader_state(const layout& fields, const load_settings& options)
        : strings(code_page_or_fail(options.encoding, options.glyphs)),
          codec(fields, strings, decimal_number_text(), options.truncate, options.trim) {}
    code_page strings;  // a codec's code page is not safe to share either
    record_codec codec;
  };
  auto make_reader_state = [&] { return std::make_unique<reader_state>(fields, options); };
  struct load_chunk {
    std::string text;              // the header row when there is one, then whole lines
    std::uint64_t first_line = 0;  // what makes the reader's line numbers the input's
    bool in_sequence = false;      // the rest of the input is read on the calling thread
    std::vector<unsigned char> records;
    std::size_t count = 0;
    std::exception_ptr error;
  };
  std::string pending;  // read and not yet handed out
  std::string header_text;
  bool ended = false;
  bool sequence_given = false;
  std::uint64_t lines = 0;  // before pending
  const std::size_t text_bytes = std::min(
      {options.chunk_bytes, load_chunk_bytes, (std::size_t{8} << 20) / chunks_in_flight(jobs)});
  std::vector<char> block(text_bytes);
  auto fill = [&](load_chunk& c) {
    if (sequence_given) return false;
    // Record numbers place records by all the rows before them: one thread reads them.
    if (jobs <= 1 || options.record_numbers) {
      c.in_sequence = true;
      sequence_given = true;
      return true;
    }
    while (!ended && pending.size() < text_bytes) {
      text.read(block.data(), static_cast<std::streamsize>(text_bytes));
      const auto got = static_cast<std::size_t>(text.gcount());
      pending.append(block.data(), got);
      keep_head(block.data(), got);
      // Only a read that gives nothing is the end: an input cut short while it is read fails
      // on the read after the last bytes, as it does for the row readers.
      ended = got == 0;
      text.clear();
    }
    if (ended && pending.empty()) return false;
    if (lines == 0 && header_row) {
      const std::size_t end = pending.find('\n');
      if (end != std::string::npos &&
          count_lines(std::string_view(pending).substr(0, end + 1)) == 1) {
        header_text = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        lines = 1;
      }
    }
    const std::size_t cut = safe_cut(options.format, pending, ended);
    const bool safe = cut > 0 && (!header_row || lines > 0) &&
                      safe_cut(options.format, header_text, true) == header_text.size();
    c.text = header_text;
    c.first_line = lines - (header_row && lines > 0 ? 1 : 0);
    if (!safe) {
      c.in_sequence = true;
      c.text += pending;
      sequence_given = true;
      return true;
    }
    c.in_sequence = false;
    const std::string_view lines_text = std::string_view(pending).substr(0, cut);
    c.text += lines_text;
    lines += count_lines(lines_text);
    pending.erase(0, cut);
    return true;
  };
  auto work = [&](reader_state& reader, load_chunk& c) {
    c.count = 0;
    c.error = nullptr;
    if (c.in_sequence) return;
    try {
      std::istringstream in(std::move(c.text));
      const std::unique_ptr<row_reader> rows =
          make_row_reader(options.format, fields, in, row_options);
      row r;
      row_block rows_read;
      const auto room = [&](std::size_t more) {
        if (c.records.size() < (c.count + more) * record_size) {
          c.records.resize(std::max(c.records.size() * 2, (c.count + more) * record_size));
        }
      };
      for (;;) {
        constexpr std::size_t block_rows = 1024;
        const std::size_t got = next_block(*rows, rows_read, block_rows, c.first_line);
        if (got > 0) {
          room(got);
          reader.codec.load_block(rows_read, 0, got, &c.records[c.count * record_size]);
          c.count += got;
          continue;
        }
        if (!next_row(*rows, r, c.first_line)) break;
        room(1);
        reader.codec.load(r, &c.records[c.count * record_size]);
        ++c.count;
      }
    } catch (const record_error&) {
      c.error = std::current_exception();
    }
    c.text.clear();
  };
  auto finish = [&](load_chunk& c) {
    if (c.in_sequence) {
      read_in_sequence(c.text, c.first_line);
      return;
    }
    if (c.error) std::rethrow_exception(c.error);
    if (c.count > 0) output.write(c.records.data(), c.count * record_size);
    records += c.count;
    if (progress) progress();
  };
  try {
    detail::run_in_order<load_chunk>(jobs, make_reader_state, fill, work, finish);
  } catch (const record_error& e) {
    const std::string hint =
        misread_hint(options.format, head, e, options.jsonl_option, options.cp437_option);
    if (hint.empty()) throw;
    throw record_error(e.where(), e.number(), e.field(), e.detail() + hint);
  }

  if (state_->count) output.rewrite(state_->count->offset, count_bytes(*state_->count, records));
  return records;
}

}  // namespace msbin
