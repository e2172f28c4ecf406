/*
 * Hands a Ctrl-C that arrived during a call back to Python. The constructor starts the core's
 * watch on the main thread alone, flag supplies what the call polls, and passOn comes after the
 * call, with its result.
 */
#include "sigint_watch.h"

#include <Python.h>
#include <pybind11/pybind11.h>

#include <csignal>

namespace py = pybind11;

namespace lotpick::python {
namespace {

// Python's signal handlers run on the main thread alone, so only its calls are interrupted.
unsigned long mainThread = 0;

}  // namespace

void rememberMainThread() {
  mainThread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

SigintWatch::SigintWatch() {
  if (PyThread_get_thread_ident() == mainThread) {
    watch_.emplace(frontend::SigintWatch::Takeover::OverAHandler);
  }
}

const frontend::InterruptFlag* SigintWatch::flag() const noexcept {
  return watch_ ? watch_->flag() : nullptr;
}

void SigintWatch::passOn(const frontend::Result& result) {
  if (!watch_ || !watch_->restore()) {
    return;
  }
  // This only marks the signal as arrived; PyErr_CheckSignals below runs the handler now, and if
  // that raises nothing, passOn returns normally.
  PyErr_SetInterruptEx(SIGINT);
  const bool interrupted =
      result.failure && result.failure->kind == frontend::FailureKind::Interrupted;
  if (interrupted && PyErr_CheckSignals() != 0) {
    throw py::error_already_set();
  }
}

}  // namespace lotpick::python
