// input_file on Windows: the C runtime's descriptors over files opened by their UTF-16 names,
// positioned reads through ReadFile, mappings through MapViewOfFile. A file that is mapped
// cannot be truncated there, so a mapping needs no fault handling.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "failure.hpp"
#include "input.hpp"
#include "transfer.hpp"
#include "windows.hpp"

namespace mbf {

using detail::transfer_all;

namespace {

// Reads one input, a named file or standard input, both in sequence and at given offsets. The
// constructor settles the descriptor, the byte where the input starts, its size and its identity,
// and the other methods build on these. Sequential reads follow the descriptor's own file pointer,
// while positioned reads and windows add start_ to the caller's offset and go through the Win32
// handle beneath the descriptor. That handle belongs to the descriptor, so it is not closed
// separately.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The volume and file index that tell one file from another, or false.
bool identity(HANDLE handle, std::uint64_t& volume, std::uint64_t& index) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  volume = info.dwVolumeSerialNumber;
  // Widened before the shift: a high half of 1 and a low half of 2 give 0x100000002.
  index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

bool is_directory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The failure value has every bit set, so without the first test a missing path would pass for a
  // directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

input_file::input_file(const std::string& path) {
  if (path == "-") {
    name_ = "standard input";
    fd_ = 0;
  } else {
    name_ = path;
    const std::wstring name = windows::wide(path);
    if (is_directory(name)) {
      // Set by hand because _wopen reports a directory as EACCES, which would read as a permission
      // problem.
      errno = EISDIR;
      fail_with_errno(name_);
    }
    // Binary mode keeps CR LF pairs and 0x1A bytes as they are; text mode would translate the one
    // and stop at the other.
    fd_ = _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0) fail_with_errno(name_);
  }
  struct _stat64 status {};
  if (_fstat64(fd_, &status) != 0) fail_with_errno(name_);
  if ((status.st_mode & _S_IFMT) == _S_IFREG && status.st_size > 0) {
    // Standard input may arrive partly read. With 1000 bytes and the pointer at 128, start_ is 128
    // and size_ 872; a pointer past the end gives 0 instead of a wrapped difference.
    const __int64 at = _lseeki64(fd_, 0, SEEK_CUR);
    start_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    const auto length = static_cast<std::uint64_t>(status.st_size);
    size_ = length > start_ ? length - start_ : 0;
  }
  identity(handle_of(fd_), device_, inode_);
}

input_file::~input_file() {
  // Descriptor 0 is standard input, which this object did not open.
  if (fd_ > 0) _close(fd_);
}

std::size_t input_file::read(void* buffer, std::size_t size) {
  const std::size_t got = transfer_all(
      static_cast<char*>(buffer), size, name_, [this](char* at, std::size_t count, std::size_t) {
        // _read returns an int, so one call asks for at most INT_MAX bytes.
        return static_cast<long long>(
            _read(fd_, at, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX))));
      });
  position_ += got;
  if (got < size) fail_if_cut_short(position_);
  return got;
}

bool input_file::seek_ahead(std::uint64_t count) {
  return _lseeki64(fd_, static_cast<__int64>(count), SEEK_CUR) >= 0;
}

std::size_t input_file::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  const HANDLE handle = handle_of(fd_);
  const std::size_t got = transfer_all(
      static_cast<char*>(buffer), size, name_,
      [this, handle, offset](char* at, std::size_t count, std::size_t done) -> long long {
        // With start_ 128, offset 1000 and 512 bytes already done, the next read is at 1640.
        // OVERLAPPED takes that as two 32-bit halves.
        const std::uint64_t where = start_ + offset + done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(where);
        position.OffsetHigh = static_cast<DWORD>(where >> 32);
        DWORD read = 0;
        // A DWORD cannot hold every size_t: 4 GiB would become 0 and look like the end of the
        // file.
        const auto want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
        if (ReadFile(handle, at, want, &read, &position)) return read;
        // At or past the end, a read with an explicit offset fails with this code; 0 reports it as
        // an end, not an error.
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        windows::set_errno_from_last_error();
        return -1;
      });
  if (got < size) fail_if_cut_short(offset + got);
  return got;
}

input_file::window::window(const input_file& file, std::uint64_t offset, std::size_t size) {
  static const std::uint64_t granularity = [] {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return static_cast<std::uint64_t>(info.dwAllocationGranularity);
  }();
  const std::uint64_t at = file.start_ + offset;
  // A view must start on a multiple of the granularity. With 65536, a window at 70000 maps from
  // 65536, is 4464 bytes longer than asked, and has data_ 4464 bytes into the view.
  const std::uint64_t start = at / granularity * granularity;
  length_ = size + static_cast<std::size_t>(at - start);
  mapping_ = nullptr;
  static const unsigned char nothing = 0;
  // An empty window still gets a valid pointer, and its null mapping_ tells the destructor there
  // is nothing to unmap.
  data_ = &nothing;
  if (size == 0) return;
  const HANDLE mapping =
      CreateFileMappingW(handle_of(file.fd_), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) {
    windows::set_errno_from_last_error();
    fail_with_errno(file.name_);
  }
  // The view keeps the mapping object alive on its own.
  mapping_ = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                           static_cast<DWORD>(start), length_);
  CloseHandle(mapping);
  if (mapping_ == nullptr) {
    windows::set_errno_from_last_error();
    fail_with_errno(file.name_);
  }
  data_ = static_cast<const unsigned char*>(mapping_) + (at - start);
}

input_file::window::~window() {
  if (mapping_ != nullptr) UnmapViewOfFile(mapping_);
}

bool input_file::is(const std::string& path) const {
  // Access 0 asks for attributes alone, and full sharing avoids conflicts with handles already
  // open. Comparing identities instead of names recognises another spelling or a hard link; a path
  // that cannot be opened counts as different.
  const HANDLE handle = CreateFileW(windows::wide(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  const bool known = identity(handle, volume, index);
  CloseHandle(handle);
  return known && volume == device_ && index == inode_;
}

}  // namespace mbf
