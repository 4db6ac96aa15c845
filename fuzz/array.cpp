// The array kernels against the scalar functions, on any bytes: the options byte picks the
// direction (bits 0-1), conversion in place (bit 2) and the byte offset of both arrays from an
// aligned start (bits 3-5); the rest are the values. Every element, the count of flagged
// elements and the index of the first must be what the scalar functions give, one at a time.
// The buffers hold exactly the values, so that AddressSanitizer sees any access outside them.
#include <cstring>
#include <memory>

#include "fuzz.hpp"
#include "msbin/test/array_reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using msbin::test::hex_bytes;
  if (size < 1) return 0;
  const unsigned options = data[0];
  const msbin::test::direction& way = msbin::test::directions[options & 3];
  const bool in_place = (options & 4) != 0;
  const std::size_t offset = (options >> 3) & 7;
  const std::size_t count = (size - 1) / way.width;
  const std::size_t bytes = count * way.width;

  // Aligned allocations of offset + bytes, the arrays starting offset bytes in.
  const auto source = std::make_unique<unsigned char[]>(offset + bytes);
  const auto target = std::make_unique<unsigned char[]>(offset + bytes);
  unsigned char* src = source.get() + offset;
  unsigned char* dest = in_place ? src : target.get() + offset;
  std::memcpy(src, data + 1, bytes);

  std::size_t flagged = 0;
  std::size_t first = count;
  std::vector<std::uint64_t> expected(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, data + 1 + i * way.width, way.width);
    const msbin::test::element e = way.reference(bits);
    expected[i] = e.bits;
    if (e.flagged && flagged++ == 0) first = i;
  }

  const msbin_array_result result = way.convert(src, dest, count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t got = 0;
    std::memcpy(&got, dest + i * way.width, way.width);
    FUZZ_CHECK(got == expected[i], std::string(way.name) + " element " + std::to_string(i) + ": " +
                                       hex_bytes(got, way.width) + " instead of " +
                                       hex_bytes(expected[i], way.width));
  }
  FUZZ_CHECK(result.count == flagged, std::string(way.name) + " count");
  FUZZ_CHECK(result.first == first, std::string(way.name) + " first");
  return 0;
}
