// Dask's part of lotpick._native: the front-end core's chunk reports as Python values, which
// travel between Dask's tasks and workers.
#pragma once

#include <pybind11/pybind11.h>

namespace lotpick::python {

// Adds chunk_report, group_report, combine_reports, finish_reports, finish_group and
// chunked_sample_size to the module.
void addChunkBindings(pybind11::module_& m);

}  // namespace lotpick::python
