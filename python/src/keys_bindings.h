// The keys method's part of lotpick._native: the keys library called on numpy arrays.
#pragma once

#include <pybind11/pybind11.h>

namespace lotpick::python {

// Adds keys_sample, keys_seed, keys_size, keys_smallest, keys_smallest_of and keys_merge to the
// module.
void addKeysBindings(pybind11::module_& m);

}  // namespace lotpick::python
