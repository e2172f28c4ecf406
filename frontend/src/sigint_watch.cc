#include <lotpick/frontend.h>

#include <csignal>

namespace lotpick::frontend {
namespace {

// Set by the handler, read by the calls, cleared by restore(); one watch at a time.
InterruptFlag sigintSeen{false};
// The watch's hook, if any: set before the handler is installed, read by the handler.
std::atomic<SigintWatch::Hook> sigintHook{nullptr};
static_assert(std::atomic<SigintWatch::Hook>::is_always_lock_free, "read in a signal handler");

void onSigint(int /*signal*/) {
  sigintSeen.store(true, std::memory_order_relaxed);
  if (const SigintWatch::Hook hook = sigintHook.load(std::memory_order_relaxed)) {
    hook();
  }
}

}  // namespace

SigintWatch::SigintWatch(Takeover takeover, Waits waits, Hook hook) {
  auto previous = std::make_shared<struct sigaction>();
  if (sigaction(SIGINT, nullptr, previous.get()) != 0) {
    return;
  }
  const bool handled = (previous->sa_flags & SA_SIGINFO) != 0 ||
                       (previous->sa_handler != SIG_IGN && previous->sa_handler != SIG_DFL);
  if (previous->sa_handler == SIG_IGN && (previous->sa_flags & SA_SIGINFO) == 0) {
    return;  // a job started with SIGINT ignored keeps ignoring it
  }
  if (takeover == Takeover::OverAHandler && !handled) {
    return;
  }
  struct sigaction watch {};
  watch.sa_handler = onSigint;
  sigemptyset(&watch.sa_mask);
  watch.sa_flags = waits == Waits::Restart ? SA_RESTART : 0;
  sigintSeen.store(false, std::memory_order_relaxed);
  sigintHook.store(hook, std::memory_order_relaxed);
  installed_ = sigaction(SIGINT, &watch, nullptr) == 0;
  previous_ = std::move(previous);
}

SigintWatch::~SigintWatch() { restore(); }

const std::atomic<bool>* SigintWatch::flag() const noexcept {
  return installed_ ? &sigintSeen : nullptr;
}

bool SigintWatch::restore() noexcept {
  if (!installed_) {
    return false;
  }
  installed_ = false;
  sigaction(SIGINT, static_cast<const struct sigaction*>(previous_.get()), nullptr);
  return sigintSeen.exchange(false, std::memory_order_relaxed);
}

}  // namespace lotpick::frontend
