// The Python process's one host front end: the loaded plug-in, the registry of streams and the
// default stream, all behind one lock.
#pragma once

#include <zelhost/arrays.h>
#include <zelhost/call.h>
#include <zelhost/interrupt.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lotpick::python {

// The host runs one call at a time on one thread, and its registry and default stream are not
// guarded. Every use of the host from Python takes this lock, and takes it with the GIL released,
// so that a thread waiting here never holds up the thread that draws (which needs the GIL back
// only after it let go of the lock).
std::mutex& hostLock();

// Runs `body` under the host lock. Call it with the GIL released.
template <class Body>
auto withHost(Body&& body) {
  const std::lock_guard<std::mutex> held(hostLock());
  return body();
}

// Loads the plug-in (once: later calls keep the first one) and keeps it loaded for the life of
// the process, since an error or an array that Python still holds may come from its code. Raises
// HostError when the file cannot be loaded. Call it under the host lock.
void loadPlugin(const std::string& path);

// The output of a call that returned, or the error that left it.
struct CallResult {
  zel::host::ArrayPtr row;
  std::exception_ptr error;
};

// One call of the plug-in: the stream form when streamId is given, else the two-input form. Must
// be called with the GIL released: it takes the host lock itself. On success the 1-by-k row of
// element numbers has been turned in place into 0-based int64 indices.
// A set `interrupt` flag ends the call at its next fill with a CallInterrupted.
CallResult callPlugin(int outputCount, const vxArray* w, const vxArray* k,
                      std::optional<std::uint64_t> streamId,
                      const zel::host::InterruptFlag* interrupt = nullptr);

}  // namespace lotpick::python
