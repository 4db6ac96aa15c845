// mbf dump on any bytes, with any layout, format, header choice, encoding and skip: a run
// either fails with its one-line message and leaves nothing behind, or writes text that loads
// back to the same records. The only bytes allowed to change are those dump cannot show: hidden
// fields load as zeros, and an MBF zero with stray bits (exponent byte 0) loads as the plain
// zero, or the sign-only zero that "-0" stands for. Several jobs write what one does, or fail
// as it does.
#include <algorithm>
#include <cstring>

#include "fuzz.hpp"
#include "tool.hpp"

namespace {

// The records that loading the dumped text must give: body after skip, whole records only,
// with the bytes that dump cannot show made canonical.
std::string expected_records(const msbin::layout& layout, std::string_view body) {
  std::string records(body.substr(0, body.size() - body.size() % layout.record_size));
  for (std::size_t start = 0; start < records.size(); start += layout.record_size) {
    for (const msbin::field& f : layout.fields) {
      char* bytes = &records[start + f.offset];
      const bool mbf = f.type == msbin::field_type::mbf4 || f.type == msbin::field_type::mbf8;
      if (f.type == msbin::field_type::skip) {
        std::memset(bytes, 0, f.size);
      } else if (mbf && bytes[f.size - 1] == 0) {
        // Sign-only when the sign bit is the only bit set; a plain zero otherwise.
        const bool sign_only =
            static_cast<unsigned char>(bytes[f.size - 2]) == 0x80 &&
            std::all_of(bytes, bytes + f.size - 2, [](char b) { return b == 0; });
        std::memset(bytes, 0, f.size);
        if (sign_only) bytes[f.size - 2] = static_cast<char>(0x80);
      }
    }
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace msbin::fuzz;
  std::optional<tool_input> input = split_input(data, size);
  if (!input) return 0;
  const std::optional<std::string> text = run_dump(*input, input->body);
  const std::string sequential_failure = text ? "" : last_failure();
  const std::optional<std::string> parallel = run_dump(*input, input->body, 3);
  FUZZ_CHECK(parallel == text, "--jobs 3 wrote other text than --jobs 1");
  FUZZ_CHECK(text || last_failure() == sequential_failure,
             "--jobs 3 failed otherwise: " + last_failure() + " against " + sequential_failure);
  const std::optional<msbin::layout> layout = shown_layout(input->layout);
  if (!text) {
    // With a code page that decodes every byte, nothing in whole records can fail.
    const bool every_byte = input->encoding == "CP437" || input->encoding == "ISO-8859-1";
    const bool whole =
        layout && input->body.size() >= input->skip &&
        (input->flag || (input->body.size() - input->skip) % layout->record_size == 0);
    FUZZ_CHECK(!(every_byte && whole), "dump refused good records (" + last_failure() + ")");
    return 0;
  }

  FUZZ_CHECK(layout, "dump accepted the layout " + input->layout);
  FUZZ_CHECK(input->body.size() >= input->skip, "dump skipped more than there was");
  const std::string_view body = input->body.substr(input->skip);
  FUZZ_CHECK(input->flag || body.size() % layout->record_size == 0, "trailing bytes accepted");

  input->flag = false;
  const std::optional<std::string> records = run_load(*input, *text);
  FUZZ_CHECK(records, "load of dump's own text failed (" + last_failure() + "): " + *text);
  const std::string expected = expected_records(*layout, body);
  FUZZ_CHECK(*records == expected,
             "records changed on the way: " + hex(expected) + " -> " + hex(*records));
  return 0;
}
