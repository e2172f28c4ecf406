// The package's exceptions for a failed call and for an error that left a host operation.
#pragma once

#include <lotpick/frontend.h>
#include <pybind11/pybind11.h>

#include <exception>

namespace lotpick::python {

// Sets the package's exception for a failed call: the class in lotpick._errors that fits the
// failure's kind, with its text and its detail line. A misuse of the options is a TypeError or
// a ValueError with the core's text. A failure of no known kind is thrown on (its cause), for
// pybind11 to turn into the fitting built-in exception.
void setPackageError(const frontend::Failure& failure);

// The same for an exception that left a host operation (a stream made or removed, the plug-in
// loaded): the translator of the package's own functions.
void setPackageError(const std::exception_ptr& error);

// Throws the failure as the package's exception (error_already_set). Needs the GIL.
[[noreturn]] void raise(const frontend::Failure& failure);

}  // namespace lotpick::python
