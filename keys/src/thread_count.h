// How many threads the keys method uses by default.
#pragma once

namespace lotpick::keys {

// The number of cores this process may run on (its affinity mask), at least 1.
unsigned defaultThreadCount();

}  // namespace lotpick::keys
