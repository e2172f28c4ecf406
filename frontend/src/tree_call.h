// The tree's calls of one request: the host arrays and the stream, made once for every call.
#pragma once

#include <lotpick/frontend.h>
#include <zelhost/arrays.h>
#include <zelhost/call.h>

#include <cstdint>
#include <vector>

namespace lotpick::frontend {

// Made and run under the session's lock.
class TreeCall {
 public:
  // Copies the weights into the host's array and makes the call's stream (Source::Seed and
  // Source::Replay register one, removed again at the end).
  explicit TreeCall(const Request& request);
  ~TreeCall();
  TreeCall(const TreeCall&) = delete;
  TreeCall& operator=(const TreeCall&) = delete;

  // One call of the plug-in: each call draws on from the same stream.
  Result run(zel::host::EntryPoint entry, const InterruptFlag* interrupt);

 private:
  const Request& request_;
  std::uint64_t ownStream_ = 0;  // a stream registered for this request alone, or 0
  zel::host::ArrayPtr weights_;
  zel::host::ArrayPtr k_;
  zel::host::ArrayPtr streamObject_;
  std::vector<const vxArray*> inputs_;
};

}  // namespace lotpick::frontend
