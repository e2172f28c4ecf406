/*
 * Swaps the process's SIGINT handler for one that only sets a flag. Putting the old handler back
 * and throwing the interrupt are separate steps, so that the destructor can do the first without
 * the second.
 */
#include "sigint_watch.h"

#include <Rcpp.h>

namespace lotpick::r {
namespace {

// Set by the handler, read by the call, cleared when a watch begins; one call at a time.
frontend::InterruptFlag sigintSeen{false};

void onSigint(int /*signal*/) { sigintSeen.store(true, std::memory_order_relaxed); }

}  // namespace

SigintWatch::SigintWatch() {
  if (sigaction(SIGINT, nullptr, &r_) != 0) {
    return;
  }
  // With SA_SIGINFO the handler is in sa_sigaction, so sa_handler is compared only without it.
  if ((r_.sa_flags & SA_SIGINFO) == 0 && (r_.sa_handler == SIG_IGN || r_.sa_handler == SIG_DFL)) {
    return;
  }
  struct sigaction watch {};
  watch.sa_handler = onSigint;
  sigemptyset(&watch.sa_mask);
  watch.sa_flags = SA_RESTART;
  // Cleared before the handler goes in, so a SIGINT right after installation is not lost.
  sigintSeen.store(false, std::memory_order_relaxed);
  installed_ = sigaction(SIGINT, &watch, nullptr) == 0;
}

SigintWatch::~SigintWatch() { restore(); }

const frontend::InterruptFlag* SigintWatch::flag() const noexcept {
  return installed_ ? &sigintSeen : nullptr;
}

void SigintWatch::restore() noexcept {
  if (installed_) {
    // Makes the destructor's call after passOn() do nothing.
    installed_ = false;
    sigaction(SIGINT, &r_, nullptr);
  }
}

void SigintWatch::passOn() {
  const bool watched = installed_;
  restore();
  if (watched && sigintSeen.exchange(false, std::memory_order_relaxed)) {
    throw Rcpp::internal::InterruptedException();
  }
}

}  // namespace lotpick::r
