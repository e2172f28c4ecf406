// The host's arrays, allocator and standard errors, as the module uses them.
#pragma once

#include <vx/array_api.h>

namespace lotpick {

using namespace matrix::detail::noninlined::vx_array_api;  // the host's array operations

// Header reads, made directly on the array without a host call.

// Set when the array holds double-precision numbers.
inline bool hasDoubleFlag(const vxArray* a) { return (a->flags & vxDoubleFlag) != 0; }

// Set for a double array with imaginary data.
inline bool hasImaginaryPart(const vxArray* a) {
  return hasDoubleFlag(a) && a->imagData != nullptr;
}

// The real data. For a real double array it addresses vxGetNumberOfElements(a) doubles.
inline void* realData(const vxArray* a) { return a->realData; }

}  // namespace lotpick
