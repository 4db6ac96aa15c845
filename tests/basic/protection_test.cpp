// Protected programs: the form of a file by its first byte, and the encryption both ways.
#include <gtest/gtest.h>

#include "msbin/basic/listing.hpp"
#include "program.hpp"

namespace {

using msbin::basic::form_of;
using msbin::basic::program_form;
using msbin::testing::bytes;
using msbin::testing::read_fixture;

TEST(protection, form_by_first_byte) {
  EXPECT_EQ(form_of(bytes{}), program_form::text);
  EXPECT_EQ(form_of(bytes{0xFF}), program_form::tokenised);
  EXPECT_EQ(form_of(bytes{0xFE, 0x00}), program_form::protected_tokenised);
  EXPECT_EQ(form_of(bytes{'1', '0', ' '}), program_form::text);
  EXPECT_EQ(form_of(bytes{0xFD}), program_form::text);
}

TEST(protection, fixtures_decrypt_to_their_tokenised_twins_and_back) {
  for (const std::string name : msbin::testing::fixtures) {
    SCOPED_TRACE(name);
    const bytes plain = read_fixture(name + ".BAS");
    const bytes hidden = read_fixture(name + ".PRO.BAS");
    ASSERT_EQ(form_of(hidden), program_form::protected_tokenised);
    EXPECT_EQ(msbin::basic::unprotect(hidden), plain);
    EXPECT_EQ(msbin::basic::protect(plain), hidden);
  }
}

TEST(protection, the_keys_run_across_lines_and_a_final_1a_stays_plain) {
  // 300 bytes reach past two periods of 143, where both counters start again together.
  bytes plain{0xFF};
  for (int i = 0; i < 300; ++i) plain.push_back(static_cast<unsigned char>(i * 7));
  const bytes hidden = msbin::basic::protect(plain);
  EXPECT_EQ(msbin::basic::unprotect(hidden), plain);
  bytes saved = plain;
  saved.push_back(0x1A);
  const bytes hidden_saved = msbin::basic::protect(saved);
  EXPECT_EQ(hidden_saved.back(), 0x1A);
  EXPECT_EQ(bytes(hidden_saved.begin(), hidden_saved.end() - 1), hidden);
  EXPECT_EQ(msbin::basic::unprotect(hidden_saved), saved);
}

TEST(protection, first_bytes_of_a_small_program) {
  // 10 PRINT "HI" / 20 A=1.5:B#=1#/3, as SAVE "X",P writes it.
  const bytes plain{0xFF, 0x79, 0x12, 0x0A, 0x00, 0x91, 0x20, 0x22, 0x48};
  const bytes hidden{0xFE, 0xE6, 0xA9, 0xBF, 0x54, 0xE2, 0x12, 0xBD};
  const bytes saved = msbin::basic::protect(plain);
  EXPECT_EQ(bytes(saved.begin(), saved.end() - 1), hidden);
}

}  // namespace
