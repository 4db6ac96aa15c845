// mbf dump on any bytes, with any layout, format, header choice, encoding and skip, and the
// options that choose records (--records, --count, --skip-empty) or change their text
// (--record-numbers, --glyphs, --fixed, --delimiter): a run either fails with its one-line
// message and leaves nothing behind, or writes text that loads back, with the same options, to
// the records chosen. The only bytes allowed to change are those dump cannot show: hidden fields
// load as zeros, and an MBF zero with stray bits (exponent byte 0) loads as the plain zero, or
// the sign-only zero that "-0" stands for.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz.hpp"
#include "tool.hpp"

namespace {

using msbin::fuzz::tool_input;

bool has(const tool_input& input, unsigned flag) { return (input.extra & flag) != 0; }

// The BASIC record numbers (GET's, which count a header of whole records) of the records of
// body that dump must write, in order.
std::vector<std::uint64_t> chosen_records(const tool_input& input, const msbin::layout& layout,
                                          std::string_view body) {
  const std::size_t size = layout.record_size;
  const std::uint64_t header = input.skip % size == 0 ? input.skip / size : 0;
  const bool range = has(input, msbin::fuzz::extra_records) && input.first_record != 0;
  const bool bounded = range && input.last_record >= input.first_record;
  std::uint64_t left = has(input, msbin::fuzz::extra_count) ? input.last_record : UINT64_MAX;
  std::vector<std::uint64_t> numbers;
  for (std::size_t i = 0; i < body.size() / size && left > 0; ++i) {
    const std::uint64_t number = header + i + 1;
    if (range && number < input.first_record) continue;
    if (bounded && number > input.last_record) break;
    --left;  // --count counts the records read, the empty ones left out included
    const std::string_view record = body.substr(i * size, size);
    if (has(input, msbin::fuzz::extra_skip_empty) &&
        record.find_first_not_of('\0') == std::string_view::npos) {
      continue;
    }
    numbers.push_back(number);
  }
  return numbers;
}

// The records that loading the dumped text must give: the chosen records of body, with the
// bytes that dump cannot show made canonical.
std::string expected_records(const tool_input& input, const msbin::layout& layout,
                             std::string_view body, const std::vector<std::uint64_t>& numbers) {
  const std::uint64_t header =
      input.skip % layout.record_size == 0 ? input.skip / layout.record_size : 0;
  std::string records;
  // With record numbers, load puts each record at its number, in a file of no header: the
  // records before it that were not dumped come back as zeros.
  const bool placed = has(input, msbin::fuzz::extra_record_numbers);
  std::uint64_t next = 1;
  for (const std::uint64_t number : numbers) {
    if (placed) records.append((number - next) * layout.record_size, '\0');
    records += body.substr((number - header - 1) * layout.record_size, layout.record_size);
    next = number + 1;
  }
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
    // With a code page that decodes every byte, nothing in whole records can fail, unless a
    // field is named as --record-numbers names its column.
    const bool every_byte = input->encoding == "CP437" || input->encoding == "ISO-8859-1";
    const bool named_record = layout && has(*input, extra_record_numbers) &&
                              std::any_of(layout->fields.begin(), layout->fields.end(),
                                          [](const msbin::field& f) { return f.name == "record"; });
    const bool whole =
        layout && input->body.size() >= input->skip &&
        (input->flag || (input->body.size() - input->skip) % layout->record_size == 0);
    FUZZ_CHECK(!(every_byte && whole && !named_record),
               "dump refused good records (" + last_failure() + ")");
    return 0;
  }

  FUZZ_CHECK(layout, "dump accepted the layout " + input->layout);
  FUZZ_CHECK(input->body.size() >= input->skip, "dump skipped more than there was");
  const std::string_view body = input->body.substr(input->skip);
  FUZZ_CHECK(input->flag || body.size() % layout->record_size == 0, "trailing bytes accepted");

  const std::vector<std::uint64_t> numbers = chosen_records(*input, *layout, body);
  if (has(*input, extra_record_numbers) && input->format == msbin::row_format::jsonl) {
    // Each row starts with its record's number.
    std::string starts;
    for (const std::uint64_t number : numbers) {
      starts += "{\"record\":" + std::to_string(number) + ",";
    }
    std::string seen;
    for (std::size_t line = 0; line < text->size();) {
      const std::size_t comma = text->find(',', line);
      const std::size_t end = text->find('\n', line);
      FUZZ_CHECK(comma != std::string::npos && end != std::string::npos, *text);
      seen += text->substr(line, comma + 1 - line);
      line = end + 1;
    }
    FUZZ_CHECK(seen == starts, "record numbers " + seen + " for " + starts);
  }

  input->flag = false;
  input->load_flags = 0;
  // Without a header there are no names to match columns by; load says so.
  if (!input->header) input->extra &= ~extra_by_name;
  const std::optional<std::string> records = run_load(*input, *text);
  FUZZ_CHECK(records, "load of dump's own text failed (" + last_failure() + "): " + *text);
  const std::string expected = expected_records(*input, *layout, body, numbers);
  FUZZ_CHECK(*records == expected,
             "records changed on the way: " + hex(expected) + " -> " + hex(*records));
  return 0;
}
