// The host's registries of live resources (random streams among them).
#pragma once

#include <fl/except.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace contextmgr {

// Thrown when a handle names no live resource.
class NullResourceException final : public fl::except::SimpleException {
 public:
  NullResourceException();

  const boost::exception_detail::clone_base* clone() const override;
  void rethrow() const override;
};

// A registry seen without its resource type. Ids are unsigned 64-bit and never 0.
class ResourceTable {
 public:
  // What find hands out. The first eight bytes are the registry's own; `resource`, when not null,
  // is the live resource itself, which a holder may use without asking the registry again.
  struct Handle {
    unsigned char opaque[8];
    void* resource;
  };

  // A handle for any id; an id that names no resource gives a handle that derefs to null.
  Handle find(const std::uint64_t& id) const;

  // The live resource that the handle names, or null. May record the resource in the handle.
  void* deref(Handle& handle) const;

  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

 protected:
  ResourceTable() = default;
  ~ResourceTable() = default;

  std::uint64_t insert(std::shared_ptr<void> resource);
  void* lookup(std::uint64_t id) const;
  bool erase(std::uint64_t id);

 private:
  std::unordered_map<std::uint64_t, std::shared_ptr<void>> live_;
  std::uint64_t nextId_ = 1;
};

// A registry of resources of one type.
template <class T>
class ResourceManager : public ResourceTable {
 public:
  ResourceManager() = default;

  // Registers the resource under a fresh id, never 0, and returns the id.
  std::uint64_t add(std::shared_ptr<T> resource) { return insert(std::move(resource)); }
  // The live resource of that id, or null.
  T* get(std::uint64_t id) const { return static_cast<T*>(lookup(id)); }
  // Removes the resource; false when the id names none.
  bool remove(std::uint64_t id) { return erase(id); }
};

}  // namespace contextmgr
