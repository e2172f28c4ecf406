#include "package_error.h"

#include <zelhost/call_failure.h>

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
  if (failure.cause) {
    std::rethrow_exception(failure.cause);
  }
  return errors.attr("HostError")(failure.text);
}

// A host operation's error as a call's failure would describe it.
frontend::Failure failureOf(const std::exception_ptr& error) {
  const zel::host::CallFailure described = zel::host::describeFailure(error);
  frontend::Failure failure;
  failure.identifier = described.identifier;
  failure.text = described.text;
  failure.number = described.number;
  failure.cause = error;
  switch (described.kind) {
    case zel::host::FailureKind::ModuleError:
      failure.kind = FailureKind::Refused;
      break;
    case zel::host::FailureKind::StreamGone:
      failure.kind = FailureKind::StreamGone;
      break;
    case zel::host::FailureKind::StandardError:
      failure.kind = FailureKind::StandardError;
      break;
    case zel::host::FailureKind::ReplayExhausted:
      failure.kind = FailureKind::ReplayExhausted;
      break;
    case zel::host::FailureKind::OutOfMemory:
      failure.kind = FailureKind::OutOfMemory;
      break;
    case zel::host::FailureKind::Interrupted:
    case zel::host::FailureKind::HostError:
      failure.kind = FailureKind::HostError;
      break;
    case zel::host::FailureKind::Unknown:
      failure.kind = FailureKind::Unknown;
      break;
  }
  return failure;
}

}  // namespace

void setPackageError(const frontend::Failure& failure) {
  const py::object exception = packageError(failure);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
}

void setPackageError(const std::exception_ptr& error) { setPackageError(failureOf(error)); }

void raise(const frontend::Failure& failure) {
  setPackageError(failure);
  throw py::error_already_set();
}

}  // namespace lotpick::python
