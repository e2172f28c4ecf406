#include "sigint_watch.h"

#include <Python.h>
#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace lotpick::python {
namespace {

// Set by the handler, read by the host's fills, cleared by passOn; only one call at a time
// watches it (the main thread's).
frontend::InterruptFlag sigintSeen{false};

unsigned long mainThread = 0;

void onSigint(int /*signal*/) { sigintSeen.store(true, std::memory_order_relaxed); }

bool isInterrupted(const frontend::Result& result) {
  return result.failure && result.failure->kind == frontend::FailureKind::Interrupted;
}

}  // namespace

void rememberMainThread() {
  mainThread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

SigintWatch::SigintWatch() {
  if (PyThread_get_thread_ident() != mainThread || sigaction(SIGINT, nullptr, &python_) != 0) {
    return;
  }
  if ((python_.sa_flags & SA_SIGINFO) == 0 &&
      (python_.sa_handler == SIG_IGN || python_.sa_handler == SIG_DFL)) {
    return;
  }
  struct sigaction watch {};
  watch.sa_handler = onSigint;
  sigemptyset(&watch.sa_mask);
  watch.sa_flags = SA_RESTART;
  sigintSeen.store(false, std::memory_order_relaxed);
  installed_ = sigaction(SIGINT, &watch, nullptr) == 0;
}

SigintWatch::~SigintWatch() { restore(); }

const frontend::InterruptFlag* SigintWatch::flag() const noexcept {
  return installed_ ? &sigintSeen : nullptr;
}

void SigintWatch::restore() noexcept {
  if (installed_) {
    installed_ = false;
    sigaction(SIGINT, &python_, nullptr);
  }
}

void SigintWatch::passOn(const frontend::Result& result) {
  const bool watched = installed_;
  restore();
  if (!watched || !sigintSeen.exchange(false, std::memory_order_relaxed)) {
    return;
  }
  PyErr_SetInterruptEx(SIGINT);
  if (isInterrupted(result) && PyErr_CheckSignals() != 0) {
    throw py::error_already_set();
  }
}

}  // namespace lotpick::python
