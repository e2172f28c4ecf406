#include "numpy_to_host.h"

#include <cstddef>
#include <cstring>
#include <optional>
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

// The host class that holds a real dtype as it is, or none (float16, long double).
std::optional<vxClassID> classOfReal(const py::dtype& dtype) {
  const char kind = dtype.kind();
  const auto size = dtype.itemsize();
  if (kind == 'b') {
    return vxLOGICAL_CLASS;
  }
  if (kind == 'f') {
    if (size == 8) {
      return vxDOUBLE_CLASS;
    }
    if (size == 4) {
      return vxSINGLE_CLASS;
    }
    return std::nullopt;
  }
  const bool isSigned = kind == 'i';
  switch (size) {
    case 1:
      return isSigned ? vxINT8_CLASS : vxUINT8_CLASS;
    case 2:
      return isSigned ? vxINT16_CLASS : vxUINT16_CLASS;
    case 4:
      return isSigned ? vxINT32_CLASS : vxUINT32_CLASS;
    default:
      return isSigned ? vxINT64_CLASS : vxUINT64_CLASS;
  }
}

// The native numpy dtype of a host class's elements.
py::dtype dtypeOf(vxClassID classId) {
  switch (classId) {
    case vxLOGICAL_CLASS:
      return py::dtype("bool");
    case vxSINGLE_CLASS:
      return py::dtype("float32");
    case vxINT8_CLASS:
      return py::dtype("int8");
    case vxUINT8_CLASS:
      return py::dtype("uint8");
    case vxINT16_CLASS:
      return py::dtype("int16");
    case vxUINT16_CLASS:
      return py::dtype("uint16");
    case vxINT32_CLASS:
      return py::dtype("int32");
    case vxUINT32_CLASS:
      return py::dtype("uint32");
    case vxINT64_CLASS:
      return py::dtype("int64");
    case vxUINT64_CLASS:
      return py::dtype("uint64");
    default:
      return py::dtype("float64");
  }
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
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(out + i, in + static_cast<py::ssize_t>(i) * *stride, sizeof(double));
  }
  return true;
}

ArrayPtr numericCopy(const py::array& source, vxClassID classId, vxComplexity complexity) {
  ArrayPtr array = zel::host::makeNumeric(classId, hostDims(source), complexity);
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

}  // namespace

ArrayPtr toHostArray(const py::array& source, RealData real) {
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

}  // namespace lotpick::python
