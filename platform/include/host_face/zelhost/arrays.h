// Making and reading host arrays, for host programs and tests.
#pragma once

#include <vx/array_api.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zel::host {

struct ArrayDeleter {
  void operator()(vxArray* array) const noexcept;
};
// An array owned by the host program.
using ArrayPtr = std::unique_ptr<vxArray, ArrayDeleter>;

// Every vxArray is one that the host made (here or with vxCreateNumericMatrix): the host finds its
// own record behind the handle.

// A zero-filled numeric, logical or char array of any dimensions (two or more; trailing
// dimensions may be 0, trailing 1s beyond the second are dropped). Complex arrays get zero-filled
// imaginary data too, also when empty, so that imagData is never null for them.
ArrayPtr makeNumeric(vxClassID classId, std::vector<std::size_t> dims,
                     vxComplexity complexity = vxREAL);
// A real array like makeNumeric's whose data are unspecified until the caller writes every
// element: for a front end that fills the whole array at once, so that large storage reused from
// a freed array is not zeroed first for nothing.
ArrayPtr makeNumericForOverwrite(vxClassID classId, std::vector<std::size_t> dims);

// Real double arrays holding the given values.
ArrayPtr makeDoubleRow(std::span<const double> values);     // 1-by-n
ArrayPtr makeDoubleColumn(std::span<const double> values);  // n-by-1
ArrayPtr makeDoubleScalar(double value);                    // 1-by-1

// A double array that only claims its dimensions: it has no data (realData is null). For tests
// of code that must refuse an array by its size before it reads anything.
ArrayPtr makeUnbackedDouble(std::vector<std::size_t> dims);

// An object array of the given dimensions, with no properties yet.
ArrayPtr makeObject(std::vector<std::size_t> dims);
// Sets (or replaces) a property of element `index` of an object array; the object owns the value.
void setProperty(vxArray* object, std::size_t index, const std::string& name, ArrayPtr value);
// A 1-by-1 object whose "StreamID" property is the id as a 1-by-1 uint64 array.
ArrayPtr makeStreamObject(std::uint64_t id);

// Bytes per element of a numeric, logical or char class (8 for double, 2 for char, ...); raises a
// HostError for any other class.
std::size_t elementSizeOf(vxClassID classId);

// Reading an array back.
vxClassID classOf(const vxArray* array);
std::vector<std::size_t> dimsOf(const vxArray* array);
// The real data as doubles; the array must be a real double array.
std::span<const double> doublesOf(const vxArray* array);
// Mutable access to the real data of any numeric array, as raw bytes.
std::span<std::byte> bytesOf(vxArray* array);

}  // namespace zel::host
