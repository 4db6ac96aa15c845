// C++ interface to the array conversions of msbin/array.h, over std::span.
//
// The MBF side is a span of bytes (std::byte or unsigned char), four or eight per value; the
// IEEE side is a span of float or double. The two sides must describe the same number of
// values, or std::length_error is thrown before anything is converted. Results, in-place use
// and the value written for a refused element are as in msbin/array.h.
#ifndef MSBIN_ARRAY_HPP
#define MSBIN_ARRAY_HPP

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

#include "msbin/array.h"

namespace msbin {

// count: elements flagged (refused, or converted with loss of low-order bits); first: index
// of the first of them, or the element count when there is none.
using array_result = msbin_array_result;

namespace detail {

// Throws std::length_error unless mbf_bytes is exactly width bytes per IEEE value.
inline void check_sizes(const char* function, std::size_t mbf_bytes, std::size_t ieee_values,
                        std::size_t width) {
  if (mbf_bytes / width == ieee_values && mbf_bytes % width == 0) return;
  throw std::length_error(std::string("msbin::") + function + ": " + std::to_string(mbf_bytes) +
                          " MBF bytes do not hold " + std::to_string(ieee_values) + " values of " +
                          std::to_string(width) + " bytes");
}

}  // namespace detail

inline array_result mbf4_to_ieee4(std::span<const std::byte> src, std::span<float> dest) {
  detail::check_sizes("mbf4_to_ieee4", src.size(), dest.size(), 4);
  return msbin_mbf4_to_ieee4(src.data(), dest.data(), dest.size());
}

inline array_result mbf4_to_ieee4(std::span<const unsigned char> src, std::span<float> dest) {
  return mbf4_to_ieee4(std::as_bytes(src), dest);
}

inline array_result ieee4_to_mbf4(std::span<const float> src, std::span<std::byte> dest) {
  detail::check_sizes("ieee4_to_mbf4", dest.size(), src.size(), 4);
  return msbin_ieee4_to_mbf4(src.data(), dest.data(), src.size());
}

inline array_result ieee4_to_mbf4(std::span<const float> src, std::span<unsigned char> dest) {
  return ieee4_to_mbf4(src, std::as_writable_bytes(dest));
}

inline array_result mbf8_to_ieee8(std::span<const std::byte> src, std::span<double> dest) {
  detail::check_sizes("mbf8_to_ieee8", src.size(), dest.size(), 8);
  return msbin_mbf8_to_ieee8(src.data(), dest.data(), dest.size());
}

inline array_result mbf8_to_ieee8(std::span<const unsigned char> src, std::span<double> dest) {
  return mbf8_to_ieee8(std::as_bytes(src), dest);
}

inline array_result ieee8_to_mbf8(std::span<const double> src, std::span<std::byte> dest) {
  detail::check_sizes("ieee8_to_mbf8", dest.size(), src.size(), 8);
  return msbin_ieee8_to_mbf8(src.data(), dest.data(), src.size());
}

inline array_result ieee8_to_mbf8(std::span<const double> src, std::span<unsigned char> dest) {
  return ieee8_to_mbf8(src, std::as_writable_bytes(dest));
}

}  // namespace msbin

#endif  // MSBIN_ARRAY_HPP
