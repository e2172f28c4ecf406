// numpy weights as the front-end core reads them: float64 values in element order, the host's
// extents, and whether they are real numbers at all.
#pragma once

#include <lotpick/frontend.h>
#include <pybind11/numpy.h>

#include <memory>

namespace lotpick::python {

// The weights of one call and what keeps their values alive for it.
struct NumpyWeights {
  frontend::Weights weights;
  pybind11::object source;          // the array the values are read from in place, or none
  std::unique_ptr<double[]> owned;  // the converted values, when they could not be read in place
};

// A native float64 vector whose elements lie 8 bytes apart, from an address aligned for a double,
// is read in place: the front-end core copies it for the tree and reads it during a keys call.
// Other real weights are converted once into a buffer of the package's own (not numpy's), in the
// host's column-major order: float64 vectors of another stride or at a misaligned address element
// by element, other dtypes and layouts by numpy's casting rules. Complex numbers, text, objects,
// dates and records are no real numbers. With `convert` false, an array that cannot be read in
// place is passed by its extents alone, as no real numbers: for a call that refuses it by its size
// before it reads a value. Needs the GIL.
NumpyWeights weightsOf(const pybind11::array& source, bool convert = true);

}  // namespace lotpick::python
