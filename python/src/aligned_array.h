// numpy arrays that the package reads in place through a pointer to their elements.
#pragma once

#include <pybind11/numpy.h>

namespace lotpick::python {

// A C-contiguous array of T whose data is aligned for T: numpy converts any other array to one
// on the way in (a copy where the buffer lies at an odd offset, from np.frombuffer or a memory
// map), so every element read through data() is a T at an address fit for it. pybind11 names the
// contiguity flags but not numpy's flag for alignment.
template <class T>
using AlignedArray = pybind11::array_t<T, pybind11::array::c_style | pybind11::array::forcecast |
                                              pybind11::detail::npy_api::NPY_ARRAY_ALIGNED_>;

}  // namespace lotpick::python
