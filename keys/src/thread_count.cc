#include "thread_count.h"

#include <oneapi/tbb/global_control.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// The address space a thread of the pool takes beyond its stack: the C library gives each thread
// that allocates its own heap arena, reserved 64 MiB at a time.
constexpr std::uint64_t kArenaReserve = std::uint64_t{64} << 20;

// Under a cap on the address space (ulimit -v), how many threads fit in half the room left, the
// other half kept for the call's own buffers; no cap, no bound. A trial of the stacks alone is not
// enough there: the pool starts its workers while the call allocates, and each worker's first
// allocation reserves an arena, so room the trial saw free is gone when a worker starts.
unsigned threadsWithinAddressCap(unsigned wanted, std::size_t stack) {
  rlimit cap{};
  if (getrlimit(RLIMIT_AS, &cap) != 0 || cap.rlim_cur == RLIM_INFINITY) {
    return wanted;
  }
  unsigned long pages = 0;  // NOLINT(google-runtime-int): the type fscanf's %lu writes
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    const int read = std::fscanf(statm, "%lu", &pages);  // NOLINT(cert-err34-c): 0 on failure
    std::fclose(statm);
    if (read != 1) {
      pages = 0;
    }
  }
  const std::uint64_t used =
      std::uint64_t{pages} * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t room = cap.rlim_cur > used ? (cap.rlim_cur - used) / 2 : 0;
  const std::uint64_t perThread = stack + kArenaReserve;
  return static_cast<unsigned>(std::min<std::uint64_t>(wanted, 1 + room / perThread));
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
  const std::size_t stack =
      tbb::global_control::active_value(tbb::global_control::thread_stack_size);
  const unsigned capped =
      threadsWithinAddressCap(std::clamp(wanted, 1U, defaultThreadCount()), stack);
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
