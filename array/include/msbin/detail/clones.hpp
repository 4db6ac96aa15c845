// The copies of the array kernels built for each instruction set, for the tests that prove
// every copy and for the benchmarks that name the one that ran. Not part of the installed
// interface: programs call the functions of msbin/array.h, which run the best copy the
// processor can.
#ifndef MSBIN_DETAIL_CLONES_HPP
#define MSBIN_DETAIL_CLONES_HPP

#include <cstddef>

#include "msbin/array.h"
#include "msbin/export.h"

// Where the toolchain resolves functions at load time (GCC on x86-64 ELF), the kernels are
// built once per instruction set below and the loader binds each function of msbin/array.h to
// the best copy the processor runs. GCC only: clang 14 exports a function that has such clones
// as NAME.ifunc and not as NAME, so callers in other files would not link; clang builds, like
// other targets, have the baseline copy alone. MSBIN_ARRAY_NO_DISPATCH forces that too.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(MSBIN_ARRAY_NO_DISPATCH)
#define MSBIN_ARRAY_DISPATCH 1
// The function attributes that build a copy for x86-64-v3 (AVX2, BMI2, FMA) and x86-64-v4
// (AVX-512 F, BW, CD, DQ, VL, at the full 512-bit width).
#define MSBIN_TARGET_X86_64_V3 __attribute__((target("arch=x86-64-v3")))
#define MSBIN_TARGET_X86_64_V4 __attribute__((target("arch=x86-64-v4,prefer-vector-width=512")))
#else
#define MSBIN_ARRAY_DISPATCH 0
#endif

// The functions below are exported from a shared build as the C ABI is, since the tests and
// the benchmarks call them; their header stays out of the install all the same.
namespace msbin::detail {

// From the build's own baseline up; a later one runs only where the earlier ones do.
enum class instruction_set { baseline, x86_64_v3, x86_64_v4 };

inline constexpr instruction_set instruction_sets[] = {
    instruction_set::baseline, instruction_set::x86_64_v3, instruction_set::x86_64_v4};

// "baseline", "x86-64-v3" or "x86-64-v4".
MSBIN_EXPORT const char* name_of(instruction_set set);

// One copy of the four directions, with the contracts of msbin/array.h.
struct array_kernels {
  msbin_array_result (*mbf4_to_ieee4)(const void* src, float* dest, std::size_t count);
  msbin_array_result (*ieee4_to_mbf4)(const float* src, void* dest, std::size_t count);
  msbin_array_result (*mbf8_to_ieee8)(const void* src, double* dest, std::size_t count);
  msbin_array_result (*ieee8_to_mbf8)(const double* src, void* dest, std::size_t count);
};

// The copy built for set, or nullptr when this build has none.
MSBIN_EXPORT const array_kernels* kernels_for(instruction_set set);

// Whether the processor runs code built for set.
MSBIN_EXPORT bool processor_runs(instruction_set set);

// The set whose copy the functions of msbin/array.h run: the last one that the build has and
// the processor runs.
MSBIN_EXPORT instruction_set dispatched_set();

}  // namespace msbin::detail

#endif  // MSBIN_DETAIL_CLONES_HPP
