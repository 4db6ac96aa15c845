// What the Windows build of the commands shares: file names in UTF-16 for the wide API, and
// Windows' error codes as the errno values whose messages the tool prints everywhere.
#ifndef MSBIN_CLI_WINDOWS_HPP
#define MSBIN_CLI_WINDOWS_HPP

#include <string>
#include <string_view>

namespace mbf::windows {

// The UTF-16 form of UTF-8 text (a file name), for the wide API; bytes that are not UTF-8
// become U+FFFD, which names no file.
std::wstring wide(std::string_view utf8);

// The UTF-8 form of UTF-16 text.
std::string narrow(std::wstring_view utf16);

// Readies the process for the commands: the arguments as UTF-8, whatever the console's code
// page (argv is replaced by strings that live as long as the process), standard input, output
// and error in binary mode, so that text keeps the line ends it has, and the console showing
// UTF-8 while the process runs.
void start(int& argc, char**& argv);

// Sets errno to the value that stands for Windows' last error (ENOENT for a file not found,
// EACCES for access denied, ...), so that fail_with_errno words it as on other systems.
void set_errno_from_last_error();

}  // namespace mbf::windows

#endif  // MSBIN_CLI_WINDOWS_HPP
