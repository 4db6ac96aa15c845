// What the array conversions must give for one element, taken from the scalar functions of
// msbin.h, and helpers to hold arrays of values at any byte offset.
#ifndef MSBIN_TEST_ARRAY_REFERENCE_HPP
#define MSBIN_TEST_ARRAY_REFERENCE_HPP

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "msbin/array.h"
#include "msbin/msbin.h"
#include "msbin/test/hex.hpp"

namespace msbin::test {

static_assert(std::endian::native == std::endian::little);

struct element {
  std::uint64_t bits;  // the destination value, as a little-endian integer
  bool flagged;        // refused, or converted with loss of low-order bits
  bool operator==(const element&) const = default;
};

// Calls one of the scalar functions on the value whose bits are src, its destination holding
// dest_start's bits before the call: the destination's bits after it, and whether it returned 1.
template <typename Bits, typename Ieee>
element call_scalar(int (*convert)(const Ieee*, Ieee*), Bits src, Bits dest_start = 0) {
  const Ieee in = std::bit_cast<Ieee>(src);
  Ieee out = std::bit_cast<Ieee>(dest_start);
  const bool flagged = convert(&in, &out) != 0;
  return {std::bit_cast<Bits>(out), flagged};
}

// A nonzero MBF single loses bits exactly when its IEEE result does not convert back to it.
inline element reference_mbf4_to_ieee4(std::uint32_t mbf) {
  const element ieee = call_scalar(_fmsbintoieee, mbf);
  const element back = call_scalar(_fieeetomsbin, static_cast<std::uint32_t>(ieee.bits));
  return {ieee.bits, (mbf >> 24) != 0 && (back.flagged || back.bits != mbf)};
}

// _fieeetomsbin leaves the destination alone when it refuses a value; the arrays write an MBF
// zero that keeps the sign there, so the destination starts out as exactly that.
inline element reference_ieee4_to_mbf4(std::uint32_t ieee) {
  return call_scalar(_fieeetomsbin, ieee, (ieee >> 8) & 0x00800000u);
}

inline element reference_mbf8_to_ieee8(std::uint64_t mbf) {
  return call_scalar(_dmsbintoieee, mbf);
}

inline element reference_ieee8_to_mbf8(std::uint64_t ieee) {
  return call_scalar(_dieeetomsbin, ieee);
}

// One direction of the array API with its reference, all on byte pointers.
struct direction {
  const char* name;
  std::size_t width;  // bytes per value on either side
  msbin_array_result (*convert)(const void* src, void* dest, std::size_t count);
  element (*reference)(std::uint64_t bits);
};

inline const direction directions[] = {
    {"mbf4_to_ieee4", 4,
     [](const void* src, void* dest, std::size_t count) {
       return msbin_mbf4_to_ieee4(src, static_cast<float*>(dest), count);
     },
     [](std::uint64_t bits) { return reference_mbf4_to_ieee4(static_cast<std::uint32_t>(bits)); }},
    {"ieee4_to_mbf4", 4,
     [](const void* src, void* dest, std::size_t count) {
       return msbin_ieee4_to_mbf4(static_cast<const float*>(src), dest, count);
     },
     [](std::uint64_t bits) { return reference_ieee4_to_mbf4(static_cast<std::uint32_t>(bits)); }},
    {"mbf8_to_ieee8", 8,
     [](const void* src, void* dest, std::size_t count) {
       return msbin_mbf8_to_ieee8(src, static_cast<double*>(dest), count);
     },
     reference_mbf8_to_ieee8},
    {"ieee8_to_mbf8", 8,
     [](const void* src, void* dest, std::size_t count) {
       return msbin_ieee8_to_mbf8(static_cast<const double*>(src), dest, count);
     },
     reference_ieee8_to_mbf8},
};

// Values of width bytes stored from byte offset into a larger buffer, so that they start at
// any alignment, with guard bytes on both sides.
template <std::size_t width>
class unaligned_values {
 public:
  unaligned_values(std::size_t count, std::size_t offset, unsigned char fill)
      : offset_(guard + offset), bytes_(guard + offset + width * count + guard, fill) {}

  unsigned char* data() { return bytes_.data() + offset_; }
  std::uint64_t get(std::size_t i) const {
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes_.data() + offset_ + i * width, width);
    return bits;
  }
  void set(std::size_t i, std::uint64_t bits) {
    std::memcpy(bytes_.data() + offset_ + i * width, &bits, width);
  }
  // True when every byte outside the values still holds fill.
  bool guards_hold(std::size_t count, unsigned char fill) const {
    const auto holds = [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        if (bytes_[i] != fill) return false;
      }
      return true;
    };
    return holds(0, offset_) && holds(offset_ + width * count, bytes_.size());
  }

 private:
  static constexpr std::size_t guard = 16;
  std::size_t offset_;
  std::vector<unsigned char> bytes_;
};

template <std::size_t width>
std::string check_width(const direction& d, std::span<const std::uint64_t> values,
                        std::size_t src_offset, std::size_t dest_offset) {
  constexpr unsigned char fill = 0xA5;
  const std::size_t n = values.size();
  unaligned_values<width> src(n, src_offset, fill);
  unaligned_values<width> dest(n, dest_offset, fill);
  unaligned_values<width> in_place(n, src_offset, fill);
  for (std::size_t i = 0; i < n; ++i) {
    src.set(i, values[i]);
    in_place.set(i, values[i]);
  }
  const msbin_array_result result = d.convert(src.data(), dest.data(), n);
  const msbin_array_result in_place_result = d.convert(in_place.data(), in_place.data(), n);

  const std::string where = std::string(d.name) + " of " + std::to_string(n) +
                            " values, source offset " + std::to_string(src_offset) +
                            ", destination offset " + std::to_string(dest_offset) + ": ";
  msbin_array_result expected{0, n};
  for (std::size_t i = 0; i < n; ++i) {
    const element want = d.reference(values[i]);
    if (want.flagged && expected.count++ == 0) expected.first = i;
    if (dest.get(i) != want.bits || in_place.get(i) != want.bits) {
      return where + "element " + std::to_string(i) + " " + hex_bytes(values[i], width) + " gave " +
             hex_bytes(dest.get(i), width) + " (in place " + hex_bytes(in_place.get(i), width) +
             "), expected " + hex_bytes(want.bits, width);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (src.get(i) != values[i]) return where + "source element " + std::to_string(i) + " changed";
  }
  if (!dest.guards_hold(n, fill) || !in_place.guards_hold(n, fill)) {
    return where + "bytes outside the destination were written";
  }
  for (const auto& [name, got] : {std::pair{"", result}, std::pair{"in place ", in_place_result}}) {
    if (got.count != expected.count || got.first != expected.first) {
      return where + name + "result {" + std::to_string(got.count) + ", " +
             std::to_string(got.first) + "}, expected {" + std::to_string(expected.count) + ", " +
             std::to_string(expected.first) + "}";
    }
  }
  return {};
}

// Converts values with d, out of place from src_offset to dest_offset and in place at
// src_offset, and checks every element, the result and the bytes around the destination.
// Returns an empty string when all is right, else a description of the first fault.
inline std::string check(const direction& d, std::span<const std::uint64_t> values,
                         std::size_t src_offset = 0, std::size_t dest_offset = 0) {
  return d.width == 4 ? check_width<4>(d, values, src_offset, dest_offset)
                      : check_width<8>(d, values, src_offset, dest_offset);
}

}  // namespace msbin::test

#endif  // MSBIN_TEST_ARRAY_REFERENCE_HPP
