// Turning numpy arrays into host arrays, the one copy that a call makes of its inputs.
#pragma once

#include <pybind11/numpy.h>
#include <zelhost/arrays.h>

namespace lotpick::python {

// What becomes of an array of a real dtype (bool, integers, floats).
enum class RealData {
  ToDouble,  // converted by numpy's casting rules to a double array (the weights)
  AsGiven,   // kept in the host class of its own dtype where the host has one (a sample size)
};

// A host array of the array's shape and data: 0-d becomes 1-by-1, 1-D a 1-by-n row, and more
// dimensions stay as they are (the host keeps its arrays in column-major order). Complex data
// becomes a complex array, strings a char array and every other dtype (objects, dates, records)
// an object array, so that the module judges them as a host would. Needs the GIL.
zel::host::ArrayPtr toHostArray(const pybind11::array& source, RealData real);

}  // namespace lotpick::python
