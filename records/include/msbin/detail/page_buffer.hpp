// Buffers for the bytes of record files on their way to and from the system.
#ifndef MSBIN_DETAIL_PAGE_BUFFER_HPP
#define MSBIN_DETAIL_PAGE_BUFFER_HPP

#include <cstddef>
#include <memory>
#include <new>

namespace msbin::detail {

// Uninitialised bytes that start a page: a small file touches only the pages it needs of a buffer
// sized for large ones, and the system copies to and from such memory (read and write of a file
// in the page cache) at several times the speed it manages for memory that starts elsewhere in a
// cache line, on some processors.
class page_buffer {
 public:
  page_buffer() = default;
  explicit page_buffer(std::size_t size)
      : bytes_(new (std::align_val_t{alignment}) unsigned char[size]), size_(size) {}
  unsigned char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  unsigned char& operator[](std::size_t i) const { return bytes_[i]; }

 private:
  static constexpr std::size_t alignment = 4096;
  struct release {
    void operator()(unsigned char* bytes) const {
      ::operator delete[](bytes, std::align_val_t{alignment});
    }
  };
  std::unique_ptr<unsigned char[], release> bytes_;
  std::size_t size_ = 0;
};

}  // namespace msbin::detail

#endif  // MSBIN_DETAIL_PAGE_BUFFER_HPP
