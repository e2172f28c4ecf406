// Where one call's uniform variates come from: the host's default stream, or the stream that a
// stream object names.
#pragma once

#include "module/host/host_arrays.h"
#include "module/host/host_random.h"

#include <cstdint>

namespace lotpick {

// The most variates one fill delivers, and so the draw loop's batch: one request to the source
// per 100 draws keeps the stream's per-call cost out of the draw, and 800 bytes of buffer fit the
// loop's own frame.
inline constexpr std::uint32_t kMaxUniformsPerFill = 100;

// Names one caller-given stream for the length of one call. Copied whole.
struct StreamBinding {
  const contextmgr::ResourceTable* registry = nullptr;  // always &knownRandstreams when bound
  contextmgr::ResourceTable::Handle handle{};           // as find gave it, and deref updated it
};

// Reads the stream object's "StreamID" (the first of `inputs`, element 0), looks the id up once
// and proves the stream live. Raises InvalidHandle for a missing, too short or zero id, and throws
// NullResourceException for an id that names no live stream.
StreamBinding bindStream(const vxArray* const inputs[]);

// The bound stream: the handle's recorded resource when there is one, otherwise the registry's
// answer. Throws NullResourceException when the stream is gone.
randstream* resolveStream(StreamBinding& binding);

// The call's source of variates. Lives in the entry point's frame for one call.
struct UniformSource {
  bool useDefaultStream = true;  // exactly two inputs
  StreamBinding binding;         // all zero, and unused, with the default stream

  // Writes `count` (1 to 100) fresh variates into buffer[0] .. buffer[count - 1].
  void fillUniforms(double* buffer, std::uint32_t count);
};

}  // namespace lotpick
