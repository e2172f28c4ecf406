// The package's exception for an error that left a call or a host operation.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>

namespace lotpick::python {

// Sets the package's exception for a failed call or host operation: the class in lotpick._errors
// that fits the host's description of the failure. The weights and k of a failed call let the
// package add the line that names the values which the module's text does not. A failure that
// fits no class of the package (Unknown) is thrown on, for pybind11 to turn into the fitting
// built-in exception.
void setPackageError(const std::exception_ptr& error,
                     const pybind11::object& weights = pybind11::none(),
                     const pybind11::object& k = pybind11::none());

}  // namespace lotpick::python
