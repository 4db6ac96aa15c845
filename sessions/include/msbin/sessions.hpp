// The whole job of dumping, loading or recoding one record file, for every front end: which
// records, numbered as BASIC's GET numbers them; the layouts of each kind of record; the checks
// of a file's size; what is lost on the way and the notices that say so; the threads. A front
// end turns its own options into a session's settings and moves bytes in and out; the command
// line, the Python package and the web page then do and say the same.
//
// Errors: a session's constructor throws settings_error for settings that cannot work; run()
// throws input_error for a file that does not fit them and record_error for bad data, both
// ready to follow the input's name, and passes on what the source and sinks throw.
#ifndef MSBIN_SESSIONS_HPP
#define MSBIN_SESSIONS_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/layout.hpp"
#include "msbin/record_error.hpp"
#include "msbin/row_format.hpp"

namespace msbin {

// Where a session reads a record file from.
class byte_source {
 public:
  virtual ~byte_source() = default;
  // Fills buffer as far as the source goes; returns the bytes read, fewer than size only at
  // the end.
  virtual std::size_t read(unsigned char* buffer, std::size_t size) = 0;
  // Passes over up to count bytes; returns how many there were. Reads them unless overridden.
  virtual std::uint64_t skip(std::uint64_t count);
  // The bytes left to read, when they are known before reading (a regular file, a buffer).
  virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
  // The next size bytes in place, without a copy, and moves past them; they stay valid until
  // the next call. nullptr when the source does not lend bytes (then nothing moves), and
  // always unless size() is known and size bytes are left.
  virtual const unsigned char* borrow(std::size_t size);
};

// The bytes of a buffer as a source; the buffer must outlive it.
class memory_source final : public byte_source {
 public:
  explicit memory_source(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  std::size_t read(unsigned char* buffer, std::size_t size) override;
  std::uint64_t skip(std::uint64_t count) override;
  std::optional<std::uint64_t> size() const override { return bytes_.size() - at_; }
  const unsigned char* borrow(std::size_t size) override;

 private:
  std::span<const unsigned char> bytes_;
  std::size_t at_ = 0;
};

// Where a session writes.
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  virtual void write(const void* data, std::size_t size) = 0;
  // Whether rewrite works (a file of its own, not a pipe).
  virtual bool can_rewrite() const { return false; }
  // Overwrites bytes written before, at offset from the start; requires can_rewrite().
  virtual void rewrite(std::uint64_t offset, std::string_view bytes);
};

// What is written, in memory.
class string_sink final : public byte_sink {
 public:
  void write(const void* data, std::size_t size) override;
  bool can_rewrite() const override { return true; }
  void rewrite(std::uint64_t offset, std::string_view bytes) override;
  std::string bytes;
};

// The number BASIC's GET gives the record at index (from 0) of the records after skip bytes:
// a header of whole records counts, so that the first record after one of 2 records is 3.
std::uint64_t record_number(std::uint64_t skip, std::size_t record_size, std::uint64_t index);

// The records after skip bytes that a choice in BASIC's numbering picks (first_record to
// last_record, at most count of them): a header of whole records counts, so that no record of
// it is picked.
struct record_pick {
  std::uint64_t first_number;  // the number GET gives the first record picked
  std::uint64_t passed;        // the records after the skip bytes before it
  std::uint64_t most;          // how many from there at most; UINT64_MAX for every one
};
record_pick pick_records(std::uint64_t skip, std::size_t record_size, std::uint64_t first_record,
                         std::optional<std::uint64_t> last_record,
                         std::optional<std::uint64_t> count);

// The processors this process may run on (its affinity mask), at least 1: what a jobs
// setting of 0 stands for.
std::size_t available_processors();

// Whether the IEEE value of size bytes (4 or 8) at ieee is -0.0; if so, writes BASIC's -0,
// the MBF zero with only the sign bit set, at mbf. Every way from IEEE to MBF keeps -0 so.
bool negative_zero_to_mbf(const unsigned char* ieee, unsigned char* mbf, std::size_t size);

// "3 values lost low-order bits, the first in record 5": MBF values whose low bits the IEEE
// value of the same size cannot hold, as every way from MBF to IEEE says it.
std::string lost_bits(std::uint64_t count, std::uint64_t first_record);

// The field of a load's header that takes the number of records written.
struct count_field {
  std::uint64_t offset = 0;  // from the start of the header
  layout fields;             // the field alone
};

// How a front end names the count's setting and the header in the count's messages.
struct count_words {
  std::string_view setting = "--count-at";
  std::string_view header = "header bytes of --skip";
};

// Parses a count field, "OFFSET:TYPE" ("0:i2" for MKI$ in bytes 1-2): a number type lying
// within the header_size bytes of the header. Throws settings_error "--count-at: ...".
count_field parse_count_at(const std::string& text, std::uint64_t header_size,
                           const count_words& words = {});

// The field's bytes for a count of records, as a load writes a cell of it; throws
// settings_error "--count-at: ..." when the count does not fit the field's type.
std::string count_bytes(const count_field& field, std::uint64_t records,
                        std::string_view setting = "--count-at");

// The bytes of records a session handles at once: about a mebibyte, so that memory stays flat
// whatever the file's size.
inline constexpr std::size_t default_chunk_bytes = std::size_t{1} << 20;

// What went differently from a plain conversion, a line each, to be said after the input's
// name: "field close: 3 MBF zeros with other bits set were written as 0, ...".
using notices = std::vector<std::string>;

// What went differently in a dump, as data: the notices are made of it (dump_notices), and the
// reports of dumps of runs of a file's records add up (add) to the report of the whole dump.
struct dump_report {
  // MBF zeros with other bits set, which the text cannot keep, in one field.
  struct stray_zeros {
    std::uint64_t count = 0;
    std::uint64_t first = 0;  // the number of the first record that has one
    std::size_t size = 0;     // the field's bytes, 4 or 8 (8 when kinds differ)
    bool operator==(const stray_zeros&) const = default;
  };
  std::map<std::string, stray_zeros> stray;  // by field name
  // With basic_numbers, the numbers whose text does not read back: how many, the first's
  // record and field.
  std::uint64_t inexact = 0;
  std::uint64_t first_inexact = 0;
  std::string inexact_field;
  // With pad_last, the short last record: its number, the bytes it held, the record size.
  std::uint64_t padded_record = 0;
  std::size_t padded_held = 0;
  std::size_t record_size = 0;
  std::uint64_t empty = 0;  // unwritten records skipped (skip_empty)

