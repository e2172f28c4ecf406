// The groups' part of lotpick._native: a frame's rows drawn within groups by the front-end core,
// in memory and over Dask's partitions (reports as tuples of numpy arrays, which pickle).
#pragma once

#include <pybind11/pybind11.h>

namespace lotpick::python {

// Adds sample_groups, report_groups, combine_group_reports and finish_groups to the module.
void addGroupBindings(pybind11::module_& m);

}  // namespace lotpick::python
