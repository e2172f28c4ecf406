// The threads that the groups' work runs on: a TBB arena of the request's count.
#pragma once

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>

namespace lotpick::frontend {

// Runs `body` on an arena of `threads` threads, as keysThreads counts them (0: every core the
// process may use), capped at that many cores: more would only wait for one. Every parallel loop
// inside `body` runs on the arena's threads alone; with one, on the calling thread.
template <class Body>
void onThreads(unsigned threads, Body&& body) {
  const int cores = tbb::info::default_concurrency();
  const int count = threads == 0 ? cores : std::min(static_cast<int>(threads), cores);
  tbb::task_arena arena(count);
  arena.execute(body);
}

}  // namespace lotpick::frontend