  // Adds the report of a dump of records after this one's: counts add up, the first of each
  // stays the earlier one.
  void add(const dump_report& later);
  bool operator==(const dump_report&) const = default;
};

// The notices of a dump, in the order mbf prints them: the stray zeros field by field, the
// numbers that do not read back, the padded record, the records skipped.
notices dump_notices(const dump_report& report);

// One more kind of record for a dump: records whose field dumps as value have layout.
struct kind_layout {
  std::string field;
  std::string value;   // letters, digits and _ . + - (it names a file)
  std::string layout;  // the layout's text
};

// Parses FIELD=VALUE:LAYOUT, the command line's way of giving a kind; throws settings_error.
kind_layout parse_kind_layout(std::string_view text);

// "sales.csv" becomes "sales-2.csv" for the kind of value 2: where a kind's CSV or TSV rows go
// when the first kind's go to output.
std::string kind_file(const std::string& output, const std::string& value);

struct dump_settings {
  std::string layout;
  std::uint64_t skip = 0;  // bytes before the first record
  row_format format = row_format::csv;
  std::string encoding = "CP437";
  bool header = true;  // a header row of names
  bool ignore_trailing = false;
  // Bytes after the last whole record make one more record, padded with zero bytes, and a
  // notice; not with ignore_trailing.
  bool pad_last = false;
  // The front end's way to ask for pad_last, which the failure for trailing bytes offers; empty
  // for a front end without one.
  std::string pad_option = "--pad-last";
  // Which records, numbered as BASIC's GET numbers them: a header of whole records counts.
  std::uint64_t first_record = 1;
  std::optional<std::uint64_t> last_record;
  std::optional<std::uint64_t> count;
  bool record_numbers = false;  // a first column, record, with each record's number
  bool skip_empty = false;      // leave out records of zero bytes only
  bool glyphs = false;          // control bytes as the pictures of CP437
  bool fixed = false;           // numbers without exponents where readable
  // MBF numbers as BASIC's PRINT shows them (basic_number_text), with a notice counting those
  // whose text does not read back; CSV and TSV only, not with fixed.
  bool basic_numbers = false;
  bool bom = false;   // each output starts with a UTF-8 byte order mark
  bool trim = false;  // RSET's leading padding dropped from sNr fields, as LSET's is
  char delimiter = ',';
  std::vector<kind_layout> kinds;  // one field of layout tells them apart
  std::size_t jobs = 0;            // threads that format rows; 0 for every processor
  std::size_t chunk_bytes = default_chunk_bytes;
};

// The table settings of a dump that are yes or no, which dump and migrate both take, by the
// name each front end spells in its own way: "record_numbers" is the command's
// --record-numbers, the package's record_numbers and the page's recordNumbers. A front end
// that reads named options sets them from this list.
struct table_flag {
  std::string_view name;
  bool dump_settings::* member;
};
inline constexpr table_flag table_flags[] = {
    {"header", &dump_settings::header},
    {"record_numbers", &dump_settings::record_numbers},
    {"skip_empty", &dump_settings::skip_empty},
    {"glyphs", &dump_settings::glyphs},
    {"fixed", &dump_settings::fixed},
    {"trim", &dump_settings::trim},
    {"bom", &dump_settings::bom},
};

/**
 * Dumps the records of a file as text rows. The constructor checks every setting (the layouts,
 * the code page, the kinds); run() reads the file, the size checks first: a file shorter than
 * skip, or with bytes after its last whole record unless ignore_trailing or pad_last, fails
 * before anything is written.
 */
class dump_session {
 public:
  explicit dump_session(dump_settings settings);
  ~dump_session();
  dump_session(const dump_session&) = delete;
  dump_session& operator=(const dump_session&) = delete;

