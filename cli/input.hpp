// The tool's input files: whole-file reads from a path or standard input, positioned reads and
// mappings of regular files, and a stream over them for the text readers.
#ifndef MSBIN_CLI_INPUT_HPP
#define MSBIN_CLI_INPUT_HPP

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "msbin/code_page.hpp"

namespace mbf {

// A file read front to back, or standard input when the path is "-".
class input_file {
 public:
  explicit input_file(const std::string& path);
  ~input_file();
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  // The name for messages: the path, or "standard input".
  const std::string& name() const { return name_; }
  // The size, for regular files: of what follows the position the file had when opened, which
  // is the start for a path and may be further on for standard input.
  std::optional<std::uint64_t> size() const { return size_; }
  // Fills buffer as far as the file goes; returns the bytes read, less than size at the end.
  // A regular file that ends before the size it had when it was opened was truncated
  // meanwhile: that fails, here and in read_at, as "NAME: cut short while it was being read".
  std::size_t read(void* buffer, std::size_t size);
  // Reads the rest of the file.
  std::vector<unsigned char> read_all();
  // Skips count bytes; returns how many there were.
  std::uint64_t skip(std::uint64_t count);
  // Whether path names this same file (the same device and inode), existing or not.
  bool is(const std::string& path) const;
  // For a regular file: fills buffer with the bytes at offset (from where size() counts), as
  // far as the file goes, without moving the read position; returns the bytes read.
  std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t size);
  // For a regular file: maps size bytes at offset for reading. The mapping is the page cache
  // itself, so reading it makes no copy. Should the file be truncated under it, the fault that
  // reading past the new end raises fails the run, naming the file, with status 1.
  class window {
   public:
    window(const input_file& file, std::uint64_t offset, std::size_t size);
    ~window();
    window(const window&) = delete;
    window& operator=(const window&) = delete;
    const unsigned char* data() const { return data_; }

   private:
    void* mapping_;
    std::size_t length_;
    const unsigned char* data_;
  };

 private:
  void fail_if_cut_short(std::uint64_t end) const;
  // Moves the read position count bytes on, within the file; false when the file cannot seek.
  bool seek_ahead(std::uint64_t count);

  std::string name_;
  int fd_ = -1;
  std::optional<std::uint64_t> size_;
  std::uint64_t start_ = 0;     // where the file's position was when opened
  std::uint64_t position_ = 0;  // bytes read or skipped so far
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// An input file as a std::istream, read in large blocks. A read error reaches the stream's
// user as the failure that input_file throws.
// With a code page, which must be a single-byte one, the text is decoded from it to UTF-8 on
// the way.
class input_stream : private std::streambuf {
 public:
  explicit input_stream(input_file& input, const msbin::code_page* text_page = nullptr);
  std::istream& stream() { return stream_; }
  std::uint64_t bytes_read() const { return bytes_; }

 private:
  int_type underflow() override;

  input_file& input_;
  const msbin::code_page* text_page_;
  std::vector<char> buffer_;
  std::string decoded_;
  std::uint64_t bytes_ = 0;
  std::istream stream_;
};

}  // namespace mbf

#endif  // MSBIN_CLI_INPUT_HPP
