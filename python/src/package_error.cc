#include "package_error.h"

#include <zelhost/call_failure.h>

namespace py = pybind11;

namespace lotpick::python {

void setPackageError(const std::exception_ptr& error, const py::object& weights,
                     const py::object& k) {
  const zel::host::CallFailure failure = zel::host::describeFailure(error);
  const py::module_ errors = py::module_::import("lotpick._errors");
  py::object exception;
  switch (failure.kind) {
    case zel::host::FailureKind::ModuleError:
      exception = errors.attr("module_error")(failure.identifier, failure.text, weights, k);
      break;
    case zel::host::FailureKind::StreamGone:
      exception = errors.attr("StreamGone")(failure.text, failure.identifier);
      break;
    case zel::host::FailureKind::StandardError:
      exception = errors.attr("StandardError")(failure.text, failure.number);
      break;
    case zel::host::FailureKind::ReplayExhausted:
      exception = errors.attr("ReplayExhausted")(failure.text);
      break;
    case zel::host::FailureKind::OutOfMemory:
      exception = errors.attr("OutOfMemory")(failure.text);
      break;
    case zel::host::FailureKind::Interrupted:
    case zel::host::FailureKind::HostError:
      exception = errors.attr("HostError")(failure.text);
      break;
    case zel::host::FailureKind::Unknown:
      std::rethrow_exception(error);
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
}

}  // namespace lotpick::python
