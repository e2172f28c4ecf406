#include "numpy_weights.h"

#include "package_error.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace lotpick::python {
namespace {

// The host's extents: 0-d becomes 1-by-1, 1-D a 1-by-n row, and more dimensions stay as they are.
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

// numpy's one-letter kind, read as Python reads it (dtype::kind() trips -Wnull-dereference).
char kindOf(const py::array& source) {
  return source.dtype().attr("kind").cast<std::string>().at(0);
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

// Native float64 elements 8 bytes apart from an address aligned for a double: the core and the
// keys' kernels load them as doubles where they lie. numpy makes misaligned arrays from a buffer at
// an odd offset (np.frombuffer, a memory map, a field of a packed record); those are copied.
bool readableInPlace(const py::array& source) {
  return source.dtype().is(py::dtype::of<double>()) && vectorStride(source) == sizeof(double) &&
         reinterpret_cast<std::uintptr_t>(source.data()) % alignof(double) == 0;
}

// A numpy view of `data` as float64, shaped like `source` in the host's column-major order, so
// that numpy's copyto writes every element where the host expects it.
py::array hostView(double* data, const py::array& source) {
  std::vector<py::ssize_t> shape(source.shape(), source.shape() + source.ndim());
  std::vector<py::ssize_t> strides(shape.size());
  py::ssize_t stride = sizeof(double);
  for (std::size_t i = 0; i < shape.size(); ++i) {
    strides[i] = stride;
    stride *= shape[i];
  }
  // A base object makes pybind11 wrap the data instead of copying it; the buffer outlives the
  // view, which lives only for the copy.
  const py::none base;
  return {py::dtype::of<double>(), shape, strides, data, base};
}

// The common cases beside the one read in place, float64 weights of another stride or at a
// misaligned address, copied element by element (memcpy reads at any address) without a round
// trip through numpy's Python interface, which costs more than the copy itself for small arrays.
bool copiedAsVector(const py::array& source, double* out) {
  const std::optional<py::ssize_t> stride = vectorStride(source);
  if (!source.dtype().is(py::dtype::of<double>()) || !stride) {
    return false;
  }
  const auto* in = static_cast<const std::byte*>(source.data());
  for (py::ssize_t i = 0; i < source.size(); ++i) {
    std::memcpy(out + i, in + i * *stride, sizeof(double));
  }
  return true;
}

}  // namespace

NumpyWeights weightsOf(const py::array& source, bool convert) {
  NumpyWeights out;
  std::vector<std::size_t> dims = hostDims(source);
  const auto count = static_cast<std::size_t>(source.size());
  const char kind = kindOf(source);
  const bool real = kind == 'f' || kind == 'i' || kind == 'u' || kind == 'b';
  if (!real || (!convert && !readableInPlace(source))) {
    out.weights = frontend::Weights::notReal(std::move(dims));
    return out;
  }
  if (readableInPlace(source)) {
    out.source = source;
    out.weights = frontend::Weights::shaped({static_cast<const double*>(source.data()), count},
                                            std::move(dims));
    return out;
  }
  try {
    out.owned.reset(new double[count]);  // every element is written below
  } catch (const std::bad_alloc&) {
    // Said here, where it is known what the memory was for.
    frontend::Failure failure;
    failure.kind = frontend::FailureKind::OutOfMemory;
    failure.text =
        "no memory for the copy of the weights as doubles (" + std::to_string(count) + " elements)";
    raise(failure);
  }
  if (!copiedAsVector(source, out.owned.get())) {
    static const py::object copyto = py::module_::import("numpy").attr("copyto");
    copyto(hostView(out.owned.get(), source), source, py::arg("casting") = "unsafe");
  }
  out.weights = frontend::Weights::shaped({out.owned.get(), count}, std::move(dims));
  return out;
}

}  // namespace lotpick::python
