// The host's random-number library: the stream interface, the default stream and the registry.
#include "call_scope.h"
#include "default_stream.h"

#include <hostrandom/randstream.h>

contextmgr::ResourceManager<randstream> knownRandstreams;

randstream::~randstream() = default;

// Every fill passes here, so the counts and the observer see each one with its stream.
template <>
void randstream::randuFcn<double>(double* out, std::uint32_t count) {
  zel::host::detail::callStats.fills += 1;
  zel::host::detail::callStats.variates += count;
  zel::host::detail::notify(&zel::host::CallObserver::onFill, id_, count);
  generate(out, count);
}

void pqRandu(double* out, std::uint32_t count) {
  zel::host::detail::defaultStream().randuFcn(out, count);
}
