// The directions of the array reference bound to the copy of the kernels built for one instruction
// set, so that every copy is proven, not only the one the loader picks.
#ifndef MSBIN_TESTS_ARRAY_CLONES_H
#define MSBIN_TESTS_ARRAY_CLONES_H

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>

#include "msbin/detail/clones.hpp"
#include "msbin/test/array_reference.hpp"

namespace msbin::detail {

// Names the set in GoogleTest's messages, "x86-64-v4" rather than its bytes.
inline void PrintTo(instruction_set set, std::ostream* out) { *out << name_of(set); }

}  // namespace msbin::detail

namespace msbin::test {

template <detail::instruction_set set>
const std::array<direction, 4>& directions_built_for() {
  static const std::array<direction, 4> built{{
      {directions[0].name, 4,
       [](const void* src, void* dest, std::size_t count) {
         return detail::kernels_for(set)->mbf4_to_ieee4(src, static_cast<float*>(dest), count);
       },
       directions[0].reference},
      {directions[1].name, 4,
       [](const void* src, void* dest, std::size_t count) {
         return detail::kernels_for(set)->ieee4_to_mbf4(static_cast<const float*>(src), dest,
                                                        count);
       },
       directions[1].reference},
      {directions[2].name, 8,
       [](const void* src, void* dest, std::size_t count) {
         return detail::kernels_for(set)->mbf8_to_ieee8(src, static_cast<double*>(dest), count);
       },
       directions[2].reference},
      {directions[3].name, 8,
       [](const void* src, void* dest, std::size_t count) {
         return detail::kernels_for(set)->ieee8_to_mbf8(static_cast<const double*>(src), dest,
                                                        count);
       },
       directions[3].reference},
  }};
  return built;
}

// The four directions as built for set; requires kernels_for(set) to be non-null.
inline const std::array<direction, 4>& directions_for(detail::instruction_set set) {
  switch (set) {
    case detail::instruction_set::x86_64_v3:
      return directions_built_for<detail::instruction_set::x86_64_v3>();
    case detail::instruction_set::x86_64_v4:
      return directions_built_for<detail::instruction_set::x86_64_v4>();
    default:
      return directions_built_for<detail::instruction_set::baseline>();
  }
}

// A suite parameterised by instruction set, whose cases skip a set that this build has no copy
// for or that the processor cannot run.
class each_instruction_set : public ::testing::TestWithParam<detail::instruction_set> {
 protected:
  void SetUp() override {
    if (detail::kernels_for(GetParam()) == nullptr) {
      GTEST_SKIP() << "this build has no " << detail::name_of(GetParam()) << " copy";
    }
    if (!detail::processor_runs(GetParam())) {
      GTEST_SKIP() << "the processor does not run " << detail::name_of(GetParam());
    }
  }
  const direction& find(const std::string& name) const {
    for (const auto& d : directions_for(GetParam())) {
      if (name == d.name) return d;
    }
    throw std::invalid_argument(name);
  }
};

// Names the cases after the sets: x86_64_v4 and so on.
inline std::string instruction_set_name(
    const ::testing::TestParamInfo<detail::instruction_set>& info) {
  std::string name = detail::name_of(info.param);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

}  // namespace msbin::test

#endif  // MSBIN_TESTS_ARRAY_CLONES_H
