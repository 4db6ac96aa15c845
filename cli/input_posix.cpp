// input_file on POSIX systems.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failure.hpp"
#include "input.hpp"
#include "signals.hpp"
#include "transfer.hpp"

namespace mbf {

using detail::transfer_all;

// Sets what the other methods rely on: start_, the place in the file that offset 0 means, and
// size_, the bytes from there on. size_ stays unset for pipes, devices and files that report size
// 0.
input_file::input_file(const std::string& path) {
  if (path == "-") {
    name_ = "standard input";
    fd_ = STDIN_FILENO;
  } else {
    name_ = path;
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail_with_errno(name_);
  }
  struct stat status {};
  if (fstat(fd_, &status) != 0) fail_with_errno(name_);
  if (S_ISDIR(status.st_mode)) {
    // Opening a directory read-only succeeds, so errno holds no error yet and is set for the
    // message.
    errno = EISDIR;
    fail_with_errno(name_);
  }
  // A regular file of size 0 may still have contents, as those in /proc do: it is read as a
  // stream, to its end.
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    // Standard input may come in part read already, as `{ read -r line; mbf load -; } < f`
    // leaves it: the file is what lies after its position.
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    // A failed lseek gives -1, which counts as position 0.
    start_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    const auto length = static_cast<std::uint64_t>(status.st_size);
    // With 1000 bytes and 120 already read, start_ is 120 and size_ is 880. A position past the
    // end gives 0 where the unsigned subtraction would wrap.
    size_ = length > start_ ? length - start_ : 0;
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
}

input_file::~input_file() {
  // Standard input was not opened here, so it is left open.
  if (fd_ > STDIN_FILENO) close(fd_);
}

std::size_t input_file::read(void* buffer, std::size_t size) {
  const std::size_t got = transfer_all(
      static_cast<char*>(buffer), size, name_,
      [this](char* at, std::size_t count, std::size_t) { return ::read(fd_, at, count); });
  position_ += got;
  // Fewer bytes than asked for means the end was reached. With size_ 880, an end at 880 is normal
  // and one at 500 fails.
  if (got < size) fail_if_cut_short(position_);
  return got;
}

// Moves only the descriptor: position_ is left for the caller to advance. It returns false where
// seeking is impossible, as on a pipe. Seeking past the end of a regular file succeeds, so the
// caller must bound count.
bool input_file::seek_ahead(std::uint64_t count) {
  return lseek(fd_, static_cast<off_t>(count), SEEK_CUR) >= 0;
}

// pread leaves the descriptor's position alone, so these reads do not disturb read().
std::size_t input_file::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  const std::size_t got =
      transfer_all(static_cast<char*>(buffer), size, name_,
                   [this, offset](char* at, std::size_t count, std::size_t done) {
                     return pread(fd_, at, count, static_cast<off_t>(start_ + offset + done));
                   });
  if (got < size) fail_if_cut_short(offset + got);
  return got;
}

input_file::window::window(const input_file& file, std::uint64_t offset, std::size_t size) {
  signals::install();
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t at = file.start_ + offset;
  // mmap accepts only offsets that are multiples of the page size. With 4096-byte pages, 100 bytes
  // at 10000 map from 8192 with length 1908, and data_ points 1808 bytes in.
  const std::uint64_t start = at / page * page;
  length_ = size + static_cast<std::size_t>(at - start);
  mapping_ = mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, file.fd_, static_cast<off_t>(start));
  if (mapping_ == MAP_FAILED) fail_with_errno(file.name_);
  madvise(mapping_, length_, MADV_SEQUENTIAL);
  data_ = static_cast<const unsigned char*>(mapping_) + (at - start);
  signals::set_mapped_input(file.name_);
}

input_file::window::~window() {
  signals::clear_mapped_input();
  // Takes the page-aligned base and the full length, not data_ and the size asked for.
  munmap(mapping_, length_);
}

// Comparing device and inode recognises the same file under another name or through a link. A path
// that cannot be examined, such as one not yet made, gives false.
bool input_file::is(const std::string& path) const {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
}

}  // namespace mbf
