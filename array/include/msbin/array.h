/* Conversion of whole arrays between Microsoft Binary Format (MBF) and IEEE 754.
 *
 * Each function converts count consecutive values, element by element exactly as the matching
 * function of msbin/msbin.h does, and gives the same bytes for every element. The MBF side is
 * plain bytes (4 or 8 per value, least significant first); neither side needs any alignment.
 *
 * The source and the destination are either the same buffer (conversion in place, which every
 * direction supports since the sizes match) or do not overlap at all; a partial overlap gives
 * unspecified results. count 0 is allowed, and then the pointers are not used.
 *
 * The functions read only the source, write only the count destination values, allocate
 * nothing, throw nothing and keep no state, so they may run on any number of threads at once.
 */
#ifndef MSBIN_ARRAY_H
#define MSBIN_ARRAY_H

#include <stddef.h>

#include "msbin/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The outcome of an array conversion that can flag elements.
 * count: how many elements were flagged (refused, or converted with loss of low-order bits).
 * first: the index of the first flagged element, or the element count when none was. */
typedef struct msbin_array_result {
  size_t count;
  size_t first;
} msbin_array_result;

/* Converts count MBF singles (4 bytes each) at src to IEEE singles at dest, as _fmsbintoieee
 * does per value. Flags the values that lose bits: exponent bytes 1 and 2 become IEEE
 * subnormals, which drop the lowest two or one fraction bits, and a value is flagged when any
 * of those was set. Every value is converted, flagged or not. */
MSBIN_EXPORT msbin_array_result msbin_mbf4_to_ieee4(const void *src, float *dest, size_t count);

/* Converts count IEEE singles at src to MBF singles (4 bytes each) at dest, as _fieeetomsbin
 * does per value. Flags the values that have no MBF form (magnitudes of 2^127 and above, the
 * infinities, the NaNs and the subnormals below 2^-128). In place of each of them it writes an
 * MBF zero that keeps the source's sign: bytes 00 00 00 00, or 00 00 80 00 for a negative
 * source. No accepted value converts to 00 00 80 00. */
MSBIN_EXPORT msbin_array_result msbin_ieee4_to_mbf4(const float *src, void *dest, size_t count);

/* Converts count MBF doubles (8 bytes each) at src to IEEE doubles at dest, as _dmsbintoieee
 * does per value: the three lowest of the 55 fraction bits are dropped. Flags the values for
 * which any of them was set; every value is converted, flagged or not. */
MSBIN_EXPORT msbin_array_result msbin_mbf8_to_ieee8(const void *src, double *dest, size_t count);

/* Converts count IEEE doubles at src to MBF doubles (8 bytes each) at dest, as _dieeetomsbin
 * does per value. Flags the values that have no MBF form (-0.0, magnitudes below 2^-128,
 * magnitudes of 2^127 and above, the infinities and the NaNs) and writes, as _dieeetomsbin does,
 * an MBF zero that keeps the source's sign in their place: eight zero bytes but for bit 7 of
 * byte 6. */
MSBIN_EXPORT msbin_array_result msbin_ieee8_to_mbf8(const double *src, void *dest, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* MSBIN_ARRAY_H */
