/*
 * Converts an optional Python integer to int64, clamping on overflow: 2^70 becomes 2^63 - 1.
 */
#include "threads_value.h"

#include <limits>

namespace py = pybind11;

namespace lotpick::python {

std::optional<std::int64_t> threadsOf(const py::object& threads) {
  if (threads.is_none()) {
    return std::nullopt;
  }
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(threads.ptr(), &overflow);
  if (overflow != 0) {
    return overflow > 0 ? std::numeric_limits<std::int64_t>::max()
                        : std::numeric_limits<std::int64_t>::min();
  }
  // A count of -1 is also a legitimate value, so only a pending Python error marks a failed
  // conversion.
  if (value == -1 && PyErr_Occurred() != nullptr) {
    throw py::error_already_set();
  }
  return value;
}

}  // namespace lotpick::python
