// Ctrl-C during a call. R takes SIGINT with a handler that only marks an interrupt as pending,
// to be acted on when R next checks; a call into the plug-in or the keys method runs no R code,
// so a long call would finish first and the interrupt would fire later, wherever R happens to
// be then (after the caller's tryCatch, for instance). Instead, while a call runs, a handler of
// the package's own takes SIGINT and sets a flag that the call watches: the call ends at its
// next check, and the front end then raises R's own interrupt before it returns to R.
#pragma once

#include <lotpick/frontend.h>

#include <csignal>

namespace lotpick::r {

// Installs the package's SIGINT handler for its lifetime, when SIGINT has a handler (a session
// that ignores SIGINT, or left it to the system, keeps that). R is single-threaded: make and end
// it on R's thread.
class SigintWatch {
 public:
  SigintWatch();
  ~SigintWatch();
  SigintWatch(const SigintWatch&) = delete;
  SigintWatch& operator=(const SigintWatch&) = delete;

  // The flag for the call to watch; null when SIGINT is not watched.
  [[nodiscard]] const frontend::InterruptFlag* flag() const noexcept;

  // Puts R's handler back; if a SIGINT came while the call ran, whatever its outcome, throws
  // Rcpp's interrupt, which the export wrapper turns into R's interrupt once every C++ frame of
  // the call is gone. Call it last, with nothing left to free.
  void passOn();

 private:
  void restore() noexcept;

  bool installed_ = false;
  struct sigaction r_ {};
};

}  // namespace lotpick::r
