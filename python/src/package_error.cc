/*
 * Turns a failed call into a pending Python exception. packageError builds the exception object
 * from the failure's kind, setPackageError makes it the current Python error, and raise then
 * throws error_already_set, which picks that error up. An exception_ptr is first reduced to a
 * Failure by the core and then takes the same path.
 */
#include "package_error.h"

#include <string>

namespace py = pybind11;

namespace lotpick::python {
namespace {

using frontend::FailureKind;

py::object misuseError(const frontend::Failure& failure) {
  // Options that a method does not take are of the wrong kind; a thread count below 1 has the
  // wrong value.
  const bool value = failure.misuse == frontend::Misuse::TooFewThreads;
  return py::reinterpret_borrow<py::object>(value ? PyExc_ValueError
                                                  : PyExc_TypeError)(failure.text);
}

py::object packageError(const frontend::Failure& failure) {
  const py::module_ errors = py::module_::import("lotpick._errors");
  switch (failure.kind) {
    case FailureKind::Refused:
      return errors.attr("module_error")(failure.identifier, failure.text, failure.detail);
    case FailureKind::Misuse:
      return misuseError(failure);
    case FailureKind::StreamGone:
      return errors.attr("StreamGone")(failure.text, failure.identifier);
    case FailureKind::StandardError:
      return errors.attr("StandardError")(failure.text, failure.number);
    case FailureKind::ReplayExhausted:
      return errors.attr("ReplayExhausted")(failure.text);
    case FailureKind::OutOfMemory:
      return errors.attr("OutOfMemory")(failure.text);
    case FailureKind::Interrupted:
    case FailureKind::HostError:
      return errors.attr("HostError")(failure.text);
    case FailureKind::Unknown:
      break;
  }
  // An Unknown failure with a cause leaves here as the original C++ exception, so setPackageError
  // sets no Python error and raise does not reach its own throw.
  if (failure.cause) {
    std::rethrow_exception(failure.cause);
  }
  return errors.attr("HostError")(failure.text);
}

}  // namespace

void setPackageError(const frontend::Failure& failure) {
  const py::object exception = packageError(failure);
  // PyErr_SetObject wants both class and instance; the class is read from the instance because it
  // varies with the failure's kind.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
}

void setPackageError(const std::exception_ptr& error) {
  setPackageError(frontend::failureOf(error));
}

void raise(const frontend::Failure& failure) {
  setPackageError(failure);
  throw py::error_already_set();
}

}  // namespace lotpick::python
