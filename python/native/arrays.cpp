// The array conversions of msbin/array.h over Python buffers, and the per-value functions of
// msbin.h that the tests hold them to.
#include <pybind11/numpy.h>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common.hpp"

namespace msbin::python {

namespace {

// Any buffer of the buffer protocol, strided numpy views included, held for the view's
// lifetime so that the memory stays put while the GIL is released. Its bytes are taken in the
// order of a C-contiguous copy: items in row-major order, each item's bytes as stored.
class strided_view {
 public:
  strided_view(py::handle object, bool writable) {
    if (PyObject_GetBuffer(object.ptr(), &view_, writable ? PyBUF_RECORDS : PyBUF_RECORDS_RO) !=
        0) {
      throw py::error_already_set();
    }
    contiguous_ = PyBuffer_IsContiguous(&view_, 'C') != 0;
    for (int d = 0; d < view_.ndim; ++d) {
      if (view_.shape[d] == 0) contiguous_ = true;
    }
  }
  ~strided_view() { PyBuffer_Release(&view_); }
  strided_view(const strided_view&) = delete;
  strided_view& operator=(const strided_view&) = delete;

  std::size_t size() const { return static_cast<std::size_t>(view_.len); }
  bool contiguous() const { return contiguous_; }
  // The first byte, for a contiguous view.
  unsigned char* data() const { return static_cast<unsigned char*>(view_.buf); }

  // The lowest and one past the highest address the view's bytes lie in.
  std::pair<std::uintptr_t, std::uintptr_t> extent() const {
    auto low = reinterpret_cast<std::uintptr_t>(view_.buf);
    auto high = low;
    if (size() == 0) return {low, high};
    for (int d = 0; d < view_.ndim; ++d) {
      const auto span = static_cast<std::uintptr_t>(view_.shape[d] - 1);
      if (view_.strides[d] < 0) {
        low -= span * static_cast<std::uintptr_t>(-view_.strides[d]);
      } else {
        high += span * static_cast<std::uintptr_t>(view_.strides[d]);
      }
    }
    return {low, high + static_cast<std::uintptr_t>(view_.itemsize)};
  }

  // The distance between consecutive values of width bytes when each is contiguous and they
  // lie at even steps (a column of a record array, every other value), else nothing.
  std::optional<py::ssize_t> value_stride(std::size_t width) const {
    if (contiguous_) return static_cast<py::ssize_t>(width);
    py::ssize_t inner = view_.itemsize;
    int d = view_.ndim - 1;
    while (d >= 0 && (view_.shape[d] == 1 || view_.strides[d] == inner)) {
      inner *= view_.shape[d];
      --d;
    }
    if (static_cast<std::size_t>(inner) != width) return std::nullopt;
    for (int outer = d - 1; outer >= 0; --outer) {
      if (view_.shape[outer] != 1) return std::nullopt;
    }
    return d < 0 ? static_cast<py::ssize_t>(width) : view_.strides[d];
  }

  bool same_values(const strided_view& other, std::size_t width) const {
    const auto stride = value_stride(width);
    return view_.buf == other.view_.buf && stride && stride == other.value_stride(width);
  }

  // Copies count bytes from byte first on (in C order) to out, or from in to them.
  void gather(std::size_t first, std::size_t count, unsigned char* out) const {
    walk(first, count, [&](unsigned char* at, std::size_t n) {
      std::memcpy(out, at, n);
      out += n;
    });
  }
  void scatter(std::size_t first, std::size_t count, const unsigned char* in) const {
    walk(first, count, [&](unsigned char* at, std::size_t n) {
      std::memcpy(at, in, n);
      in += n;
    });
  }

 private:
  // Calls visit(address, length) over the runs of contiguous memory that hold the count bytes
  // from byte first on: whole rows when the last dimension is contiguous, else single items.
  template <typename Visit>
  void walk(std::size_t first, std::size_t count, Visit visit) const {
    if (contiguous_) {
      if (count > 0) visit(data() + first, count);
      return;
    }
    const auto item_size = static_cast<std::size_t>(view_.itemsize);
    const int last = view_.ndim - 1;
    const auto row = static_cast<std::size_t>(view_.shape[last]);
    const bool rows = view_.strides[last] == view_.itemsize;
    while (count > 0) {
      std::size_t item = first / item_size;
      const std::size_t offset = first % item_size;
      const std::size_t in_row = item % row;
      unsigned char* at = static_cast<unsigned char*>(view_.buf) + offset;
      for (int d = last; d >= 0; --d) {
        const auto extent_d = static_cast<std::size_t>(view_.shape[d]);
        at += static_cast<py::ssize_t>(item % extent_d) * view_.strides[d];
        item /= extent_d;
      }
      const std::size_t run =
          std::min(count, rows ? (row - in_row) * item_size - offset : item_size - offset);
      visit(at, run);
      first += run;
      count -= run;
    }
  }

