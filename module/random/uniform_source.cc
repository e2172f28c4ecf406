#include "module/random/uniform_source.h"

#include "module/errors/msg_id_error.h"

#include <cassert>
#include <cstddef>
#include <cstring>

namespace lotpick {
namespace {

// The property of a stream object that names its stream.
constexpr const char* kStreamIdProperty = "StreamID";

// A stream id is an unsigned 64-bit integer stored in the first bytes of the property's data.
constexpr std::size_t kStreamIdBytes = sizeof(std::uint64_t);

// The id that names no stream.
constexpr std::uint64_t kNoStream = 0;

// Whether the array's data holds at least `bytes` bytes. An array without data (null real data)
// holds none, whatever its dimensions claim.
bool holdsAtLeast(const vxArray* value, std::size_t bytes) {
  if (realData(value) == nullptr) {
    return false;
  }
  const std::size_t elementSize = vxGetElementSize(value);
  if (elementSize == 0) {
    return false;  // an object array: its elements hold properties, not data
  }
  // Compared in elements rather than bytes, so that no product can wrap.
  const std::size_t elementsNeeded = (bytes + elementSize - 1) / elementSize;
  return vxGetNumberOfElements(value) >= elementsNeeded;
}

// The id that the stream object names, or kNoStream when it names none. Any value holding eight
// bytes or more is read as the id, whatever its class; a shorter one would be read past its end
// and so names no stream.
std::uint64_t readStreamId(const vxArray* streamObject) {
  const vxArray* value = vxGetProperty(streamObject, 0, kStreamIdProperty);
  if (value == nullptr || !holdsAtLeast(value, kStreamIdBytes)) {
    return kNoStream;
  }
  std::uint64_t id = kNoStream;
  std::memcpy(&id, realData(value), kStreamIdBytes);  // machine byte order, any alignment
  return id;
}

}  // namespace

StreamBinding bindStream(const vxArray* const inputs[]) {
  // Step 1: the id. Nothing of the stream object is tested before its property is read.
  const std::uint64_t id = readStreamId(inputs[0]);
  if (id == kNoStream) {
    raiseMsgIdError(tarvo::lotpick::InvalidHandle());
  }

  // Step 2: the one search of the call. find answers every id; a dead one derefs to null.
  StreamBinding binding;
  binding.registry = &knownRandstreams;
  binding.handle = knownRandstreams.find(id);

  // Step 3: prove the stream live now, through the registry even when find already recorded the
  // resource, so that an unusable stream ends the call before anything else is examined. deref may
  // record the resource in the handle; the binding keeps it for the fills.
  if (binding.registry->deref(binding.handle) == nullptr) {
    throw contextmgr::NullResourceException();
  }
  return binding;
}

randstream* resolveStream(StreamBinding& binding) {
  assert(binding.registry != nullptr);
  // A recorded resource is the stream itself: the registry need not be asked again.
  if (binding.handle.resource != nullptr) {
    return static_cast<randstream*>(binding.handle.resource);
  }
  void* stream = binding.registry->deref(binding.handle);
  if (stream == nullptr) {
    throw contextmgr::NullResourceException();  // the stream was removed since the binding
  }
  return static_cast<randstream*>(stream);
}

void UniformSource::fillUniforms(double* buffer, std::uint32_t count) {
  assert(count >= 1 && count <= kMaxUniformsPerFill);
  if (useDefaultStream) {
    pqRandu(buffer, count);
    return;
  }
  // Through the binding at each fill: a stream that the host recorded in the handle is used as
  // is, and the host keeps it alive until the call ends, so it serves the call even if it is
  // removed meanwhile; a handle without one asks the registry again, which answers null for a
  // removed stream.
  resolveStream(binding)->randuFcn(buffer, count);
}

}  // namespace lotpick
