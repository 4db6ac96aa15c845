// The array conversions of msbin/array.h over Python buffers, and the per-value functions of
// msbin.h that the tests hold them to.
#include <pybind11/numpy.h>

#include <cstring>
#include <memory>
#include <string>

#include "common.hpp"

namespace msbin::python {

namespace {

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

// Refuses two buffers that share memory without being the same: in-place conversion works,
// a partial overlap would give unspecified values.
void refuse_partial_overlap(const byte_view& a, const byte_view& b) {
  const auto a0 = reinterpret_cast<std::uintptr_t>(a.data());
  const auto b0 = reinterpret_cast<std::uintptr_t>(b.data());
  if (a0 != b0 && a0 < b0 + b.size() && b0 < a0 + a.size()) {
    fail("mbf: out overlaps the data without being the same memory");
  }
}

std::size_t whole_values(const byte_view& bytes, std::size_t width, const char* what) {
  if (bytes.size() % width != 0) {
    fail("mbf: " + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte does" : " bytes do") +
         " not make a whole number of " + std::to_string(width) + "-byte " + what);
  }
  return bytes.size() / width;
}

void check_out_size(const byte_view& out, std::size_t bytes) {
  if (out.size() != bytes) {
    fail("mbf: out holds " + std::to_string(out.size()) + " bytes, the conversion needs " +
         std::to_string(bytes));
  }
}

// MBF to IEEE: returns (array, count, first) with count -1 when the library counts nothing.
template <typename Float>
py::tuple mbf_to_ieee(py::object data, py::object out) {
  constexpr std::size_t width = sizeof(Float);
  const byte_view src(data, false);
  const std::size_t count = whole_values(src, width, width == 4 ? "MBF singles" : "MBF doubles");
  py::object result = ieee_destination<Float>(out, count);
  const byte_view dest(result, true);
  check_out_size(dest, count * width);
  refuse_partial_overlap(src, dest);
  msbin_array_result flags;
  {
    py::gil_scoped_release unlocked;
    if constexpr (width == 4) {
      flags = msbin_mbf4_to_ieee4(src.data(), reinterpret_cast<float*>(dest.data()), count);
    } else {
      flags = msbin_mbf8_to_ieee8(src.data(), reinterpret_cast<double*>(dest.data()), count);
    }
  }
  return py::make_tuple(result, flags.count, flags.first);
}

// IEEE to MBF: src is a C-contiguous array of Float (the package makes it one). Returns
// (bytes or out, count of impossible values, first index, text of the first).
template <typename Float>
py::tuple ieee_to_mbf(py::array_t<Float, py::array::c_style> src_array, py::object out) {
  constexpr std::size_t width = sizeof(Float);
  const byte_view src(src_array, false);
  const std::size_t count = src.size() / width;
  py::object result = out;
  if (out.is_none()) {
    result = py::reinterpret_steal<py::object>(
        PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(count * width)));
    if (!result) throw py::error_already_set();
  }
  // A new bytes object is not shared yet, so filling it in place is allowed.
  unsigned char* dest_data;
  std::unique_ptr<byte_view> dest;
  if (out.is_none()) {
    dest_data = reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(result.ptr()));
  } else {
    dest = std::make_unique<byte_view>(out, true);
    check_out_size(*dest, count * width);
    refuse_partial_overlap(src, *dest);
    dest_data = dest->data();
  }
  const auto* values = reinterpret_cast<const Float*>(src.data());
  msbin_array_result impossible;
  {
    py::gil_scoped_release unlocked;
    msbin_array_result flags;
    if constexpr (width == 4) {
      flags = msbin_ieee4_to_mbf4(values, dest_data, count);
    } else {
      flags = msbin_ieee8_to_mbf8(values, dest_data, count);
    }
    impossible = impossible_values(values, count, flags);
  }
  const std::string first =
      impossible.count > 0 ? ieee_text(values[impossible.first]) : std::string();
  return py::make_tuple(result, impossible.count, impossible.first, first);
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
