/*
 * Cuts a byte source into fixed-size records and settles what becomes of a partial one at the end.
 * A known size is checked up front; otherwise the end shows only when pass or read gets fewer
 * bytes than it asked for. Both advance the same counters, and a short result sets ended_, after
 * which read returns 0. Bytes left over then raise an error, unless read may keep them in
 * trailing_ or pad them into a last record.
 */
#include "record_reader.hpp"

#include <algorithm>
#include <cstring>

#include "msbin/record_error.hpp"
#include "msbin/record_file.hpp"

namespace msbin::detail {

namespace {

[[noreturn]] void fail_trailing(std::uint64_t records, std::uint64_t trailing,
                                std::size_t record_size, std::uint64_t skip,
                                std::string_view pad_option) {
  throw input_error(
      trailing_bytes(records, trailing, record_size, skip, "--ignore-trailing", pad_option));
}

}  // namespace

void fail_short_of_skip(std::uint64_t skip) { throw input_error(shorter_than_skip(skip)); }

void check_record_file(const byte_source& input, std::uint64_t skip, std::size_t record_size,
                       bool ignore_trailing, std::string_view pad_option) {
  const auto size = input.size();
  if (!size) return;
  if (*size < skip) fail_short_of_skip(skip);
  // The check above keeps this unsigned subtraction from wrapping.
  const std::uint64_t body = *size - skip;
  if (body % record_size != 0 && !ignore_trailing) {
    fail_trailing(body / record_size, body % record_size, record_size, skip, pad_option);
  }
}

std::size_t records_per_chunk(std::size_t record_size, std::size_t chunk_bytes) {
  // A record larger than the chunk would give 0, and a read of 0 records looks like the end of
  // input.
  return std::max<std::size_t>(1, chunk_bytes / record_size);
}

record_reader::record_reader(byte_source& input, std::size_t record_size, bool ignore_trailing,
                             std::uint64_t skip, std::string_view pad_option, bool pad_last)
    : input_(input),
      record_size_(record_size),
      ignore_trailing_(ignore_trailing || pad_last),
      skip_(skip),
      pad_option_(pad_option),
      pad_last_(pad_last) {
  // The skip bytes are behind the source's position already: what is left is the records.
  if (const auto size = input.size(); size && *size % record_size != 0 && !ignore_trailing_) {
    fail_trailing(*size / record_size, *size % record_size, record_size, skip_, pad_option_);
  }
}

void record_reader::pass(std::uint64_t count) {
  // The cap keeps the product within 64 bits: at 16 bytes a record, a count of UINT64_MAX becomes
  // 2^60 - 1 records.
  const std::uint64_t wanted = std::min(count, UINT64_MAX / record_size_) * record_size_;
  const std::uint64_t got = input_.skip(wanted);
  bytes_ += got;
  records_ += got / record_size_;
  if (got < wanted) {
    // The input ends among the records passed over: what is left of it is the trailing bytes.
    ended_ = true;
    const std::uint64_t rest = got % record_size_;
    if (rest != 0 && !ignore_trailing_) {
      fail_trailing(records_, rest, record_size_, skip_, pad_option_);
    }
  }
}

std::size_t record_reader::read(unsigned char* buffer, std::size_t chunk) {
  if (ended_) return 0;
  const std::size_t want = chunk * record_size_;
  const std::size_t got = input_.read(buffer, want);
  bytes_ += got;
  const std::size_t whole = got / record_size_;
  records_ += whole;
  // A short read is taken as the end. With 10-byte records and 37 of 40 bytes read, whole is 3 and
  // rest is 7.
  if (got < want) {
    ended_ = true;
    const std::size_t rest = got % record_size_;
    if (rest != 0) {
      if (!ignore_trailing_) fail_trailing(records_, rest, record_size_, skip_, pad_option_);
      if (pad_last_) {
        // The zeros stay inside the buffer, since got is below want, a multiple of the record
        // size; bytes_ leaves them out.
        std::memset(buffer + got, 0, record_size_ - rest);
        padded_ = rest;
        ++records_;
        return whole + 1;
      }
      trailing_.assign(reinterpret_cast<const char*>(buffer) + whole * record_size_, rest);
    }
  }
  return whole;
}

}  // namespace msbin::detail