  Py_buffer view_{};
  bool contiguous_ = false;
};

// The IEEE side of a conversion: a new array of count values, or the caller's out, which is a
// numpy array of exactly that dtype and count or any writable buffer of the same bytes.
template <typename Float>
py::object ieee_destination(py::object out, std::size_t count) {
  if (out.is_none()) return py::array_t<Float>(static_cast<py::ssize_t>(count));
  if (py::isinstance<py::array>(out)) {
    const auto array = py::reinterpret_borrow<py::array>(out);
    if (!array.dtype().is(py::dtype::of<Float>())) {
      throw py::type_error("mbf: out has dtype " + py::str(array.dtype()).cast<std::string>() +
                           ", not " + (sizeof(Float) == 4 ? "float32" : "float64"));
    }
  }
  return out;
}

std::size_t whole_values(const strided_view& bytes, std::size_t width, const char* what) {
  if (bytes.size() % width != 0) {
    fail("mbf: " + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte does" : " bytes do") +
         " not make a whole number of " + std::to_string(width) + "-byte " + what);
  }
  return bytes.size() / width;
}

void check_out_size(const strided_view& out, std::size_t bytes) {
  if (out.size() != bytes) {
    fail("mbf: out holds " + std::to_string(out.size()) + " bytes, the conversion needs " +
         std::to_string(bytes));
  }
}

// Whether src and dest are the same values in memory (a conversion in place); refuses two that
// share memory otherwise, where writing one value would change another not yet read.
bool in_place(const strided_view& src, const strided_view& dest, std::size_t width) {
  if (src.same_values(dest, width)) return true;
  const auto [a0, a1] = src.extent();
  const auto [b0, b1] = dest.extent();
  if (a0 < b1 && b0 < a1 && src.size() > 0) {
    fail("mbf: out overlaps the data without being the same memory");
  }
  return false;
}

// Values converted through buffers of this many bytes when a side is strided or the
// conversion is in place: small enough to stay in the cache.
constexpr std::size_t block_bytes = 1 << 15;

// Runs convert(src, dest, n, first index) over the values, on the memory itself where it is
// contiguous and the values apart, else block by block through contiguous copies. With
// copy_source, the source is copied whatever its layout, so that it stays readable after the
// destination is written.
template <typename Convert>
void convert_blocks(const strided_view& src, const strided_view& dest, std::size_t width,
                    bool copy_source, Convert convert) {
  const std::size_t count = src.size() / width;
  if (src.contiguous() && dest.contiguous() && !copy_source) {
    convert(src.data(), dest.data(), count, std::size_t{0});
    return;
  }
  std::vector<unsigned char> in(src.contiguous() && !copy_source ? 0 : block_bytes);
  std::vector<unsigned char> out(dest.contiguous() ? 0 : block_bytes);
  const std::size_t block = block_bytes / width;
  for (std::size_t first = 0; first < count; first += block) {
    const std::size_t n = std::min(block, count - first);
    const std::size_t at = first * width, bytes = n * width;
    const unsigned char* from = src.data() + at;
    if (!in.empty()) {
      src.gather(at, bytes, in.data());
      from = in.data();
    }
    unsigned char* to = out.empty() ? dest.data() + at : out.data();
    convert(from, to, n, first);
    if (!out.empty()) dest.scatter(at, bytes, to);
  }
}

// MBF to IEEE: returns (array, count, first) of the values that lost bits.
template <typename Float>
py::tuple mbf_to_ieee(py::object data, py::object out) {
  constexpr std::size_t width = sizeof(Float);
  const strided_view src(data, false);
  const std::size_t count = whole_values(src, width, width == 4 ? "MBF singles" : "MBF doubles");
  py::object result = ieee_destination<Float>(out, count);
  const strided_view dest(result, true);
  check_out_size(dest, count * width);
  // The kernels convert in place on contiguous memory themselves.
  const bool same = in_place(src, dest, width);
  msbin_array_result lossy{0, count};
  {
    py::gil_scoped_release unlocked;
    convert_blocks(
        src, dest, width, same && !src.contiguous(),
        [&](const unsigned char* from, unsigned char* to, std::size_t n, std::size_t first) {
          msbin_array_result r;
          if constexpr (width == 4) {
            r = msbin_mbf4_to_ieee4(from, reinterpret_cast<float*>(to), n);
          } else {
            r = msbin_mbf8_to_ieee8(from, reinterpret_cast<double*>(to), n);
          }
          if (r.count > 0 && lossy.count == 0) lossy.first = first + r.first;
          lossy.count += r.count;
        });
  }
  return py::make_tuple(result, lossy.count, lossy.first);
}

// Asks the system to back the bytes with huge pages where it can, as numpy does for its own
// large arrays: a new bytes object of many mebibytes otherwise takes a page fault for every
// 4 KiB it is first written to, which costs several times the conversion itself.
void prefer_huge_pages(void* bytes, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr std::size_t huge_from = std::size_t{4} << 20;
  if (size < huge_from) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<std::uintptr_t>(bytes) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(bytes) + size) / page * page;
  // Only a hint: where it fails, the pages are the ordinary ones.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)bytes;
  (void)size;
#endif
}

// IEEE to MBF: src is an array of Float of any strides (the package makes it one). Returns
// (bytes or out, count of impossible values, first index, text of the first). Every value is
// converted, the impossible ones to zeros, and the first of them is named as it was before
// the conversion, in place too.
template <typename Float>
py::tuple ieee_to_mbf(py::array_t<Float, 0> src_array, py::object out) {
  constexpr std::size_t width = sizeof(Float);
  const strided_view src(src_array, false);
  const std::size_t count = src.size() / width;
  py::object result = out;
  if (out.is_none()) {
    result = py::reinterpret_steal<py::object>(
        PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(count * width)));
    if (!result) throw py::error_already_set();
    prefer_huge_pages(PyBytes_AS_STRING(result.ptr()), count * width);
  }
  // A bytes object is read-only to the buffer protocol, but a new one is not shared yet, so
  // it is filled through a memoryview of its memory.
  const py::object target = out.is_none()
                                ? py::reinterpret_steal<py::object>(PyMemoryView_FromMemory(
                                      PyBytes_AS_STRING(result.ptr()),
                                      static_cast<py::ssize_t>(count * width), PyBUF_WRITE))
                                : out;
  if (!target) throw py::error_already_set();
  const strided_view dest(target, true);
  check_out_size(dest, count * width);
  // In place, the values are copied before they are overwritten: the checks read them after.
  const bool same = in_place(src, dest, width);
  msbin_array_result impossible{0, count};
  std::string first_text;
  {
    py::gil_scoped_release unlocked;
    convert_blocks(
        src, dest, width, same,
        [&](const unsigned char* from, unsigned char* to, std::size_t n, std::size_t first) {
          const auto* values = reinterpret_cast<const Float*>(from);
          const msbin_array_result r = ieee_to_mbf_values(values, to, n);
          if (r.count == 0) return;
          if (impossible.count == 0) {
            impossible.first = first + r.first;
            first_text = ieee_text(values[r.first]);
          }
          impossible.count += r.count;
        });
  }
  return py::make_tuple(result, impossible.count, impossible.first, first_text);
}

}  // namespace

