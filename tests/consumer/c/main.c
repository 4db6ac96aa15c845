/* Converts a few values both ways through the installed headers and libraries. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "msbin/array.h"
#include "msbin/msbin.h"

int main(void) {
  /* 1.0, 3.15149 and -1.0 as MBF singles. */
  static const unsigned char mbf[12] = {0x00, 0x00, 0x00, 0x81, 0x03, 0xB2,
                                        0x49, 0x82, 0x00, 0x00, 0x80, 0x81};
  /* 1.0, then -infinity, which has no MBF form. */
  static const double ieee8[2] = {1.0, -HUGE_VAL};
  static const unsigned char mbf8[16] = {0, 0, 0, 0, 0, 0, 0, 0x81, 0, 0, 0, 0, 0, 0, 0x80, 0};
  float ieee[3];
  float single;
  unsigned char back[12];
  unsigned char back8[16];
  msbin_array_result result;

  msbin_mbf4_to_ieee4(mbf, ieee, 3);
  if (ieee[0] != 1.0f || ieee[2] != -1.0f) return 1;
  _fmsbintoieee((const float *)(const void *)(mbf + 4), &single);
  if (memcmp(&single, &ieee[1], 4) != 0) return 1;

  result = msbin_ieee4_to_mbf4(ieee, back, 3);
  if (result.count != 0 || result.first != 3 || memcmp(back, mbf, 12) != 0) return 1;

  result = msbin_ieee8_to_mbf8(ieee8, back8, 2);
  if (result.count != 1 || result.first != 1 || memcmp(back8, mbf8, 16) != 0) return 1;

  puts("msbin C consumer: ok");
  return 0;
}
