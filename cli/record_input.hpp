// Whole records from an input file, for dump and recode.
#ifndef MSBIN_CLI_RECORD_INPUT_HPP
#define MSBIN_CLI_RECORD_INPUT_HPP

#include <cstddef>
#include <cstdint>
#include <string>

#include "input.hpp"

namespace mbf {

// The failure for an input shorter than the bytes to skip.
[[noreturn]] void fail_short_of_skip(const input_file& input, std::uint64_t skip);

// The failure for bytes after the last whole record; pad_option names the command's option
// that keeps them padded, when it has one.
[[noreturn]] void fail_trailing(const input_file& input, std::uint64_t records,
                                std::uint64_t trailing, std::size_t record_size, std::uint64_t skip,
                                const char* pad_option);

// How many records of record_size a chunk of chunk_bytes holds: at least one.
std::size_t records_per_chunk(std::size_t record_size, std::size_t chunk_bytes);

// Reads whole records, and the trailing bytes after the last one, from input after skip
// bytes. A regular file whose length does not fit is refused before anything is read, and one
// that ends early, truncated while it is read, fails (input_file::read). With pad_last, the
// bytes after the last whole record are read as one more record, padded with zero bytes;
// pad_option is the command's option for that, which the failure for trailing bytes offers.
class record_reader {
 public:
  record_reader(input_file& input, std::uint64_t skip, std::size_t record_size,
                bool ignore_trailing, const char* pad_option = nullptr, bool pad_last = false);
  // Reads up to chunk records into buffer (chunk x record_size bytes); returns how many.
  // 0 means the end; trailing() then holds the bytes after the last whole record.
  std::size_t read(unsigned char* buffer, std::size_t chunk);
  // Passes over up to count records without reading them into memory; they count as done.
  void pass(std::uint64_t count);
  const std::string& trailing() const { return trailing_; }
  // The bytes of data the padded last record held; 0 when none was padded.
  std::size_t padded() const { return padded_; }
  std::uint64_t records_done() const { return records_; }
  std::uint64_t bytes_done() const { return bytes_; }

 private:
  input_file& input_;
  std::size_t record_size_;
  bool ignore_trailing_;
  std::uint64_t skip_;
  const char* pad_option_;
  bool pad_last_;
  std::size_t padded_ = 0;
  std::uint64_t records_ = 0;
  std::uint64_t bytes_ = 0;
  std::string trailing_;
  bool ended_ = false;
};

}  // namespace mbf

#endif  // MSBIN_CLI_RECORD_INPUT_HPP
