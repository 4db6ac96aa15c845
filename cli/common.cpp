/*
 * Turns bad layouts, encodings, sizes and paths into failure exceptions whose text names the
 * option or file at fault, and reads a binary input as whole records. A record_reader checks the
 * input's size when constructed, then hands out chunks until a short read marks the end. It does
 * not move past the skipped bytes itself, so the caller must do that before the first read.
 */
#include "common.hpp"

#include <algorithm>
#include <string>

namespace mbf {

namespace {

// Where column (1-based, of the whole text) lies: "column N" on a layout of one line, "line L,
// column N" once a layout, as a file's tends to, spans several.
std::string position_in(const std::string& text, std::size_t column) {
  const std::size_t index = std::min(column - 1, text.size());
  const std::size_t lines =
      static_cast<std::size_t>(std::count(text.data(), text.data() + index, '\n'));
  if (lines == 0) return "column " + std::to_string(column);
  const std::size_t line_start = text.rfind('\n', index - 1) + 1;
  return "line " + std::to_string(lines + 1) + ", column " + std::to_string(index - line_start + 1);
}

}  // namespace

msbin::layout parse_layout_or_fail(const std::string& text, bool shown) {
  msbin::layout layout;
  try {
    layout = msbin::parse_layout(text);
  } catch (const msbin::layout_error& e) {
    throw failure("layout: " + position_in(text, e.column()) + ": " + e.message());
  }
  if (shown && layout.visible.empty()) {
    throw failure("layout: every field is hidden (xN), so there is nothing to show");
  }
  return layout;
}

msbin::code_page code_page_or_fail(const std::string& name) {
  // iconv takes "" for the locale's own code page, which is not a choice to make by accident.
  if (name.empty()) throw failure("encoding: the name is empty");
  try {
    return msbin::code_page(name);
  } catch (const msbin::encoding_error& e) {
    throw failure(std::string("encoding: ") + e.what());
  }
}

void fail_short_of_skip(const input_file& input, std::uint64_t skip) {
  throw failure(input.name() + ": shorter than the " + std::to_string(skip) + " bytes to skip");
}

void refuse_output_over_input(const input_file& input, const std::string& output) {
  if (output != "-" && input.is(output)) {
    throw failure(output + ": is the input file; write the output to another file");
  }
}

void fail_trailing(const input_file& input, std::uint64_t records, std::uint64_t trailing,
                   std::size_t record_size) {
  throw failure(input.name() + ": " + std::to_string(trailing) +
                (trailing == 1 ? " byte" : " bytes") + " after record " + std::to_string(records) +
                (trailing == 1 ? " does" : " do") + " not make a whole record of " +
                std::to_string(record_size) + " bytes (--ignore-trailing accepts " +
                (trailing == 1 ? "it)" : "them)"));
}

std::size_t records_per_chunk(std::size_t record_size, std::size_t chunk_bytes) {
  // A record larger than chunk_bytes still gets a chunk of one, since a chunk of zero would make
  // read return 0, which callers take for the end.
  return std::max<std::size_t>(1, chunk_bytes / record_size);
}

record_reader::record_reader(input_file& input, std::uint64_t skip, std::size_t record_size,
                             bool ignore_trailing)
    : input_(input), record_size_(record_size), ignore_trailing_(ignore_trailing) {
  // With a known size, bad input fails before any record is read; otherwise read finds the
  // leftover bytes at the end. Testing against skip first keeps the unsigned subtraction from
  // wrapping.
  if (const auto size = input.size()) {
    if (*size < skip) fail_short_of_skip(input, skip);
    const std::uint64_t body = *size - skip;
    if (body % record_size != 0 && !ignore_trailing) {
      fail_trailing(input, body / record_size, body % record_size, record_size);
    }
  }
}

std::size_t record_reader::read(unsigned char* buffer, std::size_t chunk) {
  if (ended_) return 0;
  const std::size_t want = chunk * record_size_;
  const std::size_t got = input_.read(buffer, want);
  bytes_ += got;
  const std::size_t whole = got / record_size_;
  records_ += whole;
  // Input that ends exactly on a chunk's edge is noticed one call later, when nothing more
  // arrives.
  if (got < want) {
    ended_ = true;
    const std::size_t rest = got % record_size_;
    if (rest != 0) {
      if (!ignore_trailing_) fail_trailing(input_, records_, rest, record_size_);
      // Copied because the buffer is the caller's and may be reused.
      trailing_.assign(reinterpret_cast<const char*>(buffer) + whole * record_size_, rest);
    }
  }
  return whole;
}

}  // namespace mbf
