/* Uses the module from C, as C programs and foreign-function interfaces do: the header must
 * compile as C and the functions must link under their plain names. */
#include <stdio.h>
#include <string.h>

#include "msbin/msbin.h"

/* Sends known values through the four conversions and compares the bytes or the value, plus the
   result code. Mismatches add to one counter that becomes the exit status, so one failure does not
   hide the checks after it. */
static int failures = 0;

/* Compares raw bytes because an MBF pattern stored in a float or double has no useful numeric
   value there. */
static void expect(const char *what, const void *got, const unsigned char *expected, size_t size,
                   int result, int expected_result) {
  if (memcmp(got, expected, size) != 0 || result != expected_result) {
    fprintf(stderr, "%s: wrong bytes or result %d\n", what, result);
    ++failures;
  }
}

int main(void) {
  static const unsigned char mbf_single[4] = {0x03, 0xB2, 0x49, 0x82};
  static const unsigned char mbf_double[8] = {0x50, 0xF2, 0xEA, 0x1C, 0x03, 0xB2, 0x49, 0x82};
  static const unsigned char signed_zero[8] = {0, 0, 0, 0, 0, 0, 0x80, 0};
  float single;
  float single_out;
  double value;
  double value_out;
  int result;

  single = (float)3.15149;
  result = _fieeetomsbin(&single, &single_out);
  expect("_fieeetomsbin", &single_out, mbf_single, 4, result, 0);

  memcpy(&single, mbf_single, 4);
  result = _fmsbintoieee(&single, &single_out);
  /* The cast matters: 3.15149 has no exact float form, so comparing with the double constant would
     fail even for the right bits. */
  if (single_out != (float)3.15149 || result != 0) {
    fprintf(stderr, "_fmsbintoieee: wrong value or result %d\n", result);
    ++failures;
  }

  value = 3.15149;
  result = _dieeetomsbin(&value, &value_out);
  expect("_dieeetomsbin", &value_out, mbf_double, 8, result, 0);

  /* Result 1 still comes with a written destination: sign bit 0x80 in byte 6, exponent byte 0. */
  value = -0.0;
  result = _dieeetomsbin(&value, &value_out);
  expect("_dieeetomsbin of -0.0", &value_out, signed_zero, 8, result, 1);

  memcpy(&value, mbf_double, 8);
  result = _dmsbintoieee(&value, &value_out);
  if (value_out != 3.15149 || result != 0) {
    fprintf(stderr, "_dmsbintoieee: wrong value or result %d\n", result);
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
