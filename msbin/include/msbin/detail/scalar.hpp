// The four conversions as overloads on the IEEE type, so that code written once for both widths
// can call them. Not part of the installed interface.
#ifndef MSBIN_DETAIL_SCALAR_HPP
#define MSBIN_DETAIL_SCALAR_HPP

#include "msbin/msbin.h"

namespace msbin::detail {

inline int to_ieee(const float* mbf, float* ieee) { return _fmsbintoieee(mbf, ieee); }
inline int to_ieee(const double* mbf, double* ieee) { return _dmsbintoieee(mbf, ieee); }
inline int to_mbf(const float* ieee, float* mbf) { return _fieeetomsbin(ieee, mbf); }
inline int to_mbf(const double* ieee, double* mbf) { return _dieeetomsbin(ieee, mbf); }

}  // namespace msbin::detail

#endif
