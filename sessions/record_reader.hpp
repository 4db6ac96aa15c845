// Whole records from a record file, for the dump and recode sessions.
#ifndef MSBIN_SESSIONS_RECORD_READER_HPP
#define MSBIN_SESSIONS_RECORD_READER_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msbin/sessions.hpp"

namespace msbin::detail {

// The size checks of a file of records after skip bytes, when its size is known: shorter than
// skip, or bytes after the last whole record unless ignore_trailing; throws input_error, whose
// message offers --ignore-trailing and pad_option (the session's way to keep the bytes as a
// padded last record), when it is not empty.
void check_record_file(const byte_source& input, std::uint64_t skip, std::size_t record_size,
                       bool ignore_trailing, std::string_view pad_option = {});

// Throws the input_error for a file shorter than skip bytes.
[[noreturn]] void fail_short_of_skip(std::uint64_t skip);

// How many records of record_size a chunk of chunk_bytes holds: at least one.
std::size_t records_per_chunk(std::size_t record_size, std::size_t chunk_bytes);

// The records of a header of skip bytes, as BASIC's GET counts them: the header counts when it
// is a whole number of records, which the first record after it then follows.
inline std::uint64_t header_records(std::uint64_t skip, std::size_t record_size) {
  return skip % record_size == 0 ? skip / record_size : 0;
}

// Reads whole records, and the trailing bytes after the last one, from input whose skip bytes
// are passed over already. A source of known size is checked before anything is read
// (check_record_file); one that ends early fails as the source does. With pad_last, the bytes
// after the last whole record are read as one more record, padded with zero bytes; pad_option
// names the way to ask for that in the failure for trailing bytes.
class record_reader {
 public:
  record_reader(byte_source& input, std::size_t record_size, bool ignore_trailing,
                std::uint64_t skip, std::string_view pad_option = {}, bool pad_last = false);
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
  byte_source& input_;
  std::size_t record_size_;
  bool ignore_trailing_;
  std::uint64_t skip_;
  std::string pad_option_;
  bool pad_last_;
  std::size_t padded_ = 0;
  std::uint64_t records_ = 0;
  std::uint64_t bytes_ = 0;
  std::string trailing_;
  bool ended_ = false;
};

}  // namespace msbin::detail

#endif  // MSBIN_SESSIONS_RECORD_READER_HPP
