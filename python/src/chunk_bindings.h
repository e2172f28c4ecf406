// Dask's part of lotpick._native: the front-end core's chunk reports as Python values, which
// travel between Dask's tasks and workers.
#pragma once

#include <pybind11/pybind11.h>

namespace lotpick::python {

// Adds chunk_report, chunk_between, group_report, finish_group, merge_runs, finish_runs,
// refuse_reports, run_ranks, counts_below and chunked_sample_size to the module.
void addChunkBindings(pybind11::module_& m);

}  // namespace lotpick::python
