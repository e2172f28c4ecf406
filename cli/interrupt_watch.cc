#include "cli/interrupt_watch.h"

#include <poll.h>
#include <semaphore.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>

namespace lotpick::cli {
namespace {

// Posted by the SIGINT handler (sem_post is async-signal-safe) to wake the watcher, and by the
// watch's end to let it go. One watch at a time, so one semaphore.
sem_t sigintCame;

void postSigint() noexcept { sem_post(&sigintCame); }

// The watcher's stack: a few frames of waits and writes, with room for the sanitizers' own.
constexpr std::size_t kWatcherStack = std::size_t{256} << 10;

// Writes all of `text` if `fd` takes it now, and nothing else: past the grace, a full pipe must
// not keep the process alive. A write of a few bytes that poll allows does not wait.
bool writeIfReady(int fd, std::string_view text) {
  pollfd ready{fd, POLLOUT, 0};
  return poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0 &&
         ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

std::string_view interruptedMessage(OutputEnd end) {
  switch (end) {
    case OutputEnd::RowCut:
      return "lotpick: interrupted; the last row is cut\n";
    case OutputEnd::ArrayOpen:
      return "lotpick: interrupted; the JSON array is not closed\n";
    case OutputEnd::Whole:
      break;
  }
  return "lotpick: interrupted\n";
}

InterruptWatch::InterruptWatch() : mainThread_(pthread_self()) {
  sem_init(&sigintCame, 0, 0);
  sigint_.emplace(frontend::SigintWatch::Takeover::UnlessIgnored,
                  frontend::SigintWatch::Waits::Interrupt, postSigint);
  if (sigint_->flag() == nullptr) {
    return;
  }
  // Started with every signal blocked, which it keeps: SIGINT goes to the threads that wait for
  // the command's reads, writes and calls.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_setstacksize(&attributes, kWatcherStack);
    pthread_t thread{};
    if (pthread_create(&thread, &attributes, watch, this) == 0) {
      watcher_ = thread;
    }
    pthread_attr_destroy(&attributes);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

InterruptWatch::~InterruptWatch() {
  if (watcher_) {
    {
      const std::lock_guard<std::mutex> held(stopLock_);
      stop_ = true;
    }
    stopped_.notify_one();
    sem_post(&sigintCame);
    pthread_join(*watcher_, nullptr);
  }
  sigint_.reset();  // SIGINT as it was, once nothing sends it any more
  sem_destroy(&sigintCame);
}

bool InterruptWatch::interrupted() const noexcept {
  const frontend::InterruptFlag* seen = flag();
  return seen != nullptr && seen->load(std::memory_order_relaxed);
}

void InterruptWatch::claimOutput() noexcept {
  int phase = kFree;
  if (phase_.compare_exchange_strong(phase, kClaimed, std::memory_order_acquire) ||
      phase == kClaimed) {
    return;
  }
  for (;;) {
    pause();  // the watcher is ending the process
  }
}

void InterruptWatch::releaseOutput(const char* owed) noexcept {
  owed_ = owed;
  phase_.store(kFree, std::memory_order_release);
}

// Step 1: wait for the signal. Step 2: give the run its grace. Step 3: take the output if the main
// thread is not writing, and end the process; otherwise interrupt the main thread every
// kKickPeriod, so that a write that waits fails and the writer sees graceOver().
void* InterruptWatch::watch(void* self) noexcept {
  InterruptWatch& watch = *static_cast<InterruptWatch*>(self);
  watch.awaitSignal();
  if (watch.stopsWithin(kGrace)) {
    return nullptr;
  }
  watch.graceOver_.store(true, std::memory_order_release);
  for (;;) {
    int phase = kFree;
    if (watch.phase_.compare_exchange_strong(phase, kTaken, std::memory_order_acquire)) {
      watch.endProcess();
    }
    pthread_kill(watch.mainThread_, SIGINT);
    if (watch.stopsWithin(kKickPeriod)) {
      return nullptr;
    }
  }
}

void InterruptWatch::awaitSignal() noexcept {
  while (sem_wait(&sigintCame) != 0) {
  }
}

// True when the watch ends within `wait` (at once, if it has ended).
bool InterruptWatch::stopsWithin(std::chrono::steady_clock::duration wait) noexcept {
  std::unique_lock<std::mutex> held(stopLock_);
  return stopped_.wait_for(held, wait, [this] { return stop_; });
}

void InterruptWatch::endProcess() const noexcept {
  OutputEnd end = OutputEnd::Whole;
  if (owed_ != nullptr && !writeIfReady(STDOUT_FILENO, owed_)) {
    end = OutputEnd::ArrayOpen;
  }
  writeIfReady(STDERR_FILENO, interruptedMessage(end));
  _exit(kInterruptedStatus);
}

}  // namespace lotpick::cli
