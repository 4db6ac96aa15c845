#include "copy_loop.h"

#include <cstdint>
#include <cstring>

#include "msbin/detail/clones.hpp"

namespace {

// Built with the flags of the array kernels, for the same instruction sets and with the same
// loop shape, so that it shows what those kernels could reach if their conversion cost nothing.
#define MSBIN_COPY_LOOP(set, attribute)                                             \
  attribute void copy_words_##set(const void* src, void* dest, std::size_t count) { \
    const auto* from = static_cast<const unsigned char*>(src);                      \
    auto* to = static_cast<unsigned char*>(dest);                                   \
    for (std::size_t i = 0; i < count; ++i) {                                       \
      std::uint64_t word;                                                           \
      std::memcpy(&word, from + i * sizeof word, sizeof word);                      \
      std::memcpy(to + i * sizeof word, &word, sizeof word);                        \
    }                                                                               \
  }

MSBIN_COPY_LOOP(baseline, )
#if MSBIN_ARRAY_DISPATCH
MSBIN_COPY_LOOP(x86_64_v3, MSBIN_TARGET_X86_64_V3)
MSBIN_COPY_LOOP(x86_64_v4, MSBIN_TARGET_X86_64_V4)
#endif

using copy_function = void (*)(const void*, void*, std::size_t);

// The copy for the instruction set that the array kernels run.
copy_function chosen_copy() {
#if MSBIN_ARRAY_DISPATCH
  switch (msbin::detail::dispatched_set()) {
    case msbin::detail::instruction_set::x86_64_v4:
      return copy_words_x86_64_v4;
    case msbin::detail::instruction_set::x86_64_v3:
      return copy_words_x86_64_v3;
    default:
      break;
  }
#endif
  return copy_words_baseline;
}

}  // namespace

void copy_words(const void* src, void* dest, std::size_t count) {
  static const copy_function copy = chosen_copy();
  copy(src, dest, count);
}
