#include "common.hpp"

#include "msbin/text.hpp"

namespace msbin::python {

std::string ieee_text(float value) {
  char text[msbin::f4_chars_max];
  return {text, msbin::format_f4(text, value)};
}

std::string ieee_text(double value) {
  char text[msbin::f8_chars_max];
  return {text, msbin::format_f8(text, value)};
}

namespace {

// Counted without a branch, which the compiler turns into vector code.
[[gnu::always_inline]] inline bool any_negative_zero4(const unsigned char* values,
                                                      std::size_t count) {
  std::uint32_t found = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, values + 4 * i, 4);
    found += bits == detail::ieee4_format::sign_bit;
  }
  return found != 0;
}

}  // namespace

// On x86-64 built by GCC, a copy for AVX2 as well, which runs where the processor has it: the
// look takes a fifth of the time of a conversion of singles to MBF with the baseline's vectors.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target("arch=x86-64-v3"))) static bool has_negative_zero4_x86_64_v3(
    const unsigned char* values, std::size_t count) {
  return any_negative_zero4(values, count);
}

bool has_negative_zero4(const unsigned char* values, std::size_t count) {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3");
  }();
  return avx2 ? has_negative_zero4_x86_64_v3(values, count) : any_negative_zero4(values, count);
}
#else
bool has_negative_zero4(const unsigned char* values, std::size_t count) {
  return any_negative_zero4(values, count);
}
#endif

std::uint64_t little_endian(const unsigned char* bytes, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

}  // namespace msbin::python
