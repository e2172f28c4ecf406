/*
 * Turns a Python thread count into an optional int64; a count outside int64's range is clamped or
 * refused according to its sign.
 */
#include "threads_value.h"

#include "package_error.h"

#include <limits>

namespace py = pybind11;

namespace lotpick::python {

std::optional<std::int64_t> threadsOf(const py::object& threads) {
  if (threads.is_none()) {
    return std::nullopt;
  }
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(threads.ptr(), &overflow);
  if (overflow > 0) {
    return std::numeric_limits<std::int64_t>::max();  // capped by the core as any large count
  }
  if (overflow < 0) {
    raise(frontend::threadsRefusal(frontend::Misuse::TooFewThreads, std::string(py::str(threads))));
  }
  // -1 is both a possible value and the error return, so only a pending Python error tells them
  // apart.
  if (value == -1 && PyErr_Occurred() != nullptr) {
    throw py::error_already_set();
  }
  return value;
}

void refuseThreads(const std::string& shown) {
  raise(frontend::threadsRefusal(frontend::Misuse::ThreadsNotWhole, shown));
}

}  // namespace lotpick::python
