/* Conversion between Microsoft Binary Format (MBF) and IEEE 754 floating point.
 *
 * MBF is the number format of the 4-byte singles and 8-byte doubles that BASIC programs wrote
 * into their data files (MKS$, MKD$). All four layouts are stored least significant byte first.
 * An MBF value is held in a variable of the IEEE type of the same size (a float for an MBF
 * single, a double for an MBF double); only its bytes count.
 *
 * Every function reads only the source, writes only the destination, allocates nothing and
 * keeps no state, so it may be called from any number of threads at once. The source and the
 * destination may be the same object: a value can be converted in place.
 */
#ifndef MSBIN_MSBIN_H
#define MSBIN_MSBIN_H

#include "msbin/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Converts the MBF single at src4 to the IEEE single at dest4. Always returns 0.
 * Every MBF value with exponent byte 0 becomes +0.0, whatever its other bits. Exponent bytes
 * 3 to 255 convert exactly. Exponent bytes 1 and 2 (magnitudes below 2^-126) become IEEE
 * subnormals, truncated toward zero: their lowest two or one fraction bits are dropped. */
MSBIN_EXPORT int _fmsbintoieee(const float *src4, float *dest4);

/* Converts the IEEE single at src4 to the MBF single at dest4.
 * Returns 0 when dest4 holds the result, which is then exact. Both zeros and every
 * subnormal of magnitude 2^-128 or more have an MBF form; +0.0 and -0.0 both become the MBF
 * zero, four zero bytes.
 * Returns 1 when the value has no MBF form: magnitudes of 2^127 and above, the infinities,
 * the NaNs, and the subnormals below 2^-128. dest4 is then left exactly as it was. */
MSBIN_EXPORT int _fieeetomsbin(const float *src4, float *dest4);

/* Converts the MBF double at src8 to the IEEE double at dest8.
 * An MBF double carries 55 fraction bits, an IEEE double 52: the lowest three are dropped,
 * truncating toward zero. Returns 0 when they were all zero (the conversion is exact) and 1
 * when any was set; dest8 holds the truncated result in both cases. Every MBF value with
 * exponent byte 0 becomes +0.0, with result 0. */
MSBIN_EXPORT int _dmsbintoieee(const double *src8, double *dest8);

/* Converts the IEEE double at src8 to the MBF double at dest8.
 * Returns 0 when dest8 holds the result, which is then exact: +0.0 and every value of
 * magnitude 2^-128 up to, not including, 2^127.
 * Returns 1 when the value has no MBF form: -0.0, magnitudes below 2^-128 (the subnormals
 * among them), magnitudes of 2^127 and above, the infinities and the NaNs. dest8 then holds
 * an MBF zero that keeps the source's sign: eight zero bytes but for bit 7 of byte 6. */
MSBIN_EXPORT int _dieeetomsbin(const double *src8, double *dest8);

#ifdef __cplusplus
}
#endif

#endif /* MSBIN_MSBIN_H */
