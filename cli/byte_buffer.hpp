// A buffer of bytes left uninitialised.
#ifndef MSBIN_CLI_BYTE_BUFFER_HPP
#define MSBIN_CLI_BYTE_BUFFER_HPP

#include <cstddef>
#include <memory>

namespace mbf {

// Bytes left uninitialised, so that a small file touches only the pages it needs of a buffer
// sized for large ones.
class byte_buffer {
 public:
  explicit byte_buffer(std::size_t size)
      : bytes_(std::make_unique_for_overwrite<unsigned char[]>(size)), size_(size) {}
  unsigned char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  unsigned char& operator[](std::size_t i) { return bytes_[i]; }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t size_;
};

}  // namespace mbf

#endif  // MSBIN_CLI_BYTE_BUFFER_HPP
