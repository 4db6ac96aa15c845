// What input_file and input_stream do on every system; input_posix.cpp and input_windows.cpp
// hold the rest.
#include "input.hpp"

#include <algorithm>

#include "failure.hpp"

namespace mbf {

void input_file::fail_if_cut_short(std::uint64_t end) const {
  if (size_ && end < *size_) throw failure(name_ + ": cut short while it was being read");
}

std::vector<unsigned char> input_file::read_all() {
  std::vector<unsigned char> bytes;
  constexpr std::size_t block = std::size_t{1} << 16;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + block);
    const std::size_t got = read(bytes.data() + had, block);
    bytes.resize(had + got);
    if (got < block) return bytes;
  }
}

std::uint64_t input_file::skip(std::uint64_t count) {
  if (size_) {
    const std::uint64_t there = std::min(count, *size_ - std::min(position_, *size_));
    if (seek_ahead(there)) {
      position_ += there;
      return there;
    }
  }
  std::vector<char> sink(std::size_t{1} << 16);
  std::uint64_t skipped = 0;
  while (skipped < count) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sink.size(), count - skipped));
    const std::size_t got = read(sink.data(), want);
    skipped += got;
    if (got < want) break;
  }
  return skipped;
}

input_stream::input_stream(input_file& input, const msbin::code_page* text_page)
    : input_(input), text_page_(text_page), buffer_(std::size_t{1} << 16), stream_(this) {
  stream_.exceptions(std::ios::badbit);
}

input_stream::int_type input_stream::underflow() {
  const std::size_t got = input_.read(buffer_.data(), buffer_.size());
  bytes_ += got;
  if (got == 0) return traits_type::eof();
  char* text = buffer_.data();
  std::size_t size = got;
  if (text_page_ != nullptr) {
    decoded_.clear();
    try {
      text_page_->decode(std::string_view(buffer_.data(), got), decoded_);
    } catch (const msbin::encoding_error& e) {
      throw failure(input_.name() + ": " + e.what());
    }
    text = decoded_.data();
    size = decoded_.size();
  }
  setg(text, text, text + size);
  return traits_type::to_int_type(text[0]);
}

}  // namespace mbf
