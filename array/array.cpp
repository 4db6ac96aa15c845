/*
 * Builds the baseline and x86-64-v3 copies of the four conversions and gathers each set's copies
 * in a table of function pointers. Two paths choose a copy: the public functions are bound to one
 * by resolvers at load time, while kernels_for, processor_runs and dispatched_set let library code
 * pick or name a set at run time. Both paths test the same processor features, so they agree only
 * while those tests stay in step. Without MSBIN_ARRAY_DISPATCH just the baseline exists and the
 * public functions call it directly.
 */
#include "msbin/array.h"

#include <cstddef>

#include "kernels.hpp"
#include "msbin/detail/clones.hpp"

// The baseline and x86-64-v3 copies of the kernels, the dispatch among all three, and the
// functions of msbin/array.h.

namespace {

using namespace msbin::detail::kernels;

// MSBIN_ARRAY_COPY pastes the set's name onto _pass, so the v3 copy needs this name even though it
// runs the baseline loop unchanged; inlined into a v3 function, that loop is vectorised for v3.
template <class Kernel>
struct x86_64_v3_pass : baseline_pass<Kernel> {};

MSBIN_ARRAY_COPY(baseline, )
#if MSBIN_ARRAY_DISPATCH
MSBIN_ARRAY_COPY(x86_64_v3, MSBIN_TARGET_X86_64_V3)
#endif

#define MSBIN_ARRAY_KERNELS(set)                                                                 \
  constexpr msbin::detail::array_kernels kernels_##set{mbf4_to_ieee4_##set, ieee4_to_mbf4_##set, \
                                                       mbf8_to_ieee8_##set, ieee8_to_mbf8_##set};
MSBIN_ARRAY_KERNELS(baseline)
#if MSBIN_ARRAY_DISPATCH
MSBIN_ARRAY_KERNELS(x86_64_v3)
MSBIN_ARRAY_KERNELS(x86_64_v4)
#endif

// Whether the processor runs code built for set; the resolvers below test the same.
bool runs(msbin::detail::instruction_set set) {
#if MSBIN_ARRAY_DISPATCH
  // GCC requires this before __builtin_cpu_supports in code that may run ahead of the
  // constructors; repeating it is harmless.
  __builtin_cpu_init();
  switch (set) {
    case msbin::detail::instruction_set::x86_64_v3:
      return __builtin_cpu_supports("x86-64-v3");
    case msbin::detail::instruction_set::x86_64_v4:
      return __builtin_cpu_supports("x86-64-v4");
    default:
      // Reached for the baseline, but also for a value that names no set, so a true result alone
      // does not prove that a copy exists.
      return true;
  }
#else
  return set == msbin::detail::instruction_set::baseline;
#endif
}

}  // namespace

namespace msbin::detail {

const char* name_of(instruction_set set) {
  switch (set) {
    case instruction_set::x86_64_v3:
      return "x86-64-v3";
    case instruction_set::x86_64_v4:
      return "x86-64-v4";
    default:
      return "baseline";
  }
}

// Returns null for a set this build has no copy of, so callers must check before they use the
// table.
const array_kernels* kernels_for(instruction_set set) {
  switch (set) {
    case instruction_set::baseline:
      return &kernels_baseline;
#if MSBIN_ARRAY_DISPATCH
    case instruction_set::x86_64_v3:
      return &kernels_x86_64_v3;
    case instruction_set::x86_64_v4:
      return &kernels_x86_64_v4;
#endif
    default:
      return nullptr;
  }
}

bool processor_runs(instruction_set set) { return runs(set); }

instruction_set dispatched_set() {
  instruction_set best = instruction_set::baseline;
  for (instruction_set set : instruction_sets) {
    // The last match wins, so the result equals the resolvers' choice only if instruction_sets
    // runs from the narrowest set to the widest.
    if (kernels_for(set) != nullptr && processor_runs(set)) best = set;
  }
  return best;
}

}  // namespace msbin::detail

#if MSBIN_ARRAY_DISPATCH
// The loader calls these resolvers while it relocates the program, before any sanitizer's
// runtime is set up and before the library's data is relocated, so they are built without
// instrumentation, call nothing through the PLT and return the copies' addresses directly
// rather than read them from the kernels_SET tables.
#define MSBIN_ARRAY_RESOLVER(name)                                                               \
  extern "C" {                                                                                   \
  __attribute__((no_sanitize("address",                                                          \
                             "undefined"))) static decltype(&name##_baseline) resolve_##name() { \
    __builtin_cpu_init();                                                                        \
    if (__builtin_cpu_supports("x86-64-v4")) return &name##_x86_64_v4;                           \
    if (__builtin_cpu_supports("x86-64-v3")) return &name##_x86_64_v3;                           \
    return &name##_baseline;                                                                     \
  }                                                                                              \
  }
// The ifunc attributes below find a resolver by its symbol string, so the macro's C linkage and
// the resolve_ prefix must match them exactly.
MSBIN_ARRAY_RESOLVER(mbf4_to_ieee4)
MSBIN_ARRAY_RESOLVER(ieee4_to_mbf4)
MSBIN_ARRAY_RESOLVER(mbf8_to_ieee8)
MSBIN_ARRAY_RESOLVER(ieee8_to_mbf8)

extern "C" msbin_array_result msbin_mbf4_to_ieee4(const void* src, float* dest, std::size_t count)
    __attribute__((ifunc("resolve_mbf4_to_ieee4")));
extern "C" msbin_array_result msbin_ieee4_to_mbf4(const float* src, void* dest, std::size_t count)
    __attribute__((ifunc("resolve_ieee4_to_mbf4")));
extern "C" msbin_array_result msbin_mbf8_to_ieee8(const void* src, double* dest, std::size_t count)
    __attribute__((ifunc("resolve_mbf8_to_ieee8")));
extern "C" msbin_array_result msbin_ieee8_to_mbf8(const double* src, void* dest, std::size_t count)
    __attribute__((ifunc("resolve_ieee8_to_mbf8")));
#else
// A result with no flagged value has first equal to count: five clean values give {0, 5}.
extern "C" msbin_array_result msbin_mbf4_to_ieee4(const void* src, float* dest, std::size_t count) {
  return mbf4_to_ieee4_baseline(src, dest, count);
}

extern "C" msbin_array_result msbin_ieee4_to_mbf4(const float* src, void* dest, std::size_t count) {
  return ieee4_to_mbf4_baseline(src, dest, count);
}

extern "C" msbin_array_result msbin_mbf8_to_ieee8(const void* src, double* dest,
                                                  std::size_t count) {
  return mbf8_to_ieee8_baseline(src, dest, count);
}

// For example, 1.0 has field 1023 and gets exponent byte 1023 - 894 = 129.
extern "C" msbin_array_result msbin_ieee8_to_mbf8(const double* src, void* dest,
                                                  std::size_t count) {
  return ieee8_to_mbf8_baseline(src, dest, count);
}
#endif
