/*
 * Carries text and errors across the border between the tool, which works in UTF-8 and errno, and
 * Windows' wide API. The start-up step uses the same conversion to rebuild the arguments, then
 * sets up the standard streams and the console.
 */
#include "windows.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// clang-format off: shellapi.h needs windows.h before it.
#include <shellapi.h>
// clang-format on

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace mbf::windows {

std::wstring wide(std::string_view utf8) {
  // The API fails on a length of 0, so empty text never reaches it.
  if (utf8.empty()) return {};
  // The first call only measures. With an explicit length no terminator is counted: the two bytes
  // of "é" give size 1.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

void start(int& argc, char**& argv) {
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  int count = 0;
  if (LPWSTR* wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide_arguments[i]));
    LocalFree(wide_arguments);
    // Pointers are taken only once every string is in place, since a growing vector moves its
    // strings and short ones hold their characters inside themselves.
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
  }
  for (const int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
  // Static, so that the captureless exit handler can read it; 0 means there is no console page to
  // restore.
  static const UINT console_page = GetConsoleOutputCP();
  if (console_page != 0 && SetConsoleOutputCP(CP_UTF8)) {
    std::atexit([] { SetConsoleOutputCP(console_page); });
  }
}

// Call it straight after the failure, before another API call replaces the last error. Codes not
// listed become EIO.
void set_errno_from_last_error() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_DIRECTORY:
      errno = EISDIR;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      errno = EPIPE;
      break;
    default:
      errno = EIO;
  }
}

}  // namespace mbf::windows
