// What the parts of msbin._native share: buffers held through the buffer protocol, the
// ValueError they raise, and the shortest text of an IEEE value for messages.
#ifndef MSBIN_PYTHON_COMMON_HPP
#define MSBIN_PYTHON_COMMON_HPP

#include <pybind11/pybind11.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "msbin/array.h"
#include "msbin/code_page.hpp"
#include "msbin/detail/format.hpp"
#include "msbin/msbin.h"
#include "msbin/record_file.hpp"
#include "msbin/sessions.hpp"

namespace msbin::python {

namespace py = pybind11;

// Record fields and numpy arrays are both little-endian here, so values are copied as bytes.
static_assert(std::endian::native == std::endian::little,
              "the package assumes a little-endian host");

// A contiguous buffer of any object with the buffer protocol, held for the view's lifetime,
// so that the memory stays put while the GIL is released.
class byte_view {
 public:
  byte_view(py::handle object, bool writable) {
    if (PyObject_GetBuffer(object.ptr(), &view_, writable ? PyBUF_WRITABLE : PyBUF_SIMPLE) != 0) {
      throw py::error_already_set();
    }
  }
  ~byte_view() { PyBuffer_Release(&view_); }
  byte_view(const byte_view&) = delete;
  byte_view& operator=(const byte_view&) = delete;

  unsigned char* data() const { return static_cast<unsigned char*>(view_.buf); }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

[[noreturn]] inline void fail(const std::string& message) { throw py::value_error(message); }

std::string ieee_text(float value);
std::string ieee_text(double value);

// Converts count IEEE values at src to MBF at dest, which must not overlap, with BASIC's rules:
// -0.0 becomes BASIC's -0 (negative_zero_to_mbf, as every door writes it), and is no error.
// Every other value with no MBF form becomes an MBF zero keeping its sign, and is counted in
// the result, whose first is its index (count when there is none).
template <typename Float>
msbin_array_result ieee_to_mbf_values(const Float* src, unsigned char* dest, std::size_t count) {
  constexpr std::size_t size = sizeof(Float);
  const auto* bytes = reinterpret_cast<const unsigned char*>(src);
  msbin_array_result impossible{0, count};
  if constexpr (size == 4) {
    // The single kernel writes -0.0 as the plain zero and flags only the impossible values.
    // A block at a time, so that the look for -0.0 reads the values from the cache the kernel
    // brought them into, and rewrites only the blocks that hold one.
    constexpr std::size_t block = 1024;
    for (std::size_t start = 0; start < count; start += block) {
      const std::size_t n = std::min(block, count - start);
      const unsigned char* from = bytes + start * size;
      unsigned char* to = dest + start * size;
      const msbin_array_result r = msbin_ieee4_to_mbf4(src + start, to, n);
      if (r.count > 0 && impossible.count == 0) impossible.first = start + r.first;
      impossible.count += r.count;
      const bool minus_zero = msbin::has_negative_zero4(from, n);
      for (std::size_t i = 0; minus_zero && i < n; ++i) {
        negative_zero_to_mbf(from + i * size, to + i * size, size);
      }
    }
  } else {
    // The double kernel flags -0.0 with the values that have no MBF form.
    const msbin_array_result flags = msbin_ieee8_to_mbf8(src, dest, count);
    for (std::size_t i = flags.first, left = flags.count; i < count && left > 0; ++i) {
      double ignored;
      if (_dieeetomsbin(&src[i], &ignored) == 0) continue;
      --left;
      if (negative_zero_to_mbf(bytes + i * size, dest + i * size, size)) continue;
      if (impossible.count++ == 0) impossible.first = i;
    }
  }
  return impossible;
}

// The value of size bytes stored least significant first.
std::uint64_t little_endian(const unsigned char* bytes, std::size_t size);

// The code page of that name, with glyphs its control bytes as CP437's pictures; an empty or
// unknown name is a ValueError ("encoding: ...").
code_page code_page_or_fail(const std::string& name, bool glyphs = false);

void bind_arrays(py::module_& m);
void bind_text(py::module_& m);
void bind_records(py::module_& m);
void bind_toolkit(py::module_& m);
void bind_migrate(py::module_& m);

}  // namespace msbin::python

#endif  // MSBIN_PYTHON_COMMON_HPP
