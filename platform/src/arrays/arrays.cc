// Making and reading host arrays.
#include "arrays/host_array.h"
#include "memory/array_pool.h"

#include <zelhost/host_errors.h>
#include <zelhost/switches.h>

#include <algorithm>
#include <limits>

namespace zel::host {
namespace {

using detail::ArrayPool;
using detail::HostArray;
using detail::record;
using detail::ScratchBlock;

// Two dimensions at least; trailing 1s beyond the second are dropped, so that 1-by-5-by-1 is the
// 1-by-5 row it holds.
std::vector<std::size_t> normalised(std::vector<std::size_t> dims) {
  // Callers may pass any number of trailing 1s: {2, 3, 1, 4, 1} becomes {2, 3, 1, 4}, where the
  // inner 1 stays because only the end is trimmed, and {1, 1, 1} stops at {1, 1}. The vector and
  // scalar tests of the array interface rely on this form, since they look at arrays with exactly
  // two dimensions.
  if (dims.size() < 2) {
    throw HostError("an array needs at least two dimensions, got " + std::to_string(dims.size()));
  }
  while (dims.size() > 2 && dims.back() == 1) {
    dims.pop_back();
  }
  return dims;
}

std::unique_ptr<HostArray> makeRecord(vxClassID classId, std::vector<std::size_t> dims) {
  auto array = std::make_unique<HostArray>();
  // Modules read this header field directly, so it has to agree with classId; no other class sets
  // a bit here.
  array->flags = classId == vxDOUBLE_CLASS ? vxDoubleFlag : 0;
  array->realData = nullptr;
  array->imagData = nullptr;
  array->classId = classId;
  // The record is already held by a unique_ptr, so it is freed when normalised rejects the
  // dimensions.
  array->dims = normalised(std::move(dims));
  return array;
}

ArrayPtr owned(std::unique_ptr<HostArray> array) { return ArrayPtr(array.release()); }

// Storage of at least one byte, so that an empty array still has non-null data pointers. Large
// storage goes through the pool of freed arrays' storage.
ScratchBlock dataBytes(std::size_t bytes, ArrayPool::Fill fill) {
  // The switch is read for each block, so a change applies to storage made afterwards.
  const ScratchMemory memory = switches().scratchMemory;
  if (detail::wantsMapping(bytes, memory)) {
    return detail::arrayPool().take(bytes, memory, fill);
  }
  // The fill matters only to the pool, which may hand out used storage; a fresh block is
  // zero-filled in either memory mode.
  return {std::max<std::size_t>(bytes, 1), memory};
}

ArrayPtr makeBacked(vxClassID classId, std::vector<std::size_t> dims, vxComplexity complexity,
                    ArrayPool::Fill fill) {
  // Looked up first, so that a class without numeric data is refused before anything is allocated.
  const std::size_t elementSize = elementSizeOf(classId);
  auto array = makeRecord(classId, std::move(dims));
  std::size_t count = 1;
  for (std::size_t d : array->dims) {
    // Dividing instead of multiplying keeps the test itself from overflowing. A zero dimension
    // skips it, which avoids a division by zero, and makes count 0, so later dimensions pass as
    // well. For {3, 4} doubles, count goes 1, 3, 12 and dataBytes becomes 96.
    if (d != 0 && count > std::numeric_limits<std::size_t>::max() / elementSize / d) {
      throw HostError("makeNumeric: the array's size does not fit in memory");
    }
    count *= d;
  }
  array->elementSize = elementSize;
  array->dataBytes = count * elementSize;
  array->realData = array->real.emplace(dataBytes(array->dataBytes, fill)).data();
  // The imaginary parts get a block of their own, as large as the real one, not interleaved with
  // it. If this second allocation throws, the unique_ptr frees the record together with the real
  // block.
  if (complexity == vxCOMPLEX) {
    array->imagData = array->imag.emplace(dataBytes(array->dataBytes, fill)).data();
  }
  return owned(std::move(array));
}

// Hands the array's large storage to the pool; the rest is freed with the record.
void recycleData(HostArray& array) noexcept {
  for (std::optional<ScratchBlock>* data : {&array.real, &array.imag}) {
    if (*data && data->value().mapped()) {
      detail::arrayPool().give(std::move(data->value()));
    }
  }
}

// The product of dims must equal values.size(), because the copy is not bounded by the array; the
// callers below derive dims from the span or pass one value for {1, 1}. An empty span gives a
// 1-by-0 or 0-by-1 array and copies nothing.
ArrayPtr makeDouble(std::vector<std::size_t> dims, std::span<const double> values) {
  ArrayPtr array = makeNumeric(vxDOUBLE_CLASS, std::move(dims));
  std::copy(values.begin(), values.end(), static_cast<double*>(array->realData));
  return array;
}

}  // namespace

std::size_t elementSizeOf(vxClassID classId) {
  switch (classId) {
    case vxDOUBLE_CLASS:
    case vxINT64_CLASS:
    case vxUINT64_CLASS:
      return 8;
    case vxSINGLE_CLASS:
    case vxINT32_CLASS:
    case vxUINT32_CLASS:
      return 4;
    case vxINT16_CLASS:
    case vxUINT16_CLASS:
    case vxCHAR_CLASS:  // UTF-16 code units
      return 2;
    case vxINT8_CLASS:
    case vxUINT8_CLASS:
    case vxLOGICAL_CLASS:
      return 1;
    // Cell, struct, void, object and unknown classes end up here, so makeNumeric refuses them too.
    default:
      throw HostError("class " + std::to_string(classId) +
                      " holds no numbers: expected a numeric, logical or char class");
  }
}

namespace detail {

// An empty list gives 1 and a zero dimension gives 0; {2, 3, 4} gives 24.
std::size_t elementCount(const std::vector<std::size_t>& dims) {
  std::size_t count = 1;
  for (std::size_t d : dims) {
    count *= d;
  }
  return count;
}

}  // namespace detail

void ArrayDeleter::operator()(vxArray* array) const noexcept {
  // Large blocks must leave for the pool before the delete, which destroys whatever the record
  // still holds. Deleting through HostArray rather than vxArray is needed because the header has
  // no virtual destructor; the property values of an object array go with it.
  HostArray& doomed = record(array);
  recycleData(doomed);
  delete &doomed;
}

ArrayPtr makeNumeric(vxClassID classId, std::vector<std::size_t> dims, vxComplexity complexity) {
  return makeBacked(classId, std::move(dims), complexity, ArrayPool::Fill::Zeroed);
}

// Pooled storage may still hold a former array's data, so the caller must write every element
// before anything reads the array.
ArrayPtr makeNumericForOverwrite(vxClassID classId, std::vector<std::size_t> dims) {
  return makeBacked(classId, std::move(dims), vxREAL, ArrayPool::Fill::Unspecified);
}

ArrayPtr makeDoubleRow(std::span<const double> values) {
  return makeDouble({1, values.size()}, values);
}

ArrayPtr makeDoubleColumn(std::span<const double> values) {
  return makeDouble({values.size(), 1}, values);
}

ArrayPtr makeDoubleScalar(double value) { return makeDouble({1, 1}, {&value, 1}); }

// Only the dimensions and element size are set; `real` stays empty and realData null. A {70000,
// 70000} array thus reports 4,900,000,000 elements, more than 32 bits hold, without taking any
// data memory. Readers must test `real` before touching the data.
ArrayPtr makeUnbackedDouble(std::vector<std::size_t> dims) {
  auto array = makeRecord(vxDOUBLE_CLASS, std::move(dims));
  array->elementSize = sizeof(double);
  return owned(std::move(array));
}

ArrayPtr makeObject(std::vector<std::size_t> dims) {
  auto array = makeRecord(vxOBJECT_CLASS, std::move(dims));
  // Sized from the normalised dimensions, with no properties in any element yet. elementSize stays
  // 0, which is what vxGetElementSize reports for objects.
  array->properties.resize(detail::elementCount(array->dims));
  return owned(std::move(array));
}

void setProperty(vxArray* object, std::size_t index, const std::string& name, ArrayPtr value) {
  HostArray& target = record(object);
  // All three checks come before the first change, so a refused call leaves the object as it was.
  if (target.classId != vxOBJECT_CLASS) {
    throw HostError("setProperty: the array is no object array");
  }
  if (index >= target.properties.size()) {
    throw HostError("setProperty: element " + std::to_string(index) +
                    " is out of range; the object has " + std::to_string(target.properties.size()) +
                    " elements");
  }
  if (!value) {
    throw HostError("setProperty: the value of property '" + name + "' is null");
  }
  std::vector<detail::Property>& element = target.properties[index];
  for (detail::Property& property : element) {
    if (property.name == name) {
      // Replacing keeps names unique within an element and deletes the former value, so a pointer
      // that vxGetProperty gave out for it is no longer valid.
      property.value = std::move(value);
      return;
    }
  }
  element.push_back({name, std::move(value)});
}

ArrayPtr makeStreamObject(std::uint64_t id) {
  // A uint64 holds the id exactly, whereas a double would round some ids above 2^53. The id is not
  // checked against the registry here, so an object can name a stream that is not live.
  ArrayPtr value = makeNumeric(vxUINT64_CLASS, {1, 1});
  *static_cast<std::uint64_t*>(value->realData) = id;
  ArrayPtr object = makeObject({1, 1});
  setProperty(object.get(), 0, "StreamID", std::move(value));
  return object;
}

vxClassID classOf(const vxArray* array) { return record(array).classId; }

std::vector<std::size_t> dimsOf(const vxArray* array) { return record(array).dims; }

std::span<const double> doublesOf(const vxArray* array) {
  const HostArray& source = record(array);
  if (source.classId != vxDOUBLE_CLASS) {
    throw HostError("doublesOf: the array is not of class double");
  }
  if (!source.real) {
    throw HostError("doublesOf: the array has no data");
  }
  // An empty array passes the checks because it still owns a one-byte block, and yields an empty
  // span since dataBytes is 0. For a complex array only the real parts are seen. The view lasts no
  // longer than the array.
  return {static_cast<const double*>(source.realData), source.dataBytes / sizeof(double)};
}

std::span<std::byte> bytesOf(vxArray* array) {
  HostArray& source = record(array);
  // Object and unbacked arrays give an empty span here, where doublesOf throws. The length is
  // dataBytes, so the spare byte of an empty array is left out.
  if (!source.real) {
    return {};
  }
  return {static_cast<std::byte*>(source.real->data()), source.dataBytes};
}

}  // namespace zel::host
