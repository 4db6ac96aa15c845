// Which MBF zeros lose bits as text: one value at a time, and a run of them at a stride.
#include "msbin/record_file.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace msbin::test
