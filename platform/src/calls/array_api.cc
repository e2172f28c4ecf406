// The array interface that modules call.
#include "arrays/host_array.h"
#include "calls/call_scope.h"

#include <zelhost/host_errors.h>

#include <cstring>
#include <limits>

namespace matrix::detail::noninlined::vx_array_api {
namespace {

using zel::host::HostError;
using zel::host::detail::HostArray;
using zel::host::detail::record;

// The data must hold at least one T; vxGetScalar checks that first. Copying the bytes reads the
// value without casting the untyped pointer. 64-bit integers above 2^53 may be rounded:
// 9007199254740993 becomes 9007199254740992.
template <class T>
double firstAs(const void* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return static_cast<double>(value);
}

bool isTwoDimensional(const HostArray& array) { return array.dims.size() == 2; }

}  // namespace

std::size_t vxGetNumberOfElements(const vxArray* a) {
  return zel::host::detail::elementCount(record(a).dims);
}

std::size_t vxGetElementSize(const vxArray* a) { return record(a).elementSize; }

double vxGetScalar(const vxArray* a) {
  const HostArray& array = record(a);
  // Both tests are needed: unbacked and object arrays have no block, while an empty array has one
  // of a single byte, too short to read a double from.
  if (!array.real || vxGetNumberOfElements(a) == 0) {
    return 0.0;
  }
  const void* data = array.realData;
  switch (array.classId) {
    case vxDOUBLE_CLASS:
      return firstAs<double>(data);
    case vxSINGLE_CLASS:
      return firstAs<float>(data);
    case vxINT8_CLASS:
      return firstAs<std::int8_t>(data);
    case vxUINT8_CLASS:
    // A logical element is one byte and is converted as stored, not reduced to 0 or 1.
    case vxLOGICAL_CLASS:
      return firstAs<std::uint8_t>(data);
    case vxINT16_CLASS:
      return firstAs<std::int16_t>(data);
    case vxUINT16_CLASS:
    case vxCHAR_CLASS:  // UTF-16 code units
      return firstAs<std::uint16_t>(data);
    case vxINT32_CLASS:
      return firstAs<std::int32_t>(data);
    case vxUINT32_CLASS:
      return firstAs<std::uint32_t>(data);
    case vxINT64_CLASS:
      return firstAs<std::int64_t>(data);
    case vxUINT64_CLASS:
      return firstAs<std::uint64_t>(data);
    default:
      return 0.0;
  }
}

bool vxIsVector(const vxArray* a) {
  const HostArray& array = record(a);
  // Trailing 1s were dropped when the array was made, so one created as {1, 5, 1} counts as a
  // vector. {1, 0} passes through its first dimension, while {0, 0} has no dimension of 1 and
  // fails.
  return isTwoDimensional(array) && (array.dims[0] == 1 || array.dims[1] == 1);
}

bool vxIsScalar(const vxArray* a) {
  const HostArray& array = record(a);
  return isTwoDimensional(array) && array.dims[0] == 1 && array.dims[1] == 1;
}

vxArray* vxCreateNumericMatrix(std::size_t rows, std::size_t columns, vxClassID classId,
                               vxComplexity complexity) {
  zel::host::detail::CallScope& call = zel::host::detail::requireCall("vxCreateNumericMatrix");
  // The call takes ownership through adopt and the module gets a plain pointer, which it must not
  // free.
  return call.adopt(zel::host::makeNumeric(classId, {rows, columns}, complexity));
}

void* vxCalloc(std::size_t count, std::size_t size) {
  zel::host::detail::CallScope& call = zel::host::detail::requireCall("vxCalloc");
  // The division catches a product that would wrap: with 64-bit sizes, 2^61 blocks of 8 bytes
  // exceed the limit of 2^61 - 1 and are refused, though count * size would come out as 0. Testing
  // size first avoids dividing by zero.
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
    throw HostError("vxCalloc: " + std::to_string(count) + " blocks of " + std::to_string(size) +
                    " bytes exceed the address space");
  }
  // The observer hears of the request before the allocation, so it also sees one that then fails,
  // but not one refused above.
  zel::host::detail::notify(&zel::host::CallObserver::onCalloc, count, size);
  return call.allocateScratch(count * size);
}

const vxArray* vxGetProperty(const vxArray* object, std::size_t index, const char* name) {
  const HostArray& array = record(object);
  // A wrong class or index is an ordinary "no such property" here, while setProperty raises an
  // error for both.
  if (array.classId != vxOBJECT_CLASS || index >= array.properties.size()) {
    return nullptr;
  }
  for (const zel::host::detail::Property& property : array.properties[index]) {
    if (property.name == name) {
      // The pointer is borrowed: it holds until the property is replaced or the object deleted.
      return property.value.get();
    }
  }
  return nullptr;
}

}  // namespace matrix::detail::noninlined::vx_array_api
