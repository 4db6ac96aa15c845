/*
 * Turns a folder of files held in memory into readable outputs: listings of its BASIC programs,
 * tables of its data files, REPORT.md and report.json, all returned rather than written to disk.
 * The programs are read first, because their record views and BLOAD lines decide how the data
 * files are understood. Output names are then given out in path order on one thread, so they do
 * not depend on timing. The data files are worked on across threads, each into a result slot of
 * its own, and the results are merged in path order once the threads have joined. A data file is
 * dumped with the layout of a program that opens it or with a strong guess; otherwise it is only
 * reported.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "msbin/basic/listing.hpp"
#include "msbin/basic/program_layout.hpp"
#include "msbin/basic/recognise.hpp"
#include "msbin/code_page.hpp"
#include "msbin/guess.hpp"
#include "msbin/layout.hpp"
#include "msbin/migrate.hpp"
#include "msbin/migration.hpp"
#include "msbin/record_file.hpp"

namespace msbin {

namespace {

using json = nlohmann::ordered_json;

// Only ASCII letters change, whatever the locale, so bytes from 0x80 up keep their code page
// meaning.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The slash stays on, so directory_of and file_name_of joined give the path again: "A/B.DAT" is
// "A/" and "B.DAT". A file at the top has the directory "".
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Plain text: printable bytes, tabs and line ends, a 0x1A to end it; at least one line end.
bool plain_text(const std::vector<unsigned char>& bytes) {
  constexpr unsigned char end_of_file = 0x1A;
  bool line_end = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = bytes[i];
    if (b == '\n' || b == '\r') {
      line_end = true;
    } else if (b == end_of_file) {
      // What follows the 0x1A is not looked at, so padding after it does not make the file binary.
      return line_end;
    } else if (b < 0x20 && b != '\t' && b != '\f') {
      return false;
    } else if (b == 0x7F) {
      return false;
    }
  }
  // A file without a line end, an empty one included, is not plain text and goes on to the data
  // files.
  return line_end;
}

// Whether the lines of text, as far as its first 64 KiB show, are all of one length (what
// follows the last line end aside): records of text rather than a document, worth a guess.
bool lines_of_one_length(const std::vector<unsigned char>& bytes) {
  constexpr std::size_t looked_at = std::size_t{1} << 16;
  const std::size_t end = std::min(bytes.size(), looked_at);
  std::size_t start = 0;
  std::size_t length = 0;
  std::size_t lines = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (bytes[i] != '\n') continue;
    // The length counts the LF, so "AB", CR, LF is 4. A line cut off at the 64 KiB mark has no LF
    // within reach and is never compared.
    if (lines > 0 && i + 1 - start != length) return false;
    length = i + 1 - start;
    start = i + 1;
    ++lines;
  }
  // One line alone proves nothing, as there is no second one to compare it with.
  return lines >= 2;
}

// Formats other than TSV and JSONL take the CSV extension.
std::string extension_of(row_format format) {
  switch (format) {
    case row_format::tsv:
      return ".tsv";
    case row_format::jsonl:
      return ".jsonl";
    default:
      return ".csv";
  }
}

// What is kept of a program once it is read. Claims of data files point to these objects, so they
// must stay where they are once claims have been taken.
struct program_file {
  std::string path;
  std::string form;
  basic::program_layouts layouts;
  // The lines that BLOAD a memory image, and the file names the program's strings hold (upper
  // case, without drive or directory), each with the first line that holds it, or the first
  // whose statement BLOADs it where there is one.
  struct loaded {
    std::uint32_t line = 0;
    bool bloaded = false;
  };
  std::vector<std::uint32_t> bload_lines;
  // The keys are upper case and bare of directories, so a lookup must bring its name into the same
  // shape, as bloaded_by does.
  std::map<std::string, loaded> named;
};

// Notes in p which lines BLOAD and which file names its string literals hold: a name in a
// statement that BLOADs is loaded there.
void find_bloads(const std::vector<basic::program_line>& lines, program_file& p) {
  using loaded = program_file::loaded;
  for (const basic::program_line& line : lines) {
    // A line without a number is passed over, since the line number is what gets reported.
    if (!line.number) continue;
    // The added colon ends the last statement of the line, so the branch for ":" below handles it
    // like the others and needs no copy after the loop.
    const std::string text = upper(line.text) + ':';
    std::string outside;  // the statement with its strings left out
    std::vector<std::string> literals;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '"') {
        // For an unclosed string find gives npos, and the minimum then points at the added colon,
        // which the literal leaves out.
        const std::size_t end = std::min(text.find('"', at + 1), text.size() - 1);
        std::string literal = text.substr(at + 1, end - at - 1);
        // The drive and directories go: "A:\PICS\BLUE.PIC" is kept as "BLUE.PIC".
        const std::size_t cut = literal.find_last_of(":\\");
        if (cut != std::string::npos) literal.erase(0, cut + 1);
        if (!literal.empty()) literals.push_back(std::move(literal));
        // Stepping back by one lets the loop's own increment land on the added colon, so that a
        // statement ending in an unclosed string is still closed.
        at = text[end] == '"' ? end : end - 1;  // an unclosed string runs to the line's end
        continue;
      }
      if (text[at] != ':') {
        outside += text[at];
        continue;
      }
      // Strings are not part of outside, so a message such as PRINT "BLOAD FAILED" does not count
      // as a BLOAD.
      const bool bloads = outside.find("BLOAD") != std::string::npos;
      // Two BLOADs on one line note the line once, as the last number noted is compared first.
      if (bloads && (p.bload_lines.empty() || p.bload_lines.back() != *line.number)) {
        p.bload_lines.push_back(*line.number);
      }
      for (std::string& name : literals) {
        const auto [found, added] = p.named.emplace(std::move(name), loaded{*line.number, bloads});
        if (!added && bloads && !found->second.bloaded) found->second = {*line.number, true};
      }
      outside.clear();
      literals.clear();
    }
  }
}

// What the bytes of a data file hold that its table does not say outright.
struct findings {
  std::uint64_t overflow = 0;  // the largest MBF magnitudes, BASIC's overflow values
  // Of them, by width and sign: the single positive and negative, the double alike.
  std::uint64_t overflow_kinds[4] = {0, 0, 0, 0};
  std::uint64_t stray_zeros = 0;  // exponent byte 0 with other bits set: CVS gives 0
  std::uint64_t negative_zeros = 0;
  std::uint64_t unwritten = 0;     // records of zero bytes only (JSON: unwritten_records)
  std::uint64_t not_in_page = 0;   // text fields whose bytes the code page does not decode
  std::uint64_t control_text = 0;  // text fields holding control bytes other than NUL padding
  std::uint64_t uncovered = 0;     // records whose bytes in no field are not all 0 or spaces
  std::string uncovered_fields;    // the hidden fields, "x4 at byte 29"
  std::vector<hidden_held> held;   // the hidden fields that hold something, in record order
};

// In MBF the last byte is the exponent; the byte before it holds the sign in its top bit and the
// upper seven bits of the mantissa below it. The masks split that byte.
constexpr unsigned char max_byte = 0xFF;
constexpr unsigned char mantissa_top_max = 0x7F;
constexpr unsigned char sign_bit = 0x80;

// Scans the records first to last (from 1, of the data after skip bytes) with layout.
void find(const std::vector<unsigned char>& bytes, std::uint64_t skip, const layout& fields,
          std::uint64_t first, std::optional<std::uint64_t> last, const code_page& page,
          findings& f) {
  const std::size_t size = fields.record_size;
  // Both tests guard the division below: a record size of 0 cannot divide, and a skip past the end
  // would wrap round in unsigned arithmetic.
  if (size == 0 || bytes.size() < skip) return;
  const std::uint64_t records = (bytes.size() - skip) / size;
  // Only whole records count, and last is clipped to them: 1000 bytes in records of 128 are 7
  // records, with the other 104 bytes not scanned. A first beyond the end scans nothing.
  const std::uint64_t end = last ? std::min(*last, records) : records;
  for (const field& x : fields.fields) {
    if (!x.visible()) {
      // Offsets count from 0 but the text counts from 1, so offset 28 of size 4 reads "x4 at byte
      // 29". The text grows with each call that shares f, as when a file is dumped through several
      // views.
      f.uncovered_fields += (f.uncovered_fields.empty() ? "" : ", ") + std::string("x") +
                            std::to_string(x.size) + " at byte " + std::to_string(x.offset + 1);
    }
  }
  std::vector<hidden_held> held;
  for (const field& x : fields.fields) {
    // One counter for each hidden field, local to this call, so that record numbers and counts of
    // one view do not mix with those of another.
    if (!x.visible()) held.push_back({x, 0, 0});
  }
  std::string scratch;
  for (std::uint64_t n = first; n <= end; ++n) {
    const unsigned char* r = bytes.data() + skip + (n - 1) * size;
    // A record of zeros counts as unwritten and nothing else; its fields are not examined.
    if (std::all_of(r, r + size, [](unsigned char b) { return b == 0; })) {
      ++f.unwritten;
      continue;
    }
    bool uncovered = false;
    for (const field& x : fields.fields) {
      const unsigned char* b = r + x.offset;
      if (x.type == field_type::mbf4 || x.type == field_type::mbf8) {
        // The width is 4 or 8, so the low bytes are the first 2 or 6, then come the byte with the
        // sign and the exponent.
        const std::size_t w = x.size;
        const unsigned char exponent = b[w - 1];
        const unsigned char top = b[w - 2];
        const bool low_zero = std::all_of(b, b + w - 2, [](unsigned char c) { return c == 0; });
        const bool low_max =
            std::all_of(b, b + w - 2, [](unsigned char c) { return c == max_byte; });
        // The sign is masked off, so both the positive and the negative extreme match: FF FF 7F FF
        // and FF FF FF FF.
        if (exponent == max_byte && low_max && (top & mantissa_top_max) == mantissa_top_max) {
          ++f.overflow;
          // The index is 2 for a double plus 1 for a negative: a negative double is kind 3.
          // findings_lines names the kinds in this same order.
          ++f.overflow_kinds[(w == 8 ? 2 : 0) + (top & sign_bit ? 1 : 0)];
        } else if (exponent == 0 && low_zero && top == sign_bit) {
          ++f.negative_zeros;
        } else if (exponent == 0 && !(low_zero && top == 0)) {
          ++f.stray_zeros;
        }
      } else if (x.type == field_type::str) {
        std::string_view raw(reinterpret_cast<const char*>(b), x.size);
        // Padding is taken off before the control byte test, as the NULs at the end would
        // otherwise count as control bytes. A NUL inside the text still counts.
        while (!raw.empty() && (raw.back() == page.pad() || raw.back() == '\0')) {
          raw.remove_suffix(1);
        }
        if (std::any_of(raw.begin(), raw.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
          ++f.control_text;
        }
        // The decoded text is not used: the decode runs to learn whether it throws. One scratch
        // string serves all fields, so its storage can be used again.
        scratch.clear();
        try {
          page.decode(raw, scratch);
        } catch (const encoding_error&) {
          ++f.not_in_page;
        }
      } else if (!x.visible() && !uncovered) {
        // A hidden field counts as empty when it is all zeros or all spaces; a mixture of the two
        // counts as holding something.
        uncovered = !std::all_of(b, b + x.size, [](unsigned char c) { return c == 0; }) &&
                    !std::all_of(b, b + x.size, [](unsigned char c) { return c == ' '; });
      }
    }
    // The flag adds at most 1 a record, however many hidden fields hold something, while the loop
    // below counts for each field by itself.
    f.uncovered += uncovered;
    for (hidden_held& h : held) {
      const unsigned char* b = r + h.hidden.offset;
      const std::size_t w = h.hidden.size;
      if (!std::all_of(b, b + w, [](unsigned char c) { return c == 0; }) &&
          !std::all_of(b, b + w, [](unsigned char c) { return c == ' '; })) {
        // The count is still 0 at the first hit, so first_record is set once and keeps the lowest
        // record number, counted from 1.
        if (h.records++ == 0) h.first_record = n;
      }
    }
  }
  // Fields that were empty throughout are dropped, so a non-empty f.held means that data lies
  // outside the table's columns.
  for (const hidden_held& h : held) {
    if (h.records > 0) f.held.push_back(h);
  }
}

// The keys are written even where the count is 0, so a reader of the JSON finds the same shape for
// each dumped file. The sentences of findings_lines leave the zeros out instead.
json findings_json(const findings& f, std::uint64_t trailing) {
  json j;
  j["overflow_values"] = f.overflow;
  j["stray_bit_zeros"] = f.stray_zeros;
  j["negative_zeros"] = f.negative_zeros;
  j["unwritten_records"] = f.unwritten;
  j["trailing_bytes"] = trailing;
  j["text_not_in_code_page"] = f.not_in_page;
  j["text_with_control_bytes"] = f.control_text;
  j["bytes_in_no_field"] = f.uncovered_fields;
  j["records_with_bytes_in_no_field"] = f.uncovered;
  json held = json::array();
  for (const hidden_held& h : f.held) {
    held.push_back({{"offset", h.hidden.offset},
                    {"size", h.hidden.size},
                    {"records", h.records},
                    {"first_record", h.first_record}});
  }
  j["hidden_bytes_held"] = held;
  return j;
}

// The findings as sentences, one a line, for the report.
std::vector<std::string> findings_lines(const findings& f, std::uint64_t trailing) {
  std::vector<std::string> out;
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  // "1 value is", "2 values are".
  const auto values = [](std::uint64_t v, const char* what) {
    return std::to_string(v) + " " + what + (v == 1 ? " is" : "s are");
  };
  if (f.overflow) {
    // The bytes there, each kind by itself: BASIC gives the largest magnitude on overflow.
    static const char* const kinds[4] = {"FF FF 7F FF, 1.701412E+38", "FF FF FF FF, -1.701412E+38",
                                         "FF FF FF FF FF FF 7F FF, 1.701411834604692D+38",
                                         "FF FF FF FF FF FF FF FF, -1.701411834604692D+38"};
    std::string which;
    // Three kinds at zero leave one that makes up the whole count, so the number is not said
    // again. With two kinds, each gets its own, as in "2 with bytes ...; 1 with bytes ...".
    const bool one_kind =
        std::count(std::begin(f.overflow_kinds), std::end(f.overflow_kinds), std::uint64_t{0}) == 3;
    for (int k = 0; k < 4; ++k) {
      if (f.overflow_kinds[k] == 0) continue;
      which += (which.empty() ? "" : "; ") +
               (one_kind ? std::string() : n(f.overflow_kinds[k]) + " with ") + "bytes " + kinds[k];
    }
    out.push_back(values(f.overflow, "value") +
                  " the largest MBF magnitude, which BASIC stores for a result too large (" +
                  which + ")");
  }
  if (f.stray_zeros) {
    out.push_back(n(f.stray_zeros) + " MBF zero" + (f.stray_zeros == 1 ? " has" : "s have") +
                  " other bits set (exponent byte 0); BASIC reads it as 0");
  }
  if (f.negative_zeros) out.push_back(values(f.negative_zeros, "value") + " -0 (BASIC's -0)");
  if (f.unwritten) {
    out.push_back(values(f.unwritten, "record") + " all zero bytes");
  }
  if (trailing) {
    out.push_back(n(trailing) + " byte" + (trailing == 1 ? "" : "s") +
                  " after the last whole record, not in the table");
  }
  if (f.not_in_page) {
    out.push_back(values(f.not_in_page, "text value") + " not in the code page");
  }
  if (f.control_text) {
    out.push_back(n(f.control_text) + " text value" + (f.control_text == 1 ? " holds" : "s hold") +
                  " control bytes (binary kept in text?)");
  }
  // Hidden fields are named here only while none of them holds anything; as soon as one does, the
  // sentence from hidden_bytes_held takes this one's place.
  if (!f.uncovered_fields.empty() && f.held.empty()) {
    out.push_back("bytes in no field: " + f.uncovered_fields +
                  "; zeros or spaces there in every record");
  }
  if (!f.held.empty()) out.push_back(hidden_bytes_held(f.held));
  return out;
}

// All that the work on one data file yields. A worker fills it alone, and run merges it into the
// reports afterwards, so no report is touched by two threads.
struct file_result {
  json entry;
  std::vector<std::string> report;  // the file's section of REPORT.md
  std::vector<migrate_output> outputs;
  std::vector<std::string> warnings;  // for standard error, each "PATH: what"
  // The order of the values is relied on: run uses the status as an index into its table of names,
  // so a change here needs the same change there.
  enum class status { matched, guessed, weak, left_alone, text } status = status::left_alone;
};

// Dumps bytes with settings into an output; returns the notices, or throws the session's error.
notices dump_into(const std::vector<unsigned char>& bytes, dump_settings settings,
                  std::string& out) {
  // The session takes over the settings, which is why they come by value. It may throw, and out is
  // set only after the run has ended, so a failed dump leaves out as it was.
  dump_session session(std::move(settings));
  memory_source source(bytes);
  string_sink sink;
  const notices said = dump_notices(session.run(source, sink));
  out = std::move(sink.bytes);
  return said;
}

// A line of guess evidence, cut where it runs past a line's worth.
std::string shown_layout_line(const std::string& line) {
  constexpr std::size_t line_worth = 200;
  return line.size() <= line_worth ? line : line.substr(0, line_worth) + "...";
}

// A layout as REPORT.md shows it: whole up to a line's worth, cut at a field after that (the
// whole is in report.json).
std::string shown_layout(const std::string& layout) {
  constexpr std::size_t line_worth = 100;
  if (layout.size() <= line_worth) return "`" + layout + "`";
  // The cut falls on the last comma at or before position 100, so no field is shown in halves. If
  // there is no comma there, rfind gives npos and the layout is shown whole.
  const std::size_t cut = layout.rfind(',', line_worth);
  const std::size_t fields =
      static_cast<std::size_t>(std::count(layout.begin(), layout.end(), ',')) + 1;
  return "`" + layout.substr(0, cut) + ",...` (" + std::to_string(fields) +
         " fields; whole in report.json)";
}

std::string lines_text(const std::vector<int>& lines) {
  std::string out;
  for (const int line : lines) out += (out.empty() ? "" : ", ") + std::to_string(line);
  return out;
}

// The output paths taken so far, their case ignored as DOS and Windows ignore it (ASCII
// letters), with the folders they lie in: a name taken again gets a number.
class name_book {
 public:
  // Takes path's folders, which the outputs of the files in them need.
  void take_folders(const std::string& path) {
    // Each slash ends a folder: "A/B/C.DAT" takes "A" and "A/B". An output that wanted one of
    // these names would otherwise be a file where a folder has to be.
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      taken_.insert(upper(path.substr(0, slash)));
    }
  }
  // Takes wanted, or when it is taken, wanted with ~2, ~3, ... before its extension.
  std::string take(const std::string& wanted) {
    // The insertion is test and claim in one: it fails when the name is there already, in whatever
    // case.
    if (taken_.insert(upper(wanted)).second) return wanted;
    const std::size_t slash = wanted.rfind('/');
    std::size_t dot = wanted.rfind('.');
    // A dot before the last slash belongs to a folder, so a second "V1.0/DATA" becomes
    // "V1.0/DATA~2" and not "V1~2.0/DATA".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
      dot = wanted.size();
    }
    for (std::size_t n = 2;; ++n) {
      // The number goes before the last extension: a second "A.DAT.csv" is tried as "A.DAT~2.csv",
      // then "A.DAT~3.csv", until one is free.
      std::string next = wanted.substr(0, dot) + "~" + std::to_string(n) + wanted.substr(dot);
      if (taken_.insert(upper(next)).second) return next;
    }
  }

 private:
  // The paths are held in upper case for comparison; take returns the name in the case it was
  // wanted.
  std::set<std::string> taken_;
};

// The outputs of one file: the name it wanted, the name it got.
using output_names = std::map<std::string, std::string>;

// A name for which none was given out is returned as wanted.
std::string given_name(const output_names& names, const std::string& wanted) {
  const auto at = names.find(wanted);
  return at == names.end() ? wanted : at->second;
}

// Refuses the path of a file that would lead outside the folder or name no file.
void check_path(const std::string& path) {
  // The refusal throws, so the checks below can rely on those above: front() is reached only with
  // a path that is not empty.
  const auto refuse = [&](const std::string& why) {
    throw settings_error("folder: " + shown_name(path) + ": " + why);
  };
  if (path.empty()) refuse("an empty path names no file");
  if (path.front() == '/') refuse("an absolute path; paths are relative to the folder");
  if (path.find('\0') != std::string::npos) refuse("a path may not hold a NUL byte");
  std::size_t at = 0;
  while (true) {
    const std::size_t slash = path.find('/', at);
    // An empty part is found for "A//B" and also for "A/", where the part after the last slash is
    // empty and names no file.
    const std::string part =
        path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part.empty()) refuse("an empty part between slashes");
    if (part == "." || part == "..") refuse("a part \"" + part + "\"; paths stay in the folder");
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
}

// The programs that open a data file and, for each, the plan of its views for the file's bytes.
struct claim_set {
  // The two vectors run in step: plans[i] is the plan of claims[i], and the front pair is the one
  // that names outputs and is dumped with. The pointers lead into the programs of the migrator
  // that made the claims, so it must outlive them and its programs must not move.
  std::vector<const program_file*> claims;
  std::vector<view_plan> plans;
};

// Holds the programs read and does the whole migration in run, once. The files and settings are
// kept by reference and must outlive it. The workers in run each build one of their own, with its
// own code page.
class migrator {
 public:
  migrator(const std::vector<folder_file>& files, const migrate_settings& settings)
      : files_(files), settings_(settings), page_(settings.dump.encoding) {}

  // "; BLUE.BAS BLOADs it (line 1370)": the programs in the directory of path that BLOAD
  // files and name this one, or "".
  std::string bloaded_by(const std::string& path) const {
    std::string out;
    const std::string name = upper(file_name_of(path));
    for (const program_file& p : programs_) {
      // A program matters here only if it lies in the same directory as the file and has at least
      // one BLOAD.
      if (directory_of(p.path) != directory_of(path) || p.bload_lines.empty()) continue;
      const auto named = p.named.find(name);
      if (named == p.named.end()) continue;
      const std::uint32_t line = named->second.line;
      out += "; " + shown_name(file_name_of(p.path)) + " BLOADs ";
      if (named->second.bloaded) {
        out += "it (line " + std::to_string(line) + ")";
      } else {
        out += "files (line " + std::to_string(p.bload_lines.front()) +
               ") and names this one (line " + std::to_string(line) + ")";
      }
    }
    return out;
  }

  // The programs that open the file, those in its own directory first, then the others by
  // path, with their plans, judged on the file's bytes once for its outputs' names and its dump.
  claim_set claims_of(const folder_file& file) const {
    claim_set c;
    const std::string name = file_name_of(file.path);
    // Pass 0 takes the programs beside the file and pass 1 the rest. Each pass goes through
    // programs_ in path order, so the front claim does not depend on how the caller ordered the
    // files.
    for (int pass = 0; pass < 2; ++pass) {
      for (const program_file& p : programs_) {
        if ((directory_of(p.path) == directory_of(file.path)) != (pass == 0)) continue;
        view_plan plan = plan_views(p.layouts, name, file.bytes);
        // No uses means that this program does not open the file, so it makes no claim.
        if (plan.uses.empty()) continue;
        c.claims.push_back(&p);
        c.plans.push_back(std::move(plan));
      }
    }
    return c;
  }

  // The outputs the data file may want: its table first, then those of its header records.
  std::vector<std::string> wanted_outputs(const folder_file& file, const claim_set& c) const {
    // The table must stay first: run reads its name from the front of the list and takes the
    // others in a later round.
    const std::string table = file.path + extension_of(settings_.dump.format);
    std::vector<std::string> wanted{table};
    const std::vector<view_plan>& plans = c.plans;
    if (!plans.empty()) {
      // Only the front plan counts, as it is the one migrate_data dumps with; other claimants are
      // merely mentioned in the report.
      for (const view_use& use : plans.front().uses) {
        if (use.role == view_role::own_records) {
          wanted.push_back(kind_file(table, use.output_suffix));
        }
      }
    }
    return wanted;
  }

  // Works on one data file in one of three ways: dumped with the front program's views, dumped
  // with a strong guess, or reported with the reason it was not dumped. It changes no member and
  // returns all it finds, with entry meant for report.json and report for REPORT.md.
  file_result migrate_data(const folder_file& file, const claim_set& claimed,
                           const output_names& names) {
    file_result r;
    r.entry["path"] = shown_name(file.path);
    r.entry["size"] = file.bytes.size();
    r.report.push_back("## " + shown_name(file.path));
    r.report.push_back("");
    r.report.push_back("- size: " + std::to_string(file.bytes.size()) + " bytes");
    const std::vector<const program_file*>& claims = claimed.claims;
    const std::vector<view_plan>& plans = claimed.plans;
    // A program whose views do not fit the bytes gives way to a strong guess, which is dumped
    // as a guess; with no strong guess the program's view is dumped, said not to fit.
    std::optional<guess::guess_result> guessed;
    std::string misfit_line;     // for the report
    std::string misfit_warning;  // for standard error
    // Only the front claim is judged. A second program whose layout would fit is not tried in its
    // place; the choice here is between the front program and a guess.
    if (!claims.empty() && !plans.front().data_fits) {
      const view_use& data = plans.front().data();
      const std::string lines = " (lines " + lines_text(data.view.lines) + ")";
      const std::string misfit = " does not fit these bytes: " + plans.front().misfit;
      misfit_line = "opened by " + shown_name(claims.front()->path) + lines + ", but its layout " +
                    shown_layout(data.view.layout) + misfit;
      misfit_warning = "opened by " + claims.front()->path + lines + ", but its layout " +
                       data.view.layout + misfit;
      guessed = guess::guess_layout(file.bytes);
      // From here on a set guessed means "dump with the guess". Clearing it when the guess is not
      // strong sends the file down the program's branch, misfit and all.
      if (guessed->level != guess::confidence::strong || guessed->candidates.empty()) {
        guessed.reset();
      }
    }
    // The name was given out before the threads began, and may carry a ~2 if another output had
    // taken it.
    const std::string table = given_name(names, file.path + extension_of(settings_.dump.format));
    json outputs = json::array();
    std::vector<std::string> notes;
    findings found;
    std::uint64_t trailing = 0;
    if (!claims.empty() && !guessed) {
      const view_plan& plan = plans.front();
      // The plan's data view must have a record length, and not 0, as it divides the size here:
      // 1000 bytes at 128 give 7 records and 104 trailing bytes.
      const std::size_t length = *plan.data().view.record_length;
      trailing = file.bytes.size() % length;
      r.entry["record_length"] = length;
      r.entry["records"] = file.bytes.size() / length;
      r.entry["layout"] = plan.data().view.layout;
      json source;
      source["program"] = shown_name(claims.front()->path);
      source["lines"] = plan.data().view.lines;
      r.report.push_back("- records: " + std::to_string(file.bytes.size() / length) + " of " +
                         std::to_string(length) + " bytes");
      r.report.push_back("- layout: " + shown_layout(plan.data().view.layout) + ", from " +
                         shown_name(claims.front()->path) + " (lines " +
                         lines_text(plan.data().view.lines) + ")");
      if (!plan.data_fits) {
        source["fits"] = false;
        source["misfit"] = plan.misfit;
        r.report.push_back("- **the program's layout does not fit these bytes**: " + plan.misfit +
                           "; dumped with it as the program reads them, and no "
                           "strong guess was found");
        r.warnings.push_back(file.path + ": " + misfit_warning +
                             "; dumped with it, as no strong guess was found");
      }
      json views = json::array();
      // Outputs gather here and reach the result only when all views are dumped, so a failure at
      // the second view leaves no lone first table behind.
      std::vector<migrate_output> made;
      try {
        for (const view_use& use : plan.uses) {
          json v;
          v["layout"] = use.view.layout;
          v["lines"] = use.view.lines;
          v["use"] = describe_use(use);
          // A view without a use is still listed in the report, but gives no output.
          if (use.role != view_role::unused) {
            // The caller's settings hold for format and encoding, while layout, range and the rest
            // are set for this view. One job is enough, since the files themselves are spread over
            // threads. Trailing bytes are ignored in the dump because the findings report them.
            dump_settings s = settings_.dump;
            s.layout = use.view.layout;
            s.skip = 0;
            s.kinds.clear();
            s.first_record = use.first_record;
            s.last_record = use.last_record;
            s.count.reset();
            s.jobs = 1;
            s.ignore_trailing = true;
            const std::string path =
                use.role == view_role::data
                    ? table
                    : given_name(names, kind_file(file.path + extension_of(settings_.dump.format),
                                                  use.output_suffix));
            migrate_output out{path, ""};
            for (const std::string& n : dump_into(file.bytes, s, out.bytes)) {
              notes.push_back(shown_name(path) + ": " + n);
            }
            v["output"] = shown_name(path);
            outputs.push_back(shown_name(path));
            made.push_back(std::move(out));
            // The findings of all views add up in one object, so the report gives totals for the
            // file and not for each table.
            find(file.bytes, 0, parse_layout(use.view.layout), use.first_record, use.last_record,
                 page_, found);
          }
          views.push_back(v);
          r.report.push_back("- " + describe_use(use, v.value("output", "")));
        }
        r.outputs = std::move(made);
        r.status = file_result::status::matched;
        source["views"] = views;
      } catch (const std::exception& e) {
        r.status = file_result::status::left_alone;
        r.entry["error"] = e.what();
        r.report.push_back("- **not dumped**: " + std::string(e.what()));
        outputs = json::array();
      }
      r.entry["source"] = source;
      // The loop starts at 1 because claim 0 is the source told above. push_back turns the new,
      // null entry into an array, so the key is there only when a second program exists.
      for (std::size_t i = 1; i < claims.size(); ++i) {
        r.entry["also_opened_by"].push_back(shown_name(claims[i]->path));
        r.report.push_back("- also opened by " + shown_name(claims[i]->path) + ": `" +
                           plans[i].data().view.layout + "`" +
                           (plans[i].data().view.layout == plan.data().view.layout
                                ? " (the same layout)"
                                : " (another layout)"));
      }
    } else {
      // A guess made for the misfit check is used again; the guess runs here only if none was made
      // or it was not needed before.
      const guess::guess_result g = guessed ? *guessed : guess::guess_layout(file.bytes);
      json source;
      if (guessed) {
        source["opened_by"] = shown_name(claims.front()->path);
        source["program_layout"] = plans.front().data().view.layout;
        source["misfit"] = plans.front().misfit;
        r.report.push_back("- " + misfit_line);
        r.warnings.push_back(file.path + ": " + misfit_warning +
                             "; dumped with a strong guess: " + g.candidates.front().layout);
      }
      source["guess"] = guess::confidence_name(g.level);
      if (file.bytes.empty()) {
        source["reason"] = "empty";
        r.report.push_back("- empty: no records to dump");
        r.status = file_result::status::left_alone;
      } else if (!g.kind.empty()) {
        // A file of a kind that holds no records; for a memory image, the programs beside it
        // that BLOAD it say so too.
        std::string reason = g.note;
        // This must be the very kind string that the guess gives for a memory image, or the
        // programs that load it are not named.
        if (g.kind == "BSAVE image") reason += bloaded_by(file.path);
        source["kind"] = g.kind;
        source["reason"] = reason;
        r.report.push_back("- " + reason + "; not dumped");
        r.status = file_result::status::left_alone;
      } else if (g.candidates.empty()) {
        source["reason"] = g.note;
        r.report.push_back("- no program opens it; no layout guessed: " + g.note);
        r.status = file_result::status::left_alone;
      } else {
        // Candidates come best first, and the front one alone is reported and, if strong, dumped.
        const guess::candidate& c = g.candidates.front();
        source["reason"] = c.reason;
        r.entry["record_length"] = c.record_size;
        r.entry["records"] = c.records;
        r.entry["header_bytes"] = c.header;
        r.entry["layout"] = c.layout;
        trailing = c.trailing;
        r.report.push_back(
            "- records: " + std::to_string(c.records) + " of " + std::to_string(c.record_size) +
            " bytes" +
            (c.header ? " after a header of " + std::to_string(c.header) + " bytes" : ""));
        r.report.push_back("- layout: " + shown_layout(c.layout) + ", guessed (" +
                           guess::confidence_name(c.level) + "): " + c.reason);
        // The bar for writing a table is a strong guess; weaker ones fall to the branch below,
        // which shows evidence and writes no output.
        if (g.level == guess::confidence::strong) {
          dump_settings s = settings_.dump;
          s.layout = c.layout;
          // The header is skipped, so record 1 is the first one after it. find below gets the same
          // skip and thus counts the same records.
          s.skip = c.header;
          s.kinds.clear();
          s.first_record = 1;
          s.last_record.reset();
          s.count.reset();
          s.jobs = 1;
          s.ignore_trailing = true;
          try {
            migrate_output out{table, ""};
            for (const std::string& n : dump_into(file.bytes, s, out.bytes)) {
              notes.push_back(shown_name(table) + ": " + n);
            }
            outputs.push_back(shown_name(table));
            r.outputs.push_back(std::move(out));
            r.report.push_back("- to " + shown_name(table));
            r.status = file_result::status::guessed;
            find(file.bytes, c.header, parse_layout(c.layout), 1, std::nullopt, page_, found);
          } catch (const std::exception& e) {
            r.entry["error"] = e.what();
            r.report.push_back("- **not dumped**: " + std::string(e.what()));
            r.status = file_result::status::left_alone;
          }
        } else {
          // The evidence goes between code fences, so that its "#" lines are not read as Markdown
          // headings.
          r.status = file_result::status::weak;
          r.report.push_back("- not dumped: the guess is weak; its evidence:");
          r.report.push_back("");
          r.report.push_back("```");
          // The verdict and the first fields' evidence; mbf guess shows the rest.
          constexpr std::size_t shown_lines = 10;
          const std::string text = guess::guess_lines(g);
          std::size_t at = 0;
          std::size_t lines = 0;
          for (; at < text.size() && lines < shown_lines; ++lines) {
            const std::size_t end = text.find('\n', at);
            // With end at npos the length is still past the end of the text, so substr gives the
            // rest, and at then moves to the end and stops the loop.
            r.report.push_back(shown_layout_line(text.substr(at, end - at)));
            at = end == std::string::npos ? text.size() : end + 1;
          }
          // The count starts where the loop stopped: of 14 lines, 10 are shown and 4 are left to
          // mention.
          const auto more = static_cast<std::size_t>(
              std::count(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), '\n'));
          r.report.push_back("```");
          if (more > 0) {
            r.report.push_back("");
            r.report.push_back("  (" + std::to_string(more) + " lines more: `mbf guess " +
                               shown_name(file.path) + "`)");
          }
          // The JSON takes the evidence of all fields of the best candidate, with no cut at ten
          // lines.
          json evidence = json::array();
          for (const guess::field_evidence& e : c.fields) {
            evidence.push_back({{"name", e.name}, {"type", e.type}, {"evidence", e.evidence}});
          }
          source["fields"] = evidence;
        }
      }
      r.entry["source"] = source;
    }
    r.entry["outputs"] = outputs;
    // Findings describe a table, so they are given only where one was made; after a failed dump
    // the partial counts in found are dropped.
    if (r.status == file_result::status::matched || r.status == file_result::status::guessed) {
      r.entry["findings"] = findings_json(found, trailing);
      for (const std::string& line : findings_lines(found, trailing)) {
        r.report.push_back("- " + line);
      }
      // Hidden bytes that hold something are data missing from the table's columns, so they go to
      // the warnings too and not just into the report.
      if (!found.held.empty()) {
        r.warnings.push_back(file.path + ": " + hidden_bytes_held(found.held));
      }
    }
    r.entry["notes"] = notes;
    for (const std::string& n : notes) r.report.push_back("- " + n);
    r.report.push_back("");
    return r;
  }

  // The listing of a tokenised program's lines, decoded from the code page (a line that does not
  // decode kept in its bytes), each then LF.
  std::string listing_of(const std::vector<basic::program_line>& lines) const {
    std::string listing;
    for (const basic::program_line& line : lines) {
      const std::string listed = basic::listed_line(line);
      std::string decoded;
      try {
        page_.decode(listed, decoded);
      } catch (const encoding_error&) {
        decoded = listed;  // decode may have left a part of the line behind
      }
      listing += decoded + '\n';
    }
    return listing;
  }

  // The order is fixed: reserve names, read the programs, sort out plain text and claims, name the
  // outputs, work on the data files, then write both reports. It fills programs_ and the summary
  // as it goes, so it is meant to run once for a migrator.
  migration run(const std::function<void(std::uint64_t)>& progress) {
    migration m;
    std::vector<const folder_file*> sorted;
    std::vector<const folder_file*> skipped;
    // Files that carry a reason for being skipped are kept apart; they are listed with that reason
    // and their bytes are never looked at.
    for (const folder_file& f : files_) (f.skipped.empty() ? sorted : skipped).push_back(&f);
    const auto by_path = [](const folder_file* a, const folder_file* b) {
      return a->path < b->path;
    };
    // Sorting makes names, claims and reports the same whatever order the files came in.
    std::sort(sorted.begin(), sorted.end(), by_path);
    std::sort(skipped.begin(), skipped.end(), by_path);
    // The reports first, then the folders, the listings, the tables and the tables of header
    // records: a later name taken again gets a number.
    name_book book;
    book.take("REPORT.md");
    book.take("report.json");
    for (const folder_file* f : sorted) book.take_folders(f->path);
    json report;
    json programs = json::array();
    std::vector<std::string> program_lines;
    std::vector<const folder_file*> others;
    for (const folder_file* f : sorted) {
      const basic::program_form form = basic::form_of(f->bytes);
      // What is not a program is set aside here and judged only after all programs are known,
      // since a program later in the order may open it.
      if (!basic::is_program(f->bytes, file_name_of(f->path))) {
        others.push_back(f);
        continue;
      }
      basic::program_reading reading = basic::read_whole_lines(f->bytes);
      if (reading.error) {
        // A damaged program: its whole lines are listed, for what can be recovered, but its
        // views are not used, as the lines lost may have changed them.
        ++m.summary.unreadable_programs;
        const std::string error = reading.error->what();
        json entry{{"path", shown_name(f->path)}, {"error", error}};
        if (reading.lines.empty()) {
          program_lines.push_back("- " + shown_name(f->path) + ": not listed: " + error);
        } else {
          // The last line read may lack a number, and is then given as 0.
          const std::string last = std::to_string(reading.lines.back().number.value_or(0));
          const std::string listed = book.take(f->path + ".txt");
          m.outputs.push_back({listed, listing_of(reading.lines)});
          entry["listing"] = shown_name(listed);
          entry["listed_up_to_line"] = reading.lines.back().number.value_or(0);
          program_lines.push_back("- " + shown_name(f->path) + ": damaged, listed to " +
                                  shown_name(listed) + " up to line " + last + " only: " + error +
                                  "; its record views are not used");
        }
        programs.push_back(entry);
        continue;
      }
      const std::vector<basic::program_line>& lines = reading.lines;
      // The program is built in p and moved into programs_ at the end; its path and layouts are
      // used for the report before that move.
      program_file p;
      p.path = f->path;
      find_bloads(lines, p);
      p.form = form == basic::program_form::text        ? "text"
               : form == basic::program_form::tokenised ? "tokenised"
                                                        : "protected";
      // An $INCLUDE file is looked for in the program's directory, its name's case ignored as
      // DOS ignores it.
      p.layouts = basic::find_layouts(lines, [&](const std::string& included) {
        std::optional<std::string> text;
        const std::string wanted = upper(directory_of(f->path) + included);
        // The search covers all files not skipped, whatever their kind, and the first match in
        // path order wins. Without a match the empty optional says that the include was not found.
        for (const folder_file* g : sorted) {
          if (upper(g->path) == wanted) {
            text.emplace(g->bytes.begin(), g->bytes.end());
            break;
          }
        }
        return text;
      });
      std::string listing;
      if (form == basic::program_form::text) {
        // A program saved as text is its own listing and is copied byte for byte, not decoded from
        // the code page as the tokenised lines are.
        listing.assign(f->bytes.begin(), f->bytes.end());
      } else {
        listing = listing_of(lines);
      }
      const std::string listed = book.take(f->path + ".txt");
      m.outputs.push_back({listed, std::move(listing)});
      json files = json::array();
      for (const basic::record_view& v : p.layouts.views) {
        std::string file;
        try {
          page_.decode(v.file, file);
        } catch (const encoding_error&) {
          // A file name that does not decode is kept in its raw bytes; the dump of report.json
          // replaces what is not UTF-8 instead of throwing.
          file = v.file;
        }
        json view{{"file", file}, {"layout", v.layout}, {"lines", v.lines}};
        files.push_back(view);
      }
      programs.push_back({{"path", shown_name(p.path)},
                          {"form", p.form},
                          {"listing", shown_name(listed)},
                          {"views", files}});
      program_lines.push_back("- " + shown_name(p.path) + " (" + p.form + "): listed to " +
                              shown_name(listed) + "; " + std::to_string(p.layouts.views.size()) +
                              (p.layouts.views.size() == 1 ? " record view" : " record views"));
      programs_.push_back(std::move(p));
      ++m.summary.programs;
    }
    // Plain text is left alone unless a program opens it for random access, or its lines are
    // of one length, records of text (often ending in CR LF as MKI$(2573) writes it), and the
    // guess is sure of them. The data files take their outputs' names in order.
    std::vector<file_result> results(others.size());
    std::vector<output_names> names(others.size());
    std::vector<std::vector<std::string>> wanted(others.size());
    std::vector<claim_set> claims(others.size());
    for (std::size_t i = 0; i < others.size(); ++i) {
      const std::string name = file_name_of(others[i]->path);
      // Asked without the bytes, plan_views tells only whether the program opens a file of this
      // name. The plans that look at the bytes are made below, by claims_of.
      const bool claimed = std::any_of(
          programs_.begin(), programs_.end(),
          [&](const program_file& p) { return !plan_views(p.layouts, name).uses.empty(); });
      // The tests run from cheap to costly: the guess is made only for unclaimed plain text whose
      // lines are of one length.
      if (!claimed && plain_text(others[i]->bytes) &&
          (!lines_of_one_length(others[i]->bytes) ||
           guess::guess_layout(others[i]->bytes).level != guess::confidence::strong)) {
        results[i].status = file_result::status::text;
      } else {
        // The claims keep pointers into programs_, which is complete by now; adding a program
        // after this point could move the elements and leave the pointers dangling.
        claims[i] = claims_of(*others[i]);
        wanted[i] = wanted_outputs(*others[i], claims[i]);
        names[i][wanted[i].front()] = book.take(wanted[i].front());
      }
    }
    // A second round, after the main tables of all files have their names: a table of header
    // records can then never push a main table to a ~2. Plain text files have an empty list and
    // are passed over.
    for (std::size_t i = 0; i < others.size(); ++i) {
      for (std::size_t k = 1; k < wanted[i].size(); ++k)
        names[i][wanted[i][k]] = book.take(wanted[i][k]);
    }
    // The data files, each on its own, across threads.
    std::atomic<std::size_t> next{0};
    std::mutex said;
    std::uint64_t done = 0;
    const auto work = [&] {
      migrator own(files_, settings_);
      // The copy gives bloaded_by its programs. The claims still point into the first migrator's
      // programs, which stay unchanged while the workers run.
      own.programs_ = programs_;
      for (std::size_t i = next++; i < others.size(); i = next++) {
        if (results[i].status != file_result::status::text) {
          results[i] = own.migrate_data(*others[i], claims[i], names[i]);
        }
        if (progress) {
          // The lock covers both the sum and the call, so progress is never entered twice at once
          // and its totals never go back. Plain text files add their bytes too, but programs do
          // not.
          const std::lock_guard<std::mutex> lock(said);
          done += others[i]->bytes.size();
          progress(done);
        }
      }
    };
    std::size_t jobs = settings_.jobs == 0 ? available_processors() : settings_.jobs;
    // No more workers than files, yet at least one, even when there are no data files: 8 jobs for
    // 3 files become 3.
    jobs = std::max<std::size_t>(1, std::min(jobs, others.size()));
    std::vector<std::thread> threads;
    // The count starts at 1 because the calling thread works as well: 3 jobs are two threads and
    // this one.
    for (std::size_t t = 1; t < jobs; ++t) threads.emplace_back(work);
    work();
    // The results may be read only after all threads have joined.
    for (std::thread& t : threads) t.join();

    json data = json::array();
    json text_files = json::array();
    std::vector<std::string> sections;  // the files dumped
    std::vector<std::string> weak;
    std::vector<std::string> left_alone;
    for (std::size_t i = 0; i < results.size(); ++i) {
      file_result& r = results[i];
      // Plain text never went through migrate_data, so it has no entry or report, and it is not
      // counted among the data files.
      if (r.status == file_result::status::text) {
        ++m.summary.text_files;
        text_files.push_back(shown_name(others[i]->path));
        continue;
      }
      ++m.summary.data_files;
      switch (r.status) {
        case file_result::status::matched:
          ++m.summary.matched;
          break;
        case file_result::status::guessed:
          ++m.summary.guessed;
          break;
        case file_result::status::weak:
          ++m.summary.weak;
          break;
        default:
          ++m.summary.left_alone;
      }
      // Indexed by the status, in the order of its enum. The last name is empty because plain text
      // has already left the loop.
      static const char* const status_names[] = {"matched", "guessed", "weak guess", "left alone",
                                                 ""};
      r.entry["status"] = status_names[static_cast<int>(r.status)];
      // The entry is moved away here, so what follows reads it from data.back() and not from r.
      data.push_back(std::move(r.entry));
      if (r.status == file_result::status::left_alone) {
        // One line each: why it was left alone.
        const json& source = data.back()["source"];
        // The first reason at hand is told: the error of a failed dump, else the program that
        // opens the file, else the reason the guess gave.
        left_alone.push_back("- " + shown_name(others[i]->path) + " (" +
                             std::to_string(others[i]->bytes.size()) + " bytes): " +
                             (data.back().contains("error")
                                  ? "not dumped: " + data.back()["error"].get<std::string>()
                              : source.contains("program")
                                  ? std::string("opened by ") + source["program"].get<std::string>()
                                  : source.value("reason", std::string())));
      } else if (r.status == file_result::status::weak) {
        // Weak guesses and dumped files keep their whole section, under separate headings of
        // REPORT.md, while files left alone get the one line above.
        for (std::string& line : r.report) weak.push_back(std::move(line));
      } else {
        for (std::string& line : r.report) sections.push_back(std::move(line));
      }
      for (migrate_output& o : r.outputs) m.outputs.push_back(std::move(o));
      for (std::string& w : r.warnings) m.warnings.push_back(std::move(w));
    }
    json skipped_files = json::array();
    std::vector<std::string> skipped_lines;
    for (const folder_file* f : skipped) {
      skipped_files.push_back({{"path", shown_name(f->path)}, {"reason", f->skipped}});
      skipped_lines.push_back("- " + shown_name(f->path) + ": " + f->skipped);
    }
    m.summary.skipped = skipped.size();
    // Listings and tables are sorted together by path. The two reports are added after this, so
    // they stand last in the outputs.
    std::sort(m.outputs.begin(), m.outputs.end(),
              [](const migrate_output& a, const migrate_output& b) { return a.path < b.path; });
    const migrate_summary& s = m.summary;
    report["summary"] = {{"programs", s.programs},
                         {"programs_not_listed", s.unreadable_programs},
                         {"data_files", s.data_files},
                         {"matched_to_programs", s.matched},
                         {"guessed_and_dumped", s.guessed},
                         {"weak_guesses", s.weak},
                         {"left_alone", s.left_alone},
                         {"text_files", s.text_files},
                         {"skipped", s.skipped}};
    report["programs"] = programs;
    report["data_files"] = data;
    report["text_files"] = text_files;
    report["skipped"] = skipped_files;
    // The replace handler matters here, as layouts, notes or error texts may hold bytes that are
    // not UTF-8, and the default handler would throw and lose the whole migration.
    m.outputs.push_back(
        {"report.json", report.dump(2, ' ', false, json::error_handler_t::replace) + "\n"});

    std::string md = "# Migration report\n\n";
    md += "| | files |\n|---|---:|\n";
    md += "| programs listed | " + std::to_string(s.programs) + " |\n";
    md += "| programs that did not list whole | " + std::to_string(s.unreadable_programs) + " |\n";
    md += "| data files | " + std::to_string(s.data_files) + " |\n";
    md += "| matched to a program and dumped | " + std::to_string(s.matched) + " |\n";
    md += "| guessed (strong) and dumped | " + std::to_string(s.guessed) + " |\n";
    md += "| weak guesses, not dumped | " + std::to_string(s.weak) + " |\n";
    md += "| left alone | " + std::to_string(s.left_alone) + " |\n";
    md += "| plain text, not looked at | " + std::to_string(s.text_files) + " |\n";
    if (s.skipped) md += "| skipped, not read | " + std::to_string(s.skipped) + " |\n";
    md += "\n";
    md += "# Programs\n\n";
    for (const std::string& line : program_lines) md += line + "\n";
    md += "\n";
    if (!sections.empty()) {
      md += "# Data files dumped\n\n";
      for (const std::string& line : sections) md += line + "\n";
    }
    if (!weak.empty()) {
      md += "# Weak guesses, not dumped\n\n";
      for (const std::string& line : weak) md += line + "\n";
    }
    if (!left_alone.empty()) {
      md += "# Left alone\n\n";
      for (const std::string& line : left_alone) md += line + "\n";
      md += "\n";
    }
    if (s.text_files > 0) {
      md += "# Plain text, not looked at\n\n";
      // Only the status is read from the results here; their entries and report lines have been
      // moved out by now.
      for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].status != file_result::status::text) continue;
        md += "- " + shown_name(others[i]->path) + " (" + std::to_string(others[i]->bytes.size()) +
              " bytes)\n";
      }
      md += "\n";
    }
    if (!skipped_lines.empty()) {
      md += "# Skipped, not read\n\n";
      for (const std::string& line : skipped_lines) md += line + "\n";
      md += "\n";
    }
    m.outputs.push_back({"REPORT.md", std::move(md)});
    return m;
  }

 private:
  // References, so the caller's files and settings must stay alive and unchanged until run
  // returns.
  const std::vector<folder_file>& files_;
  const migrate_settings& settings_;
  code_page page_;
  // In path order, since run adds them while going through the sorted files; claims_of relies on
  // that order.
  std::vector<program_file> programs_;
};

}  // namespace

migration migrate_folder(const std::vector<folder_file>& files, const migrate_settings& settings,
                         const std::function<void(std::uint64_t)>& progress) {
  // The dump settings are checked once, before any file.
  dump_settings check = settings.dump;
  // A session needs a layout to be built, and the caller's own is not used for the dumps, which
  // set one for each file. With a short valid layout, building the session tests the remaining
  // settings, and an error is thrown before any work is done.
  check.layout = "a:u1";
  check.kinds.clear();
  dump_session{check};
  std::set<std::string> paths;
  for (const folder_file& f : files) {
    check_path(f.path);
    // Only paths equal byte for byte are refused. Two that differ in case alone pass, and
    // name_book then keeps their outputs apart.
    if (!paths.insert(f.path).second) {
      throw settings_error("folder: " + shown_name(f.path) + ": the same path given twice");
    }
  }
  migrator m(files, settings);
  return m.run(progress);
}

// One line for the user, for example "2 programs listed; 1 data file: 1 matched to programs, 0
// guessed, 0 weak guesses, 0 left alone". The parts added below appear only when their count is
// not 0.
std::string summary_words(const migrate_summary& s) {
  const auto count = [](std::size_t n, const std::string& one, const std::string& more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
  };
  std::string words = count(s.programs, "program", "programs") + " listed; " +
                      count(s.data_files, "data file", "data files") + ": " +
                      std::to_string(s.matched) + " matched to programs, " +
                      std::to_string(s.guessed) + " guessed, " +
                      count(s.weak, "weak guess", "weak guesses") + ", " +
                      std::to_string(s.left_alone) + " left alone";
  if (s.unreadable_programs) {
    words += "; " + count(s.unreadable_programs, "program", "programs") + " not listed";
  }
  if (s.text_files) words += "; " + count(s.text_files, "plain text file", "plain text files");
  if (s.skipped) words += "; " + std::to_string(s.skipped) + " skipped";
  return words;
}

// Makes a path printable as valid UTF-8 on one line: control bytes and bytes that are not UTF-8
// become \xNN, and a backslash is doubled. Because of the doubling an escape cannot be confused
// with a name that really holds "\x41", so different paths stay different.
std::string shown_name(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Two upper case digits, high half first: the byte 0x1B is written \x1B.
  const auto escape = [&](unsigned char b) {
    out += "\\x";
    out += hex[b >> 4];
    out += hex[b & 0xF];
  };
  const auto continuation = [&](std::size_t at) {
    // The bound is tested first, so a sequence cut off by the end of the path counts as malformed
    // and nothing is read beyond it.
    return at < path.size() && (static_cast<unsigned char>(path[at]) & 0xC0) == 0x80;
  };
  for (std::size_t i = 0; i < path.size();) {
    const auto b = static_cast<unsigned char>(path[i]);
    if (b == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      escape(b);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // A well-formed sequence of UTF-8 (no overlong form, surrogate or value past U+10FFFF).
    std::size_t length = 0;
    std::uint32_t value = 0;
    // The lead byte gives the length and the top bits of the value. C0 and C1 could only begin
    // overlong forms, and bytes from F5 up would pass U+10FFFF, so these, like a lone continuation
    // byte, leave the length at 0.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      value = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      value = b & 0x07;
    }
    bool good = length != 0;
    for (std::size_t k = 1; good && k < length; ++k) {
      good = continuation(i + k);
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      if (good) value = (value << 6) | (static_cast<unsigned char>(path[i + k]) & 0x3F);
    }
    // The lead byte alone does not rule out all bad values: E0 80 80 is an overlong 0 and ED A0 80
    // is the surrogate 0xD800, and both are refused here.
    good = good && !(length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) &&
           !(length == 4 && (value < 0x10000 || value > 0x10FFFF));
    if (!good) {
      // One byte is escaped and the scan goes on at the next, so a broken lead byte does not
      // swallow what follows: E2 41 is shown as \xE2A.
      escape(b);
      ++i;
      continue;
    }
    out.append(path.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace msbin
