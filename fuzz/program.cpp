// The BASIC program reader on any bytes: it lists them or refuses them with a program_error at
// an offset inside them, and nothing else escapes; the layout reader takes what it lists. A
// tokenised program lists the same, or fails the same, from its protected form; a listing, read
// back as text, gives the same lines; a text program crunched lists again. Its whole lines are
// read alike.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz.hpp"
#include "msbin/basic/crunch.hpp"
#include "msbin/basic/listing.hpp"
#include "msbin/basic/program_layout.hpp"
#include "msbin/basic/recognise.hpp"
#include "views.hpp"

namespace {

using msbin::basic::program_error;
using msbin::basic::program_line;

struct outcome {
  bool listed = false;
  std::vector<program_line> lines;
  std::string error;
};

outcome read(std::span<const unsigned char> bytes) {
  outcome result;
  try {
    result.lines = msbin::basic::read_program(bytes);
    result.listed = true;
  } catch (const program_error& e) {
    FUZZ_CHECK(e.offset() < bytes.size(), e.what());
    FUZZ_CHECK(!e.message().empty(), e.what());
    result.error = e.what();
  } catch (const std::exception& e) {
    FUZZ_CHECK(false, std::string("an exception other than program_error: ") + e.what());
  }
  return result;
}

bool same_lines(const std::vector<program_line>& a, const std::vector<program_line>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].number != b[i].number || a[i].text != b[i].text || a[i].offset != b[i].offset) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  const outcome first = read(bytes);
  const msbin::basic::program_form form = msbin::basic::form_of(bytes);
  if (form == msbin::basic::program_form::text) FUZZ_CHECK(first.listed, first.error);
  std::size_t previous = 0;
  for (const program_line& line : first.lines) {
    FUZZ_CHECK(line.offset < size && (line.offset > previous || &line == &first.lines[0]),
               "line offsets rise inside the input");
    previous = line.offset;
    if (form != msbin::basic::program_form::text) FUZZ_CHECK(line.number.has_value(), "a number");
  }

  // Reading the whole lines agrees: the same lines of a program that lists, the same fault of
  // one that does not, with lines that start before the fault.
  const msbin::basic::program_reading reading = msbin::basic::read_whole_lines(bytes);
  FUZZ_CHECK(reading.error.has_value() != first.listed, first.error);
  if (reading.error) {
    FUZZ_CHECK(reading.error->what() == first.error, reading.error->what());
    for (const program_line& line : reading.lines) {
      FUZZ_CHECK(line.offset <= reading.error->offset(), "whole lines before the fault");
    }
  } else {
    FUZZ_CHECK(same_lines(reading.lines, first.lines), "the same lines as read_program");
  }

  // Taken for a saved program only when it lists; by its structure, whatever its name, when its
  // form is not text.
  const std::optional<std::string> fault = msbin::basic::saved_program_fault(bytes);
  if (form != msbin::basic::program_form::text && !first.listed) {
    FUZZ_CHECK(fault.has_value(), "a program that does not list is at fault");
  }
  const bool program = msbin::basic::is_program(bytes, "FILE.DAT");
  if (form != msbin::basic::program_form::text) {
    FUZZ_CHECK(program == !fault.has_value(), "a program by its structure");
  }
  (void)msbin::basic::is_program(bytes, "FILE.BAS");

  if (form == msbin::basic::program_form::text) {
    // Crunched, a text program is a tokenised one; where the text holds no control bytes
    // (those are constant prefixes to the lister), it lists with the same line numbers.
    const std::vector<unsigned char> crunched = msbin::basic::crunch(first.lines);
    FUZZ_CHECK(crunched.size() >= 4 && crunched[0] == 0xFF, "a tokenised program");
    FUZZ_CHECK(crunched[crunched.size() - 3] == 0 && crunched[crunched.size() - 2] == 0 &&
                   crunched.back() == 0x1A,
               "the end marker and 0x1A");
    bool printable = true;
    for (const program_line& line : first.lines) {
      for (const char c : line.text) printable = printable && (c == '\t' || c >= 0x20);
    }
    if (printable) {
      const outcome again = read(crunched);
      FUZZ_CHECK(again.listed, again.error);
      std::vector<std::uint32_t> numbers, relisted;
      for (const program_line& line : first.lines) {
        if (line.number) numbers.push_back(*line.number);
      }
      for (const program_line& line : again.lines) relisted.push_back(*line.number);
      FUZZ_CHECK(numbers == relisted, "the same line numbers from the crunched program");
      FUZZ_CHECK(!msbin::basic::saved_program_fault(crunched).has_value() || numbers.empty() ||
                     numbers.size() != first.lines.size() ||
                     !std::is_sorted(numbers.begin(), numbers.end()) ||
                     std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end(),
                 "a crunched program of ascending lines is laid out as one saved");
    }
  }

  if (first.listed) {
    msbin::fuzz::check_views(msbin::basic::find_layouts(first.lines),
                             std::string(reinterpret_cast<const char*>(data), size));
  }

  if (form == msbin::basic::program_form::tokenised) {
    // Only a final 0x1A stays plain in the protected form, so a program whose encrypted last
    // byte happens to be 0x1A would not come back whole; that one is passed over.
    const std::vector<unsigned char> hidden = msbin::basic::protect(bytes);
    if (hidden.back() != 0x1A || bytes.back() == 0x1A) {
      const outcome again = read(hidden);
      FUZZ_CHECK(again.listed == first.listed && again.error == first.error,
                 first.error + " / " + again.error);
      FUZZ_CHECK(same_lines(again.lines, first.lines), "the same lines from the protected form");
    }
  }

  if (first.listed && form != msbin::basic::program_form::text) {
    // Read back as text, the listing gives the same numbers, and the same texts where a line's
    // text holds no line end or 0x1A of its own and is not line 0's without a leading space
    // (line 0 keeps the space after its number when it is read, as the interpreter keeps it).
    const std::string saved = msbin::basic::saved_text(first.lines);
    const std::vector<unsigned char> saved_bytes(saved.begin(), saved.end());
    bool plain = true;
    for (const program_line& line : first.lines) {
      plain = plain && line.text.find_first_of("\r\n\x1A") == std::string::npos &&
              !(line.number == 0u && (line.text.empty() || line.text[0] != ' '));
    }
    if (plain) {
      const std::vector<program_line> back = msbin::basic::split_text(saved_bytes);
      FUZZ_CHECK(back.size() == first.lines.size(), saved);
      for (std::size_t i = 0; i < back.size(); ++i) {
        FUZZ_CHECK(back[i].number == first.lines[i].number, msbin::fuzz::hex(saved));
        FUZZ_CHECK(back[i].text == first.lines[i].text, msbin::fuzz::hex(saved));
      }
    }
  }
  return 0;
}
