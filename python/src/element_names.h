// A front end's own names for what a refusal names (a frame's row label, a group's label), given
// as Python callables: the one way every binding hands them to the front-end core.
#pragma once

#include <lotpick/frontend.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>

namespace lotpick::python {

// `name(i)` as Python's str, called with the GIL taken again on the calling thread (the core calls
// a Naming only while it words a refusal, after the draw). What the callable raises is kept and
// raised by raiseIfFailed once the call is over, in place of the call's own outcome: no Python
// exception crosses the core.
class ElementNames {
 public:
  explicit ElementNames(pybind11::object name) : name_(std::move(name)) {}

  // None gives no Naming: the core's own wording. The Naming refers to this object, which must
  // outlive the call.
  frontend::Naming naming() {
    if (name_.is_none()) {
      return {};
    }
    return [this](std::uint64_t index) {
      const pybind11::gil_scoped_acquire held;
      try {
        return pybind11::str(name_(index)).cast<std::string>();
      } catch (pybind11::error_already_set& raised) {
        failed_ = std::move(raised);
        return std::string();
      }
    };
  }

  void raiseIfFailed() {
    if (failed_) {
      throw std::move(*failed_);
    }
  }

 private:
  pybind11::object name_;
  std::optional<pybind11::error_already_set> failed_;
};

}  // namespace lotpick::python
