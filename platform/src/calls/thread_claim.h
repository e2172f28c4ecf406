// The host's guard against use from two threads at once. Internal to the host.
//
// The host is single-threaded by contract: its call state, its streams and its registry are plain
// data. A second thread that calls in while one is using the host must be refused before it
// touches any of that, reliably, and without harming the first: so the host belongs to one
// thread at a time, taken and given back with one atomic operation each.
#pragma once

namespace zel::host::detail {

// Claims the host for the calling thread for the object's lifetime. On the thread that holds the
// host already it claims nothing and gives nothing back, so that a module call may use the host
// functions (an observer may remove a stream mid-call). On any other thread while the host is
// held, it raises a HostError that says so, naming `function`, and changes nothing.
class ThreadClaim {
 public:
  explicit ThreadClaim(const char* function);
  ~ThreadClaim();
  ThreadClaim(const ThreadClaim&) = delete;
  ThreadClaim& operator=(const ThreadClaim&) = delete;

 private:
  bool claimed_ = false;
};

// True when the calling thread holds the host (inside a ThreadClaim's lifetime).
bool holdsHost() noexcept;

}  // namespace zel::host::detail
