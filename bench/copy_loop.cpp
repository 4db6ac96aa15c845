#include "copy_loop.h"

#include <cstdint>
#include <cstring>

// Built with the flags of the array kernels and with the same loop shape, so that it shows
// what those kernels could reach if their conversion cost nothing.
void copy_words(const void* src, void* dest, std::size_t count) {
  const auto* from = static_cast<const unsigned char*>(src);
  auto* to = static_cast<unsigned char*>(dest);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t word;
    std::memcpy(&word, from + i * sizeof word, sizeof word);
    std::memcpy(to + i * sizeof word, &word, sizeof word);
  }
}
