#include "numpy_to_host.h"

#include <zelhost/host_errors.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace lotpick::python {
namespace {

using zel::host::ArrayPtr;

std::vector<std::size_t> hostDims(const py::array& source) {
  const auto rank = static_cast<std::size_t>(source.ndim());
  if (rank == 0) {
    return {1, 1};
  }
  std::vector<std::size_t> dims(rank == 1 ? 2 : rank, 1);
  for (std::size_t i = 0; i < rank; ++i) {
    dims[rank == 1 ? 1 : i] = static_cast<std::size_t>(source.shape(static_cast<py::ssize_t>(i)));
  }
  return dims;
}

// The host classes that hold numpy's real dtypes as they are: numpy's kind and item size, and
// the name of the native dtype. float16 and long double have none.
struct RealClass {
  vxClassID classId;
  char kind;
  py::ssize_t itemSize;
  const char* dtype;
};
constexpr RealClass kRealClasses[] = {
    {vxDOUBLE_CLASS, 'f', 8, "float64"}, {vxSINGLE_CLASS, 'f', 4, "float32"},
    {vxLOGICAL_CLASS, 'b', 1, "bool"},   {vxINT8_CLASS, 'i', 1, "int8"},
    {vxUINT8_CLASS, 'u', 1, "uint8"},    {vxINT16_CLASS, 'i', 2, "int16"},
    {vxUINT16_CLASS, 'u', 2, "uint16"},  {vxINT32_CLASS, 'i', 4, "int32"},
    {vxUINT32_CLASS, 'u', 4, "uint32"},  {vxINT64_CLASS, 'i', 8, "int64"},
    {vxUINT64_CLASS, 'u', 8, "uint64"},
};

std::optional<vxClassID> classOfReal(const py::dtype& dtype) {
  for (const RealClass& real : kRealClasses) {
    if (real.kind == dtype.kind() && real.itemSize == dtype.itemsize()) {
      return real.classId;
    }
  }
  return std::nullopt;
}

// The native numpy dtype of a real host class's elements.
py::dtype dtypeOf(vxClassID classId) {
  for (const RealClass& real : kRealClasses) {
    if (real.classId == classId) {
      return py::dtype(real.dtype);
    }
  }
  throw std::logic_error("dtypeOf: class " + std::to_string(classId) + " holds no real numbers");
}

// A numpy view of host data of `dtype`, shaped like `source` in the host's column-major order,
// so that numpy's copyto writes every element where the host expects it.
py::array hostView(void* data, const py::dtype& dtype, const py::array& source) {
  std::vector<py::ssize_t> shape(source.shape(), source.shape() + source.ndim());
  std::vector<py::ssize_t> strides(shape.size());
  py::ssize_t stride = dtype.itemsize();
  for (std::size_t i = 0; i < shape.size(); ++i) {
    strides[i] = stride;
    stride *= shape[i];
  }
  // A base object makes pybind11 wrap the data instead of copying it; the host array outlives
  // the view, which lives only for the copy.
  const py::none base;
  return {dtype, shape, strides, data, base};
}

void copyInto(void* data, const py::dtype& dtype, const py::object& values,
              const py::array& source) {
  static const py::object copyto = py::module_::import("numpy").attr("copyto");
  copyto(hostView(data, dtype, source), values, py::arg("casting") = "unsafe");
}

// The stride in bytes between consecutive elements when the array is a vector (at most one
// dimension longer than 1), or none.
std::optional<py::ssize_t> vectorStride(const py::array& source) {
  std::optional<py::ssize_t> stride;
  for (py::ssize_t i = 0; i < source.ndim(); ++i) {
    if (source.shape(i) > 1) {
      if (stride) {
        return std::nullopt;
      }
      stride = source.strides(i);
    }
  }
  return stride.value_or(sizeof(double));
}

// The common case, native float64 weights in a vector of any stride, copied element by element
// without a round trip through numpy's Python interface, which costs more than the copy itself
// for small arrays.
bool copiedAsVector(const py::array& source, double* out) {
  if (!source.dtype().is(py::dtype::of<double>())) {
    return false;
  }
  const std::optional<py::ssize_t> stride = vectorStride(source);
  if (!stride) {
    return false;
  }
  const auto* in = static_cast<const std::byte*>(source.data());
  const auto count = static_cast<std::size_t>(source.size());
  if (*stride == sizeof(double)) {
    // Contiguous: one block copy, which the C library does faster than the loop below.
    std::memcpy(out, in, count * sizeof(double));
    return true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(out + i, in + static_cast<py::ssize_t>(i) * *stride, sizeof(double));
  }
  return true;
}

ArrayPtr numericCopy(const py::array& source, vxClassID classId, vxComplexity complexity) {
  // Every element is written below, so a real array need not be zeroed first.
  ArrayPtr array = complexity == vxREAL
                       ? zel::host::makeNumericForOverwrite(classId, hostDims(source))
                       : zel::host::makeNumeric(classId, hostDims(source), complexity);
  if (classId == vxDOUBLE_CLASS && complexity == vxREAL &&
      copiedAsVector(source, static_cast<double*>(array->realData))) {
    return array;
  }
  const py::dtype dtype = dtypeOf(classId);
  if (complexity == vxREAL) {
    copyInto(array->realData, dtype, source, source);
  } else {
    copyInto(array->realData, dtype, source.attr("real"), source);
    copyInto(array->imagData, dtype, source.attr("imag"), source);
  }
  return array;
}

ArrayPtr hostCopy(const py::array& source, RealData real) {
  // The module takes at most 2^31 elements and refuses a larger array by its size alone, before
  // it reads any data, so such an array (a broadcast view, say) is not copied but passed with its
  // dimensions only.
  constexpr py::ssize_t kLargestCopied = py::ssize_t{1} << 31;
  if (source.size() > kLargestCopied) {
    return zel::host::makeUnbackedDouble(hostDims(source));
  }
  const py::dtype dtype = source.dtype();
  switch (dtype.kind()) {
    case 'b':
    case 'i':
    case 'u':
    case 'f': {
      const std::optional<vxClassID> own = classOfReal(dtype);
      const bool toDouble = real == RealData::ToDouble || !own;
      return numericCopy(source, toDouble ? vxDOUBLE_CLASS : *own, vxREAL);
    }
    case 'c':
      // complex64 keeps single precision; every wider complex type becomes complex double.
      return numericCopy(source, dtype.itemsize() == 8 ? vxSINGLE_CLASS : vxDOUBLE_CLASS,
                         vxCOMPLEX);
    case 'U':
    case 'S':
      // The module refuses text by its class alone, so the characters are not copied.
      return zel::host::makeNumeric(vxCHAR_CLASS, hostDims(source));
    default:
      return zel::host::makeObject(hostDims(source));
  }
}

}  // namespace

ArrayPtr toHostArray(const py::array& source, RealData real) {
  try {
    return hostCopy(source, real);
  } catch (const zel::host::OutOfMemory&) {
  } catch (const std::bad_alloc&) {
  }
  // Said here, where it is known what the memory was for: the host only knows a block's size.
  const auto count = static_cast<std::size_t>(source.size());
  throw zel::host::OutOfMemory(std::string("no memory for the host's copy of ") +
                               (real == RealData::ToDouble ? "the weights" : "the sample size") +
                               " (" + std::to_string(count) + " elements)");
}

}  // namespace lotpick::python
