// A buffer of bytes left uninitialised.
#ifndef MSBIN_CLI_BYTE_BUFFER_HPP
#define MSBIN_CLI_BYTE_BUFFER_HPP

#include <cstddef>
#include <memory>
#include <new>

namespace mbf {

// Bytes left uninitialised, so that a small file touches only the pages it needs of a buffer
// sized for large ones, and starting a page: the system copies between a file's pages and such
// memory several times as fast as it does for memory starting elsewhere, on some processors.
class byte_buffer {
 public:
  explicit byte_buffer(std::size_t size)
      : bytes_(new (std::align_val_t{alignment}) unsigned char[size]), size_(size) {}
  unsigned char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  unsigned char& operator[](std::size_t i) { return bytes_[i]; }

 private:
  static constexpr std::size_t alignment = 4096;
  struct release {
    void operator()(unsigned char* bytes) const {
      ::operator delete[](bytes, std::align_val_t{alignment});
    }
  };
  std::unique_ptr<unsigned char[], release> bytes_;
  std::size_t size_;
};

}  // namespace mbf

#endif  // MSBIN_CLI_BYTE_BUFFER_HPP
