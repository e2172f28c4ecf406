// The host's array interface, as a plug-in module sees it.
//
// Every host array starts with the header below. A module may read these three fields directly;
// everything else about an array (its class, dimensions, element size, properties) is the host's
// and is reached through the functions of this header.
#pragma once

#include <cstddef>
#include <cstdint>

// Bit of vxArray::flags that is set when the array holds double-precision numbers.
inline constexpr std::uint32_t vxDoubleFlag = 0x200;

struct vxArray {
  std::uint32_t flags;  // vxDoubleFlag and host-private bits
  void* realData;       // the real parts (or the only data), column-major
  void* imagData;       // the imaginary parts of a complex numeric array, null otherwise
};

enum vxClassID : int {
  vxUNKNOWN_CLASS = 0,
  vxCELL_CLASS = 1,
  vxSTRUCT_CLASS = 2,
  vxLOGICAL_CLASS = 3,
  vxCHAR_CLASS = 4,
  vxVOID_CLASS = 5,
  vxDOUBLE_CLASS = 6,
  vxSINGLE_CLASS = 7,
  vxINT8_CLASS = 8,
  vxUINT8_CLASS = 9,
  vxINT16_CLASS = 10,
  vxUINT16_CLASS = 11,
  vxINT32_CLASS = 12,
  vxUINT32_CLASS = 13,
  vxINT64_CLASS = 14,
  vxUINT64_CLASS = 15,
  vxOBJECT_CLASS = 16,
};

enum vxComplexity : int { vxREAL = 0, vxCOMPLEX = 1 };

// Numbers of the host's standard errors.
enum vxErrorMessage : int {
  vxErrTooFewInputs = 2,    // the function needs more inputs
  vxErrTooManyOutputs = 3,  // the function was asked for more outputs than it gives
};

namespace matrix::detail::noninlined::vx_array_api {

// Total number of elements: the product of all dimensions (0 for an empty array). Returned in full
// width, so that a caller can see a count that does not fit 32 bits.
std::size_t vxGetNumberOfElements(const vxArray* a);

// Bytes per element of the array's data (8 for double, 1 for int8 and logical, 2 for char, ...;
// 0 for an object array, whose elements hold properties, not data).
std::size_t vxGetElementSize(const vxArray* a);

// The first real element converted to double; 0.0 for an empty or non-numeric array.
double vxGetScalar(const vxArray* a);

// A vector is a two-dimensional array with at least one dimension equal to 1: 1-by-n and n-by-1,
// 1-by-0 and 0-by-1 included; 0-by-0 and arrays of more than two dimensions are not vectors.
bool vxIsVector(const vxArray* a);

// A scalar is a two-dimensional 1-by-1 array.
bool vxIsScalar(const vxArray* a);

// A new zero-filled rows-by-columns numeric array of the call. It is never null: a host that cannot
// allocate ends the call. The host owns it; a module hands it back through an output slot.
vxArray* vxCreateNumericMatrix(std::size_t rows, std::size_t columns, vxClassID classId,
                               vxComplexity complexity);

// A zero-filled block of count * size bytes that lives until the module call ends, when the host
// reclaims it whether the call returned or failed. Never null; a module never frees it.
void* vxCalloc(std::size_t count, std::size_t size);

// The value of the named property of element `index` of an object array, or null when the array
// has no such property (or is no object array, or has no such element). The host keeps ownership.
const vxArray* vxGetProperty(const vxArray* object, std::size_t index, const char* name);

// Raises the host's standard error of that number. A host normally does not return from it.
void vxErrMsg(vxErrorMessage number);

}  // namespace matrix::detail::noninlined::vx_array_api
