// Which MBF zeros lose bits as text: one value at a time, and a run of them at a stride.
#include "msbin/record_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace msbin::test {
namespace {

TEST(stray_zeros, only_zeros_with_other_bits_set) {
  struct row {
    const char* guards;
    field_type type;
    std::string bytes;
    bool stray;
  };
  const row cases[] = {
      {"the plain zero keeps nothing to lose", field_type::mbf4, std::string(4, '\0'), false},
      {"BASIC's -0 loads back as itself", field_type::mbf4, std::string("\0\0\x80\0", 4), false},
      {"a fraction bit under exponent 0", field_type::mbf4, std::string("\x01\0\0\0", 4), true},
      {"a sign and a fraction bit", field_type::mbf4, std::string("\0\0\x81\0", 4), true},
      {"any exponent is a number", field_type::mbf4, std::string("\x01\0\0\x01", 4), false},
      {"a double's low byte", field_type::mbf8, std::string("\x01\0\0\0\0\0\0\0", 8), true},
      {"a double's -0", field_type::mbf8, std::string("\0\0\0\0\0\0\x80\0", 8), false},
      {"not an MBF field", field_type::i4, std::string("\x01\0\0\0", 4), false},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.guards);
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(is_stray_zero(field{"v", c.type, c.bytes.size(), 0}, bytes), c.stray);
    // The same value as the second of three, two bytes between them, among plain zeros.
    const std::size_t stride = c.bytes.size() + 2;
    std::string run(3 * stride, '\0');
    run.replace(stride, c.bytes.size(), c.bytes);
    std::size_t first = 99;
    const std::size_t found = count_stray_zeros(
        c.type, reinterpret_cast<const unsigned char*>(run.data()), 3, stride, first);
    EXPECT_EQ(found, c.stray ? 1U : 0U);
    EXPECT_EQ(first, c.stray ? 1U : 99U);
  }
}

// The count over runs of values side by side (vector code) and at a stride, against the value
// by value test: lengths around the vectors' widths and past the blocks the count adds up in.
TEST(stray_zeros, counted_in_runs_as_value_by_value) {
  std::mt19937 random(11);
  for (const field_type type : {field_type::mbf4, field_type::mbf8}) {
    const std::size_t size = type == field_type::mbf4 ? 4 : 8;
    const field f{"v", type, size, 0};
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{33}, std::size_t{70001}}) {
      for (const std::size_t stride : {size, size + 3}) {
        SCOPED_TRACE(std::to_string(size) + "-byte values, " + std::to_string(count) +
                     " at a stride of " + std::to_string(stride));
        // Random bytes, the exponent byte mostly 0 in the short runs and now and then in the
        // long one, the rest of some values zero or only the sign.
        std::string run(count * stride, '\0');
        for (char& c : run) c = static_cast<char>(random());
        std::size_t expected = 0, expected_first = 99;
        for (std::size_t i = 0; i < count; ++i) {
          char* value = &run[i * stride];
          if (random() % (count > 1000 ? 500 : 2) == 0) value[size - 1] = 0;
          if (random() % 4 == 0) std::fill(value, value + size - 1, '\0');
          if (random() % 8 == 0) value[size - 2] = static_cast<char>(0x80);
          if (!is_stray_zero(f, reinterpret_cast<const unsigned char*>(value))) continue;
          if (expected++ == 0) expected_first = i;
        }
        std::size_t first = 99;
        EXPECT_EQ(count_stray_zeros(type, reinterpret_cast<const unsigned char*>(run.data()), count,
                                    stride, first),
                  expected);
        EXPECT_EQ(first, expected_first);
      }
    }
  }
}

}  // namespace
}  // namespace msbin::test
