// The sources and sinks of bytes, and the rules every session shares.
#ifdef _WIN32
#include <windows.h>

#include <bit>
#else
#include <sched.h>
#endif

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "msbin/detail/format.hpp"
#include "msbin/sessions.hpp"
#include "record_reader.hpp"
#include "settings.hpp"

namespace msbin {

// The fallback for sources that cannot seek: reads up to 64 KiB at a time and throws the bytes
// away. A short read ends the loop, so a result below count tells the caller that the input ended.
std::uint64_t byte_source::skip(std::uint64_t count) {
  std::vector<unsigned char> passed(std::size_t{1} << 16);
  std::uint64_t skipped = 0;
  while (skipped < count) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(passed.size(), count - skipped));
    const std::size_t got = read(passed.data(), want);
    skipped += got;
    if (got < want) break;
  }
  return skipped;
}

// Null says that nothing was lent and the position has not moved.
const unsigned char* byte_source::borrow(std::size_t) { return nullptr; }

std::size_t memory_source::read(unsigned char* buffer, std::size_t size) {
  // at_ never passes the end, so the subtraction cannot wrap; at the end n is 0 and the copy is
  // left out.
  const std::size_t n = std::min(size, bytes_.size() - at_);
  if (n > 0) std::memcpy(buffer, bytes_.data() + at_, n);
  at_ += n;
  return n;
}

std::uint64_t memory_source::skip(std::uint64_t count) {
  // The minimum is taken in 64 bits before the cast, so a count too large for size_t is not cut
  // down to a wrong small one.
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - at_));
  at_ += n;
  return n;
}

// Lends all size bytes or none, without a copy: the pointer leads into bytes_. A loan moves the
// position on just as read does, while a refusal leaves it alone.
const unsigned char* memory_source::borrow(std::size_t size) {
  if (size > bytes_.size() - at_) return nullptr;
  const unsigned char* lent = bytes_.data() + at_;
  at_ += size;
  return lent;
}

// Sinks that can go back over their output override this; for the others a call is a programming
// error.
void byte_sink::rewrite(std::uint64_t, std::string_view) {
  throw std::logic_error("byte_sink::rewrite: this output cannot be written to twice");
}

void string_sink::write(const void* data, std::size_t size) {
  bytes.append(static_cast<const char*>(data), size);
}

// Overwrites as many bytes as written holds, so the text after them keeps its place.
void string_sink::rewrite(std::uint64_t offset, std::string_view written) {
  bytes.replace(static_cast<std::size_t>(offset), written.size(), written);
}

// Numbers start at 1, and index counts from the first record after the header. With 128-byte
// records, a skip of 256 makes index 0 record 3; a skip of 100 is no whole number of records, so
// index 0 is record 1.
std::uint64_t record_number(std::uint64_t skip, std::size_t record_size, std::uint64_t index) {
  return detail::header_records(skip, record_size) + index + 1;
}

record_pick pick_records(std::uint64_t skip, std::size_t record_size, std::uint64_t first_record,
                         std::optional<std::uint64_t> last_record,
                         std::optional<std::uint64_t> count) {
  const std::uint64_t first_after_header = record_number(skip, record_size, 0);
  // A first record inside the header moves up to the first one after it. With 128-byte records, a
  // skip of 256, first 1 and last 10, first becomes 3, the records to pass over 0 and the most to
  // read 8.
  const std::uint64_t first = std::max(first_record, first_after_header);
  std::uint64_t most = count.value_or(UINT64_MAX);
  if (last_record) {
    // A last record before the first gives 0 records instead of a wrapped difference.
    most = std::min(most, *last_record >= first ? *last_record - first + 1 : std::uint64_t{0});
  }
  return {first, first - first_after_header, most};
}

// Counts the processors this process may run on, which can be fewer than the machine has. A failed
// query gives 1, so the result is never 0.
std::size_t available_processors() {
#if defined(__EMSCRIPTEN__)
  return 1;  // the page's module runs no threads
#elif defined(_WIN32)
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  const int count = std::popcount(static_cast<std::uint64_t>(process));
  return count > 0 ? static_cast<std::size_t>(count) : 1;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
#endif
}

// Writes mbf and returns true only when the source bytes match the sign-bit pattern exactly;
// otherwise mbf stays untouched. A size other than 4 is handled as 8.
bool negative_zero_to_mbf(const unsigned char* ieee, unsigned char* mbf, std::size_t size) {
  using detail::ieee4_format;
  using detail::ieee8_format;
  using detail::mbf4_format;
  using detail::mbf8_format;
  if (size == 4) {
    if (std::memcmp(ieee, &ieee4_format::sign_bit, 4) != 0) return false;
    std::memcpy(mbf, &mbf4_format::negative_zero, 4);
  } else {
    if (std::memcmp(ieee, &ieee8_format::sign_bit, 8) != 0) return false;
    std::memcpy(mbf, &mbf8_format::negative_zero, 8);
  }
  return true;
}

std::string lost_bits(std::uint64_t count, std::uint64_t first_record) {
  return std::to_string(count) + (count == 1 ? " value lost" : " values lost") +
         " low-order bits, the first in record " + std::to_string(first_record);
}

kind_layout parse_kind_layout(std::string_view text) {
  const std::size_t equals = text.find('=');
  // The search starts at the equals sign, so a colon in the field name does no harm, and later
  // colons stay in the layout part: A=1:x:y gives A, 1 and x:y.
  const std::size_t colon = equals == std::string_view::npos ? equals : text.find(':', equals);
  if (equals == 0 || colon == std::string_view::npos || colon == equals + 1) {
    throw settings_error("--layout-by: " + std::string(text) + " is not FIELD=VALUE:LAYOUT");
  }
  return {std::string(text.substr(0, equals)),
          std::string(text.substr(equals + 1, colon - equals - 1)),
          std::string(text.substr(colon + 1))};
}

std::string kind_file(const std::string& output, const std::string& value) {
  const std::size_t slash = output.rfind('/');
  const std::size_t dot = output.rfind('.');
  // A dot counts as the start of the extension only after the last slash. For value 3,
  // out/data.csv becomes out/data-3.csv, and run.d/data becomes run.d/data-3.
  const std::size_t at =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : output.size();
  return output.substr(0, at) + "-" + value + output.substr(at);
}

}  // namespace msbin

namespace msbin::detail {

std::string number_column_for(const layout& fields) {
  const std::string name = "record";
  for (const field& f : fields.fields) {
    if (f.name == name) {
      throw settings_error(
          "--record-numbers: the layout has a field named record already, the column's name");
    }
  }
  return name;
}

}  // namespace msbin::detail
