// How many threads a keys call runs on.
#pragma once

namespace lotpick::keys {

// The number of cores this process may run on (its affinity mask), at least 1.
unsigned defaultThreadCount();

// Of `wanted` threads (at least 1) for one call, how many it can run on: at most the cores this
// process may use (more would only wait for a core, and the thread pool warns on standard error
// when asked for more workers than it has), and at most what the system lets start (the calling
// thread and the workers whose stacks it could create), under a cap on the address space at most
// what fits in half the room left, at least 1.
unsigned usableThreads(unsigned wanted);

}  // namespace lotpick::keys
