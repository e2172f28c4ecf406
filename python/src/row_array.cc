/*
 * Wraps a drawn row as a numpy array that shares the row's memory, or raises the failure in its
 * place.
 */
#include "row_array.h"

#include "package_error.h"

#include <memory>
#include <utility>

namespace py = pybind11;

namespace lotpick::python {

py::array_t<std::int64_t> rowArray(frontend::Row row) {
  const auto count = static_cast<py::ssize_t>(row.indices.size());
  if (count == 0) {
    return py::array_t<std::int64_t>(0);
  }
  // A capsule holds a bare pointer, so the shared_ptr moves to the heap; the unique_ptr frees it
  // if making the capsule throws.
  auto storage = std::make_unique<std::shared_ptr<void>>(std::move(row.storage));
  const py::capsule owner(storage.get(),
                          [](void* held) { delete static_cast<std::shared_ptr<void>*>(held); });
  static_cast<void>(storage.release());  // the capsule owns it now
  return {{count}, {static_cast<py::ssize_t>(sizeof(std::int64_t))}, row.indices.data(), owner};
}

py::array_t<std::int64_t> rowOrRaise(frontend::Result result) {
  if (result.failure) {
    raise(*result.failure);
  }
  return rowArray(std::move(result.row));
}

}  // namespace lotpick::python
