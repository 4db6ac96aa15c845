// The page's way into the migration of a whole folder: the files handed over one by one, then
// migrate_folder run over them as mbf migrate runs it, its outputs written as one zip file whose
// entries are the paths and bytes mbf migrate writes into its output folder.
//
// The zip is stored, not compressed: each entry holds the output's bytes as they are, with its
// CRC-32, in the format of PKWARE's APPNOTE (local headers, the central directory, its end
// record). Every entry has the same date, 1 January 1980, so the same folder gives the same zip.
#include <emscripten.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/migration.hpp"
#include "msbin/row_format.hpp"
#include "msbin/sessions.hpp"
#include "options.hpp"

namespace msbin::web {
namespace {

std::string migrate_result;
std::vector<folder_file> migrate_files;

// Hands size bytes at data to sink number sink.
EM_JS(void, migrate_write, (int sink, const void* data, std::size_t size),
      { Module.msbinWrite(sink, data, size); });
// Tells sink number sink that done bytes of the folder are migrated.
EM_JS(void, migrate_progress, (int sink, double done), { Module.msbinProgress(sink, done); });

// The CRC-32 of zip files (the reflected polynomial 0xEDB88320), a byte at a time from a table.
class crc32 {
 public:
  crc32() {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table_[n] = c;
    }
  }
  std::uint32_t of(std::string_view bytes) const {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes) c = table_[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
  }

 private:
  std::array<std::uint32_t, 256> table_{};
};

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Writes the outputs as a stored zip into sink, an entry at a time.
void write_zip(const std::vector<migrate_output>& outputs, int sink) {
  // Without the zip64 extension a zip holds at most 65535 entries of less than 4 GiB, and the
  // module's memory (2 GiB) keeps every size and offset below that.
  if (outputs.size() > 0xFFFF) {
    throw failure("the folder gives " + std::to_string(outputs.size()) +
                  " outputs, more than the page's zip holds (65535): use mbf migrate");
  }
  constexpr std::uint32_t version = 20;                        // 2.0: folders in the names
  constexpr std::uint32_t utf8_names = 1u << 11;               // general purpose bit 11
  constexpr std::uint32_t dos_date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
  const crc32 crc;
  std::string central;
  std::uint32_t offset = 0;
  for (const migrate_output& o : outputs) {
    const std::uint32_t sum = crc.of(o.bytes);
    const auto size = static_cast<std::uint32_t>(o.bytes.size());
    std::string local;
    put32(local, 0x04034B50);
    put16(local, version);
    put16(local, utf8_names);
    put16(local, 0);  // stored
    put16(local, 0);  // time 00:00
    put16(local, dos_date);
    put32(local, sum);
    put32(local, size);
    put32(local, size);
    put16(local, static_cast<std::uint32_t>(o.path.size()));
    put16(local, 0);  // no extra field
    local += o.path;
    migrate_write(sink, local.data(), local.size());
    if (!o.bytes.empty()) migrate_write(sink, o.bytes.data(), o.bytes.size());

    put32(central, 0x02014B50);
    put16(central, version);  // made by: MS-DOS attributes, version 2.0
    put16(central, version);
    put16(central, utf8_names);
    put16(central, 0);
    put16(central, 0);
    put16(central, dos_date);
    put32(central, sum);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(o.path.size()));
    put16(central, 0);  // no extra field
    put16(central, 0);  // no comment
    put16(central, 0);  // disk 0
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, offset);
    central += o.path;
    offset += static_cast<std::uint32_t>(local.size()) + size;
  }
  std::string end;
  put32(end, 0x06054B50);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<std::uint32_t>(outputs.size()));
  put16(end, static_cast<std::uint32_t>(outputs.size()));
  put32(end, static_cast<std::uint32_t>(central.size()));
  put32(end, offset);
  put16(end, 0);  // no comment
  central += end;
  migrate_write(sink, central.data(), central.size());
}

}  // namespace
}  // namespace msbin::web

using namespace msbin;
using namespace msbin::web;

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* msbin_web_migrate_text() { return migrate_result.c_str(); }
EMSCRIPTEN_KEEPALIVE std::size_t msbin_web_migrate_text_size() { return migrate_result.size(); }

// Forgets the files handed over so far.
EMSCRIPTEN_KEEPALIVE void msbin_web_migrate_clear() {
  migrate_files.clear();
  migrate_files.shrink_to_fit();
}

// Takes one more file of the folder, at path (relative to the folder, / between its parts):
// returns where its size bytes go, for JavaScript to fill, or null when memory runs out.
EMSCRIPTEN_KEEPALIVE unsigned char* msbin_web_migrate_add(const char* path, std::size_t size) {
  try {
    migrate_files.push_back({path, std::vector<unsigned char>(size)});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  static unsigned char none = 0;
  return size == 0 ? &none : migrate_files.back().bytes.data();
}

// Migrates the files handed over as mbf migrate migrates a folder: options is the JSON of the
// page's options (format, encoding, header, recordNumbers, skipEmpty, glyphs, fixed, trim,
// bom: read_table_options, options.hpp); the
// zip of the outputs goes to Module.msbinWrite(sink, ...), progress (bytes of the folder done)
// to Module.msbinProgress(sink, done). On success msbin_web_migrate_text() holds {"summary":
// {"programs", "unreadable_programs", "data_files", "matched", "guessed", "weak",
// "left_alone", "text_files"}, "words": the summary as mbf migrate says it, "outputs": [path,
// ...]}; on failure the line mbf prints. The files are forgotten either way.
EMSCRIPTEN_KEEPALIVE int msbin_web_migrate(const char* options, int sink) {
  int status = 0;
  try {
    const nlohmann::json o = nlohmann::json::parse(options);
    migrate_settings settings;
    read_table_options(o, settings.dump);
    settings.jobs = 1;  // the module has no threads
    const migration done = migrate_folder(migrate_files, settings, [&](std::uint64_t bytes) {
      migrate_progress(sink, static_cast<double>(bytes));
    });
    msbin_web_migrate_clear();
    write_zip(done.outputs, sink);
    const migrate_summary& s = done.summary;
    nlohmann::json paths = nlohmann::json::array();
    for (const migrate_output& out : done.outputs) paths.push_back(out.path);
    migrate_result = nlohmann::json{
        {"summary",
         {{"programs", s.programs},
          {"unreadable_programs", s.unreadable_programs},
          {"data_files", s.data_files},
          {"matched", s.matched},
          {"guessed", s.guessed},
          {"weak", s.weak},
          {"left_alone", s.left_alone},
          {"text_files", s.text_files}}},
        {"words", summary_words(s)},
        {"warnings", done.warnings},
        {"outputs",
         paths}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::bad_alloc&) {
    migrate_result = "mbf: out of memory: the folder is too large for the page; use mbf migrate";
    status = -1;
  } catch (const std::exception& e) {
    migrate_result = std::string("mbf: ") + e.what();
    status = -1;
  }
  msbin_web_migrate_clear();
  return status;
}

}  // extern "C"
