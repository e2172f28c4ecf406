// The host's registries of live resources.
#include "calls/call_scope.h"

#include <contextmgr/resource_table.h>
#include <zelhost/switches.h>

#include <cstddef>
#include <cstring>

namespace contextmgr {

// The handle's opaque bytes hold the id; `resource` follows them directly.
static_assert(offsetof(ResourceTable::Handle, resource) == 8);
static_assert(sizeof(ResourceTable::Handle) == 8 + sizeof(void*));
static_assert(sizeof(std::uint64_t) == sizeof(ResourceTable::Handle::opaque));

NullResourceException::NullResourceException()
    : SimpleException("contextmgr:NullResource",
                      "The random stream no longer exists: it was deleted, or it was never "
                      "created in this session. Create a new stream and pass that one.") {}

const boost::exception_detail::clone_base* NullResourceException::clone() const {
  return new NullResourceException(*this);
}

void NullResourceException::rethrow() const { throw *this; }

ResourceTable::Handle ResourceTable::find(const std::uint64_t& id) const {
  zel::host::detail::callStats.findCalls += 1;
  zel::host::detail::notify(&zel::host::CallObserver::onFind, id);
  Handle handle{};
  std::memcpy(handle.opaque, &id, sizeof id);
  return handle;
}

void* ResourceTable::deref(Handle& handle) const {
  zel::host::detail::callStats.derefCalls += 1;
  std::uint64_t id = 0;
  std::memcpy(&id, handle.opaque, sizeof id);
  void* resource = lookup(id);
  zel::host::detail::notify(&zel::host::CallObserver::onDeref, resource != nullptr);
  if (resource != nullptr && zel::host::switches().derefRecordsResource) {
    handle.resource = resource;
  }
  return resource;
}

std::uint64_t ResourceTable::insert(std::shared_ptr<void> resource) {
  const std::uint64_t id = nextId_++;
  live_.emplace(id, std::move(resource));
  return id;
}

void* ResourceTable::lookup(std::uint64_t id) const {
  const auto found = live_.find(id);
  return found != live_.end() ? found->second.get() : nullptr;
}

bool ResourceTable::erase(std::uint64_t id) {
  const auto found = live_.find(id);
  if (found == live_.end()) {
    return false;
  }
  // A call that is running may hold the resource's pointer in a handle: it stays alive (but
  // derefs to null) until that call ends, so that a recorded `resource` never dangles.
  if (zel::host::detail::CallScope* call = zel::host::detail::currentCall()) {
    call->keepUntilEnd(std::move(found->second));
  }
  live_.erase(found);
  return true;
}

}  // namespace contextmgr
