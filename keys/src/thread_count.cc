#include "thread_count.h"

#include <oneapi/tbb/global_control.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace lotpick::keys {
namespace {

// The most threads a call has been seen able to start: the pool's workers, once started, stay, so
// a call that needs no more than this starts nothing new and need not try.
std::atomic<unsigned> provenThreads{1};

void* waitForRelease(void* release) {
  static_cast<std::atomic<bool>*>(release)->wait(false);
  return nullptr;
}

// The thread pool ends the process when it cannot start a worker (a pthread_create failure is an
// exception thrown where none may pass). So the call first starts `wanted` - 1 threads of the
// pool's stack size itself, all alive at once, and counts how many it got: the pool can start as
// many in the room they leave when they end. Costs some 20 us a thread, once per process for each
// new high of threads.
unsigned startableThreads(unsigned wanted) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return 1;
  }
  const std::size_t stack =
      tbb::global_control::active_value(tbb::global_control::thread_stack_size);
  pthread_attr_setstacksize(&attributes, stack);
  std::atomic<bool> release{false};
  std::vector<pthread_t> started;
  started.reserve(wanted - 1);
  while (started.size() + 1 < wanted) {
    pthread_t thread{};
    if (pthread_create(&thread, &attributes, waitForRelease, &release) != 0) {
      break;
    }
    started.push_back(thread);
  }
  pthread_attr_destroy(&attributes);
  release.store(true);
  release.notify_all();
  for (const pthread_t thread : started) {
    pthread_join(thread, nullptr);
  }
  return static_cast<unsigned>(started.size()) + 1;
}

}  // namespace

unsigned defaultThreadCount() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    const int count = CPU_COUNT(&cores);
    if (count > 0) {
      return static_cast<unsigned>(count);
    }
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

unsigned usableThreads(unsigned wanted) {
  const unsigned capped = std::clamp(wanted, 1U, defaultThreadCount());
  if (capped <= provenThreads.load(std::memory_order_relaxed)) {
    return capped;
  }
  const unsigned startable = startableThreads(capped);
  if (startable == capped) {
    unsigned proven = provenThreads.load(std::memory_order_relaxed);
    while (proven < capped &&
           !provenThreads.compare_exchange_weak(proven, capped, std::memory_order_relaxed)) {
    }
  }
  return startable;
}

}  // namespace lotpick::keys
