// A drawn row handed to numpy without a copy.
#pragma once

#include <lotpick/frontend.h>
#include <pybind11/numpy.h>

#include <cstdint>

namespace lotpick::python {

// The row's 0-based indices as an int64 array of shape (k,) whose base owns the row's storage.
pybind11::array_t<std::int64_t> rowArray(frontend::Row row);

// The row of a call that returned, or the package's exception for its failure.
pybind11::array_t<std::int64_t> rowOrRaise(frontend::Result result);

}  // namespace lotpick::python