  // Whether the kinds' rows go to outputs of their own: CSV and TSV, with more than one kind.
  bool output_per_kind() const;
  // The size checks that run() starts with, for a front end that wants them before it opens
  // its outputs; throws input_error.
  void check(const byte_source& input) const;
  // Dumps input to output; with output_per_kind(), kind_outputs[i] takes the rows of
  // settings.kinds[i] (header rows included), output those of the first layout. Calls
  // progress with the bytes of input done, now and then. Returns what went differently, which
  // dump_notices says.
  dump_report run(byte_source& input, byte_sink& output,
                  std::span<byte_sink* const> kind_outputs = {},
                  const std::function<void(std::uint64_t)>& progress = {});

  const layout& fields() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

struct load_settings {
  std::string layout;
  row_format format = row_format::csv;
  std::string encoding = "CP437";
  bool header = true;  // a CSV or TSV input starts with a header row of names
  bool truncate = false;
  bool trim = false;  // sNr fields padded on the left, as RSET pads them
  char delimiter = ',';
  bool by_name = false;         // columns matched by the header's names
  bool record_numbers = false;  // a first column of record numbers places each record
  bool glyphs = false;          // CP437's pictures of control bytes stand for those bytes
  // The skip bytes before the first record, which run() is given or writes as zeros; count_at
  // names a field of them ("0:i2") that takes the number of records.
  std::uint64_t skip = 0;
  std::string count_at;
  std::size_t jobs = 0;  // threads that read rows where the text cuts safely; 0 for every one
  std::size_t chunk_bytes = default_chunk_bytes;
  // The front end's ways to read the text as JSON Lines and in CP437, which a failure of text
  // that looks like it needs one offers (misread_hint, msbin/row_reader.hpp); empty leaves that
  // hint out, as for text whose code page was given.
  std::string jsonl_option = "--format jsonl";
  std::string cp437_option = "--text-encoding CP437";
};

/**
 * Loads text rows into records. The constructor checks every setting; run() writes the header
 * bytes (the skip bytes of header, zeros when it is empty), then a record for each row (with record
 * numbers, the records no row names before one that is named, as BASIC leaves records never PUT:
 * all bytes 0), then the count into the header, which needs an output that can_rewrite().
 */
class load_session {
 public:
  explicit load_session(load_settings settings);
  ~load_session();
  load_session(const load_session&) = delete;
  load_session& operator=(const load_session&) = delete;

  // Whether run() rewrites the header at the end (count_at).
  bool rewrites_header() const;
  // Loads the text to output; returns the records written. Calls progress now and then.
  std::uint64_t run(std::istream& text, byte_sink& output, std::string_view header = {},
                    const std::function<void()>& progress = {});

  const layout& fields() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

enum class recode_target { ieee, mbf };
enum class impossible_policy { error, zero };

struct recode_settings {
  std::string layout;
  recode_target to = recode_target::ieee;
  std::uint64_t skip = 0;  // bytes before the first record, copied as they are
  impossible_policy impossible = impossible_policy::error;
  bool ignore_trailing = false;  // bytes after the last whole record copied as they are
  std::size_t chunk_bytes = default_chunk_bytes;
};

/**
 * Rewrites the floating-point fields of each record between MBF and IEEE of the same size,
 * copying every other byte as it is. A layout with no field to convert is refused: it is a
 * mistake, not a request to copy the file.
 */
class recode_session {
 public:
  explicit recode_session(recode_settings settings);
  ~recode_session();
  recode_session(const recode_session&) = delete;
  recode_session& operator=(const recode_session&) = delete;

  // The size checks that run() starts with, as dump_session::check.
  void check(const byte_source& input) const;
  // Recodes input to output; returns the notices. A value with no MBF form throws
  // input_error unless the policy writes zeros. Calls progress with the bytes of input done.
  notices run(byte_source& input, byte_sink& output,
              const std::function<void(std::uint64_t)>& progress = {});

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace msbin

#endif  // MSBIN_SESSIONS_HPP
