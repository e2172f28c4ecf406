// The host's own record behind every vxArray handle. Internal to the host.
#pragma once

#include <vx/array_api.h>
#include <zelhost/arrays.h>

#include "memory/scratch_allocator.h"

#include <cassert>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::host::detail {

struct Property {
  std::string name;
  ArrayPtr value;
};

// Every vxArray that the host hands out is the header of one HostArray, so a handle converts back
// with a static_cast. Invariants: dims has at least two entries and no trailing 1 beyond the
// second; `real` holds numberOfElements * elementSize bytes (at least one, so that an empty complex
// array still has a non-null imagData), except for an unbacked array, which has none;
// `properties` has one entry per element for an object array and none otherwise.
struct HostArray : vxArray {
  vxClassID classId = vxUNKNOWN_CLASS;
  std::vector<std::size_t> dims;
  std::size_t elementSize = 0;
  std::size_t dataBytes = 0;
  // The data live in blocks of the scratch allocator, so that a large array costs what a large
  // scratch block costs: memory in huge pages, from the storage of a freed large array where the
  // pool has one of about the size, else zeroed by the kernel. The deleter hands large ones back
  // to the pool.
  std::optional<ScratchBlock> real;
  std::optional<ScratchBlock> imag;
  std::vector<std::vector<Property>> properties;
};

inline const HostArray& record(const vxArray* array) {
  assert(array != nullptr);
  return *static_cast<const HostArray*>(array);
}
inline HostArray& record(vxArray* array) {
  assert(array != nullptr);
  return *static_cast<HostArray*>(array);
}

std::size_t elementCount(const std::vector<std::size_t>& dims);

}  // namespace zel::host::detail
