// The host's random-number library: streams of uniform variates, the default stream and the
// registry of live streams.
#pragma once

#include <contextmgr/resource_table.h>

#include <cstdint>

class randstream {
 public:
  randstream(const randstream&) = delete;
  randstream& operator=(const randstream&) = delete;
  virtual ~randstream();

  // Writes `count` uniform variates into out[0] .. out[count - 1] and advances the stream by as
  // many. Defined for double.
  template <class T>
  void randuFcn(T* out, std::uint32_t count);

  // The id under which the stream is registered; 0 for the default stream and unregistered ones.
  [[nodiscard]] std::uint64_t id() const noexcept { return id_; }

 protected:
  randstream() = default;

 private:
  virtual void generate(double* out, std::uint32_t count) = 0;

  std::uint64_t id_ = 0;
  friend class StreamRegistration;
};

template <>
void randstream::randuFcn<double>(double* out, std::uint32_t count);

// Writes `count` variates of the host's default stream into out[0] .. out[count - 1].
void pqRandu(double* out, std::uint32_t count);

// The host's one registry of live streams.
extern contextmgr::ResourceManager<randstream> knownRandstreams;
