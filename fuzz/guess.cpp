// guess_layout on any bytes, the first of which sets how many to skip: it proposes or declines
// (always for a file of a known kind), every proposed layout parses to the record length
// proposed, the records, header and trailing bytes it counts make up the data, no skipped field
// (xN) holds bytes that differ between the records written, each field comes with its evidence, the
// words and JSON of the guess and of the check are made without fault, and check_layout takes each
// proposal back without fault.
#include "msbin/guess.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz.hpp"
#include "msbin/layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  msbin::guess::guess_options options;
  options.skip = data[0] % 8;
  options.top = 1 + data[0] / 64;
  const std::span<const unsigned char> bytes(data + 1, size - 1);
  const msbin::guess::guess_result result = msbin::guess::guess_layout(bytes, options);

  FUZZ_CHECK(result.candidates.size() <= options.top, std::to_string(result.candidates.size()));
  FUZZ_CHECK(result.kind.empty() || result.candidates.empty(),
             "a file of a known kind: " + result.note);
  if (result.candidates.empty()) {
    FUZZ_CHECK(result.level == msbin::guess::confidence::none, "no candidate, no confidence");
    FUZZ_CHECK(!result.note.empty(), "a reason for declining");
    return 0;
  }
  FUZZ_CHECK(result.level == result.candidates.front().level, "the best sets the confidence");
  const std::size_t body = bytes.size() - options.skip;
  for (const msbin::guess::candidate& c : result.candidates) {
    FUZZ_CHECK(c.level <= result.level, c.layout);
    FUZZ_CHECK(!c.reason.empty(), c.layout);
    msbin::layout layout;
    try {
      layout = msbin::parse_layout(c.layout);
    } catch (const msbin::layout_error& e) {
      msbin::fuzz::fail(__FILE__, __LINE__, c.layout + ": " + e.what());
    }
    FUZZ_CHECK(layout.record_size == c.record_size, c.layout);
    FUZZ_CHECK(c.fields.size() == layout.fields.size(), c.layout);
    const unsigned char* first = bytes.data() + options.skip + c.header;
    for (const msbin::field& f : layout.fields) {
      if (f.type != msbin::field_type::skip) continue;
      const unsigned char* seen = nullptr;
      for (std::size_t r = 0; r < c.records && r < 4096; ++r) {
        const unsigned char* record = first + r * c.record_size;
        if (std::all_of(record, record + c.record_size, [](unsigned char b) { return b == 0; })) {
          continue;
        }
        if (seen == nullptr) seen = record + f.offset;
        FUZZ_CHECK(std::memcmp(seen, record + f.offset, f.size) == 0,
                   c.layout + ": " + f.name + " varies but is skipped");
      }
    }
    FUZZ_CHECK(c.record_size >= 2, c.layout);
    FUZZ_CHECK(c.header < 2 * c.record_size, c.layout);
    FUZZ_CHECK(c.trailing < c.record_size, c.layout);
    FUZZ_CHECK(c.header + c.records * c.record_size + c.trailing == body,
               c.layout + " does not account for " + std::to_string(body) + " bytes");
    const msbin::guess::layout_fit fit =
        msbin::guess::check_layout(bytes, layout, options.skip + c.header);
    FUZZ_CHECK(fit.fields.size() == layout.fields.size(), c.layout);
    FUZZ_CHECK(fit.records == c.records, c.layout);
    FUZZ_CHECK(!fit.summary.empty(), c.layout);
    FUZZ_CHECK(!msbin::guess::check_lines(fit).empty(), c.layout);
    FUZZ_CHECK(!msbin::guess::check_json(fit).empty(), c.layout);
  }
  FUZZ_CHECK(!msbin::guess::guess_lines(result, options.skip).empty(), "lines");
  FUZZ_CHECK(!msbin::guess::guess_json(result, options.skip).empty(), "json");
  return 0;
}
