/*
 * Presents an input file as a byte source that counts its own position, and prints notices on
 * standard error. read, skip and borrow all move position_, which size and borrow rely on.
 */
#include "record_input.hpp"

#include <algorithm>
#include <cstdio>

namespace mbf {

std::size_t file_source::read(unsigned char* buffer, std::size_t size) {
  const std::size_t got = input_.read(buffer, size);
  position_ += got;
  return got;
}

std::uint64_t file_source::skip(std::uint64_t count) {
  const std::uint64_t got = input_.skip(count);
  position_ += got;
  return got;
}

std::optional<std::uint64_t> file_source::size() const {
  const auto size = input_.size();
  if (!size) return std::nullopt;
  // The size is what remains. The minimum keeps the unsigned subtraction from wrapping: position
  // 120 in a file of 100 bytes gives 0.
  return *size - std::min(position_, *size);
}

const unsigned char* file_source::borrow(std::size_t size) {
  const auto left = this->size();
  if (!left || size == 0 || size > *left) return nullptr;
  // The earlier window goes before the next is made, so a pointer lent before must no longer be
  // used.
  lent_.reset();
  lent_ = std::make_unique<input_file::window>(input_, position_, size);
  skip(size);
  return lent_->data();
}

void say(const std::string& input_name, const msbin::notices& notices) {
  for (const std::string& notice : notices) {
    std::fprintf(stderr, "mbf: %s: %s\n", input_name.c_str(), notice.c_str());
  }
}

}  // namespace mbf