void bind_arrays(py::module_& m) {
  m.def("mbf4_to_ieee4", &mbf_to_ieee<float>);
  m.def("mbf8_to_ieee8", &mbf_to_ieee<double>);
  m.def("ieee4_to_mbf4", &ieee_to_mbf<float>);
  m.def("ieee8_to_mbf8", &ieee_to_mbf<double>);

  // array bindings to. Each returns (IEEE or MBF bytes, per-value result codes).
  m.def("reference_mbf_to_ieee", [](py::bytes data, int width) {
    const std::string bytes = data;
    std::string out(bytes.size(), '\0');
    std::string codes(bytes.size() / static_cast<std::size_t>(width), '\0');
    for (std::size_t i = 0; i < codes.size(); ++i) {
      if (width == 4) {
        float src, dest;
        std::memcpy(&src, &bytes[4 * i], 4);
        codes[i] = static_cast<char>(_fmsbintoieee(&src, &dest));
        std::memcpy(&out[4 * i], &dest, 4);
      } else {
        double src, dest;
        std::memcpy(&src, &bytes[8 * i], 8);
        codes[i] = static_cast<char>(_dmsbintoieee(&src, &dest));
        std::memcpy(&out[8 * i], &dest, 8);
      }
    }
    return py::make_tuple(py::bytes(out), py::bytes(codes));
  });
  m.def("reference_ieee_to_mbf", [](py::bytes data, int width) {
    const std::string bytes = data;
    std::string out(bytes.size(), '\0');
    std::string codes(bytes.size() / static_cast<std::size_t>(width), '\0');
    for (std::size_t i = 0; i < codes.size(); ++i) {
      if (width == 4) {
        float src, dest = 0;
        std::memcpy(&src, &bytes[4 * i], 4);
        codes[i] = static_cast<char>(_fieeetomsbin(&src, &dest));
        std::memcpy(&out[4 * i], &dest, 4);
      } else {
        double src, dest = 0;
        std::memcpy(&src, &bytes[8 * i], 8);
        codes[i] = static_cast<char>(_dieeetomsbin(&src, &dest));
        std::memcpy(&out[8 * i], &dest, 8);
      }
    }
    return py::make_tuple(py::bytes(out), py::bytes(codes));
  });
}

}  // namespace msbin::python
