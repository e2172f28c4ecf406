// The host's default stream. Internal to the host.
#pragma once

#include <hostrandom/randstream.h>

namespace zel::host::detail {

// The stream that pqRandu draws from; a standard stream seeded with 0 until reseeded or replaced.
randstream& defaultStream();

}  // namespace zel::host::detail
