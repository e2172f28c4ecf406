#include "failure_of.h"
#include "keys_call.h"
#include "request_rules.h"
#include "tree_call.h"

#include <hostrandom/randstream.h>
#include <zelhost/module_loader.h>
#include <zelhost/streams.h>

#include <pthread.h>
#include <ctime>

#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace lotpick::frontend {
namespace {

// The host runs one call at a time on one thread, and its registry and default stream are not
// guarded: every use of the host goes through this lock. The keys method touches no host state
// and runs outside it (but for the default stream's seed). A call given an interrupt flag waits
// for it through hostLockUnlessInterrupted.
std::mutex& hostLock() {
  static std::mutex lock;
  return lock;
}

// How long a call with an interrupt flag waits for the lock between two looks at its flag: a call
// blocked behind another thread's ends this soon after the flag is set.
constexpr long kLockWaitSliceNs = 10'000'000;

// The lock for a call, or none when its interrupt flag was set while another thread held it. A
// call without a flag waits as long as it takes. std::mutex is a pthread mutex here, whose handle
// takes a timed wait on the monotonic clock (std::mutex offers none); the lock, once had, is
// handed to the unique_lock.
std::optional<std::unique_lock<std::mutex>> hostLockUnlessInterrupted(
    const InterruptFlag* interrupt) {
  std::mutex& lock = hostLock();
  if (interrupt == nullptr) {
    return std::unique_lock<std::mutex>(lock);
  }
  while (!lock.try_lock()) {
    if (interrupt->load(std::memory_order_relaxed)) {
      return std::nullopt;
    }
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    constexpr long kNsPerSecond = 1'000'000'000;
    until.tv_nsec += kLockWaitSliceNs;
    until.tv_sec += until.tv_nsec / kNsPerSecond;
    until.tv_nsec %= kNsPerSecond;
    if (pthread_mutex_clocklock(lock.native_handle(), CLOCK_MONOTONIC, &until) == 0) {
      break;
    }
  }
  return std::unique_lock<std::mutex>(lock, std::adopt_lock);
}

// Kept loaded for the life of the process: an error or a row that a caller still holds may come
// from its code.
std::unique_ptr<zel::host::LoadedModule>& plugin() {
  static std::unique_ptr<zel::host::LoadedModule> loaded;
  return loaded;
}

// 52 bits of each of two variates (a variate is ((x >> 12) + 0.5) * 2^-52 of a 64-bit output x),
// so the default stream's seed fixes the result. Under the lock.
std::uint64_t drawKeysSeed() {
  double variates[2] = {0.0, 0.0};
  pqRandu(variates, 2);
  constexpr std::uint64_t kLow52 = (std::uint64_t{1} << 52) - 1;
  const auto high = static_cast<std::uint64_t>(variates[0] * 0x1p52) & kLow52;
  const auto low = static_cast<std::uint64_t>(variates[1] * 0x1p52) & kLow52;
  return (high << 12) ^ low;
}

// The keys' seed of a request that misuseOf passed, or none when the interrupt flag was set while
// the call waited for the lock (the default stream's seed is drawn under it).
std::optional<std::uint64_t> keysSeedOf(const Request& request, const InterruptFlag* interrupt) {
  if (request.source == Source::Seed) {
    return request.seed;
  }
  const std::optional<std::unique_lock<std::mutex>> held = hostLockUnlessInterrupted(interrupt);
  if (!held) {
    return std::nullopt;
  }
  return drawKeysSeed();
}

std::optional<Failure> treeCalls(const Request& request, std::uint32_t times,
                                 const std::function<bool(const Result&)>& each,
                                 const InterruptFlag* interrupt) {
  const std::optional<std::unique_lock<std::mutex>> held = hostLockUnlessInterrupted(interrupt);
  if (!held) {
    return interruptedFailure();
  }
  if (!plugin()) {
    return hostFailure("the lotpick plug-in is not loaded");
  }
  TreeCall call(request);
  for (std::uint32_t i = 0; i < times; ++i) {
    if (i > 0 && interrupt != nullptr && interrupt->load(std::memory_order_relaxed)) {
      return interruptedFailure();
    }
    Result result = call.run(plugin()->entry(), interrupt);
    if (result.failure) {
      return std::move(result.failure);
    }
    if (!each(result)) {
      break;
    }
  }
  return std::nullopt;
}

std::optional<Failure> keysCalls(const Request& request, std::uint32_t times,
                                 const std::function<bool(const Result&)>& each,
                                 const InterruptFlag* interrupt) {
  const std::optional<std::uint64_t> seed = keysSeedOf(request, interrupt);
  if (!seed) {
    return interruptedFailure();
  }
  for (std::uint32_t i = 0; i < times; ++i) {
    if (i > 0 && interrupt != nullptr && interrupt->load(std::memory_order_relaxed)) {
      return interruptedFailure();
    }
    Result result = runKeys(request, *seed, interrupt);
    if (result.failure) {
      return std::move(result.failure);
    }
    if (!each(result)) {
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

Session& Session::process() {
  static Session session;
  return session;
}

std::optional<Failure> Session::load(const std::string& path) {
  const std::lock_guard<std::mutex> held(hostLock());
  try {
    if (!plugin()) {
      plugin() = std::make_unique<zel::host::LoadedModule>(path);
    }
  } catch (...) {
    return failureOf(std::current_exception());
  }
  return std::nullopt;
}

std::optional<Failure> Session::callEach(const Request& request, std::uint32_t times,
                                         const std::function<bool(const Result&)>& each,
                                         const InterruptFlag* interrupt) {
  if (std::optional<Failure> misuse = misuseOf(request)) {
    return misuse;
  }
  try {
    return request.method == Method::Keys ? keysCalls(request, times, each, interrupt)
                                          : treeCalls(request, times, each, interrupt);
  } catch (...) {
    // Setting up the call failed (no memory for the host's arrays, a stream that cannot be
    // registered): reported as a call's failure.
    return failureOf(std::current_exception());
  }
}

Result Session::call(const Request& request, const InterruptFlag* interrupt) {
  Result kept;
  std::optional<Failure> failure = callEach(
      request, 1,
      [&kept](const Result& result) {
        kept = result;
        return true;
      },
      interrupt);
  if (failure) {
    kept = {};
    kept.failure = std::move(failure);
  }
  return kept;
}

std::uint64_t Session::newStream(std::uint64_t seed) {
  const std::lock_guard<std::mutex> held(hostLock());
  return zel::host::registerStream(zel::host::makeMersenneStream(seed));
}

std::uint64_t Session::newReplayStream(std::vector<double> variates) {
  const std::lock_guard<std::mutex> held(hostLock());
  return zel::host::registerStream(zel::host::makeReplayStream(std::move(variates)));
}

bool Session::removeStream(std::uint64_t id) {
  const std::lock_guard<std::mutex> held(hostLock());
  return zel::host::removeStream(id);
}

void Session::reseedDefaultStream(std::uint64_t seed) {
  const std::lock_guard<std::mutex> held(hostLock());
  zel::host::reseedDefaultStream(seed);
}

void Session::replayOnDefaultStream(std::vector<double> variates) {
  const std::lock_guard<std::mutex> held(hostLock());
  zel::host::setDefaultStream(zel::host::makeReplayStream(std::move(variates)));
}

std::uint64_t Session::seedFromDefaultStream() {
  const std::lock_guard<std::mutex> held(hostLock());
  return drawKeysSeed();
}

void Session::releaseMemory() {
  {
    const std::lock_guard<std::mutex> held(hostLock());
    zel::host::releaseScratchMemory();
  }
  // Outside the host's lock, as keys calls run: the keys' kept mappings have a lock of their own.
  keys::releaseKeptMemory();
}

// NOLINTNEXTLINE(readability-make-member-function-const): it holds the process's one lock.
void Session::holdForFork() { hostLock().lock(); }

void Session::releaseAfterFork() { hostLock().unlock(); }

}  // namespace lotpick::frontend
