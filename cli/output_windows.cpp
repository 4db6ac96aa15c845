// output_file on Windows: the temporary file is made beside the target with CreateFileW and
// replaces it with MoveFileExW, which replaces a file in one step on the same volume. Names are
// UTF-16 through the wide API. The console's Ctrl-C and Ctrl-Break remove the temporary file
// (see signals_windows.cpp): it is opened for shared deletion, so removing it while it is still
// open is allowed, and it goes when the process ends.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "failure.hpp"
#include "output.hpp"
#include "signals.hpp"
#include "transfer.hpp"
#include "windows.hpp"

namespace mbf {

using detail::transfer_all;

namespace {

constexpr std::size_t output_buffer_size = std::size_t{1} << 20;

// The longest name of the output file that goes into its temporary file's name, which must
// stay within the 255 characters a file name may have.
constexpr std::size_t temporary_base_max = 200;

// Whether the name is one of the devices every folder has (NUL, CON, COM1, ...), to which the
// output goes directly: there is no file to replace.
bool is_device(const std::string& path) {
  std::string base = path.substr(path.find_last_of("/\\:") + 1);
  base = base.substr(0, base.find('.'));
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (base == "NUL" || base == "CON" || base == "PRN" || base == "AUX") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

std::string random_suffix() {
  static std::random_device source;
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix.push_back(digits[source() % 36]);
  return suffix;
}

}  // namespace

output_file::output_file(const std::string& path) : buffer_(output_buffer_size) {
  if (path == "-") {
    name_ = "standard output";
    fd_ = 1;
    return;
  }
  if (path.empty()) throw failure("the output file name is empty");
  name_ = path;
  const std::wstring wide_path = windows::wide(path);
  if (is_device(path)) {
    fd_ = _wopen(wide_path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0) fail_with_errno(name_);
    owns_descriptor_ = true;
    return;
  }
  const DWORD attributes = GetFileAttributesW(wide_path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
    fail_with_errno(name_);
  }

  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t cut = slash != std::string::npos           ? slash
                          : path.size() >= 2 && path[1] == ':' ? 1
                                                               : std::string::npos;
  const std::string directory = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  const std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
  target_ = path;

  signals::install();
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary_ = directory + "." + base.substr(0, temporary_base_max) + ".mbf-" + random_suffix();
    const signals::blocked guard;
    handle = CreateFileW(windows::wide(temporary_).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS && attempt < 100) continue;
      windows::set_errno_from_last_error();
      fail_with_errno(name_, "cannot create the temporary file beside it");
    }
    pending_ = signals::set_pending_temporary(temporary_);
    if (pending_ < 0) {
      CloseHandle(handle);
      DeleteFileW(windows::wide(temporary_).c_str());
      throw failure(name_ + ": more outputs at once than the tool can look after");
    }
  }
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd_ < 0) {
    CloseHandle(handle);
    DeleteFileW(windows::wide(temporary_).c_str());
    signals::clear_pending_temporary(pending_);
    fail_with_errno(name_);
  }
  owns_descriptor_ = true;
}

output_file::~output_file() {
  if (!owns_descriptor_) return;
  _close(fd_);
  if (!target_.empty() && !committed_) {
    DeleteFileW(windows::wide(temporary_).c_str());
    signals::clear_pending_temporary(pending_);
  }
}

bool output_file::on_terminal() const { return _isatty(fd_) != 0; }

void output_file::write_all(const unsigned char* bytes, std::size_t size) {
  transfer_all(bytes, size, name_, [this](const unsigned char* at, std::size_t count, std::size_t) {
    const auto part = static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30));
    return static_cast<long long>(_write(fd_, at, part));
  });
}

void output_file::rewrite(std::uint64_t offset, std::string_view bytes) {
  flush();
  const __int64 end = _lseeki64(fd_, 0, SEEK_CUR);
  if (end < 0 || _lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) fail_with_errno(name_);
  transfer_all(bytes.data(), bytes.size(), name_,
               [this](const char* at, std::size_t count, std::size_t) {
                 return static_cast<long long>(_write(fd_, at, static_cast<unsigned>(count)));
               });
  if (_lseeki64(fd_, end, SEEK_SET) < 0) fail_with_errno(name_);
}

void output_file::commit() {
  flush();
  if (!owns_descriptor_) return;
  const signals::blocked guard;
  owns_descriptor_ = false;
  const std::wstring temporary = windows::wide(temporary_);
  if (_close(fd_) != 0) {
    if (!target_.empty()) DeleteFileW(temporary.c_str());
    signals::clear_pending_temporary(pending_);
    fail_with_errno(name_);
  }
  if (target_.empty()) return;
  if (!MoveFileExW(temporary.c_str(), windows::wide(target_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    windows::set_errno_from_last_error();
    const int error = errno;
    DeleteFileW(temporary.c_str());
    signals::clear_pending_temporary(pending_);
    errno = error;
    fail_with_errno(name_);
  }
  committed_ = true;
  signals::clear_pending_temporary(pending_);
}

}  // namespace mbf
