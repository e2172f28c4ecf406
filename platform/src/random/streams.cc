// The host's generators, the default stream that pqRandu draws from, and the host's side of the
// stream library.
#include "calls/call_scope.h"

#include <zelhost/host_errors.h>
#include <zelhost/streams.h>

#include <cassert>
#include <random>
#include <string>
#include <utility>

// The one way to give a stream its registry id.
class StreamRegistration {
 public:
  static void setId(randstream& stream, std::uint64_t id) { stream.id_ = id; }
};

namespace zel::host {
namespace {

// The standard generator. Each variate comes from one 64-bit output x: its top 52 bits, plus one
// half, scaled by 2^-52. Every step is exact in doubles (x >> 12 has 52 bits, adding 0.5 needs the
// 53rd), so the variates are the odd multiples of 2^-53 in (0, 1): never 0, never 1.
class MersenneStream final : public randstream {
 public:
  explicit MersenneStream(std::uint64_t seed) : engine_(seed) {}

 private:
  // Costs one engine step per variate; no allocation.
  void generate(double* out, std::uint32_t count) override {
    constexpr double kScale = 0x1p-52;
    for (std::uint32_t i = 0; i < count; ++i) {
      out[i] = (static_cast<double>(engine_() >> 12) + 0.5) * kScale;
    }
  }

  std::mt19937_64 engine_;
};

// Delivers a fixed list of variates in order, for tests that need exact values (0 and 1 included).
class ReplayStream final : public randstream {
 public:
  explicit ReplayStream(std::vector<double> variates) : variates_(std::move(variates)) {}

 private:
  void generate(double* out, std::uint32_t count) override {
    assert(next_ <= variates_.size());
    const std::size_t left = variates_.size() - next_;
    if (count > left) {
      throw ReplayExhausted("replay stream ran out: asked for " + std::to_string(count) +
                            " variates, " + std::to_string(left) + " of " +
                            std::to_string(variates_.size()) + " left");
    }
    std::copy_n(variates_.begin() + static_cast<std::ptrdiff_t>(next_), count, out);
    next_ += count;
  }

  std::vector<double> variates_;
  std::size_t next_ = 0;  // invariant: next_ <= variates_.size()
};

std::shared_ptr<randstream>& defaultSlot() {
  static std::shared_ptr<randstream> stream = makeMersenneStream(0);
  return stream;
}

}  // namespace

std::shared_ptr<randstream> makeMersenneStream(std::uint64_t seed) {
  return std::make_shared<MersenneStream>(seed);
}

std::shared_ptr<randstream> makeReplayStream(std::vector<double> variates) {
  return std::make_shared<ReplayStream>(std::move(variates));
}

std::uint64_t registerStream(std::shared_ptr<randstream> stream) {
  const detail::ThreadClaim claim("registerStream");
  if (!stream) {
    throw HostError("registerStream: the stream is null");
  }
  if (stream->id() != 0) {
    throw HostError("registerStream: the stream is already registered as " +
                    std::to_string(stream->id()));
  }
  randstream& registered = *stream;
  const std::uint64_t id = knownRandstreams.add(std::move(stream));
  StreamRegistration::setId(registered, id);
  return id;
}

bool removeStream(std::uint64_t id) {
  const detail::ThreadClaim claim("removeStream");
  return knownRandstreams.remove(id);
}

void reseedDefaultStream(std::uint64_t seed) { setDefaultStream(makeMersenneStream(seed)); }

// The stream being replaced may be in the middle of a fill of the running call (an observer may
// replace it), so it lives until the call ends.
void setDefaultStream(std::shared_ptr<randstream> stream) {
  const detail::ThreadClaim claim("setDefaultStream");
  if (!stream) {
    throw HostError("setDefaultStream: the stream is null");
  }
  std::shared_ptr<randstream> previous = std::exchange(defaultSlot(), std::move(stream));
  if (detail::CallScope* call = detail::currentCall()) {
    call->keepUntilEnd(std::move(previous));
  }
}

}  // namespace zel::host

// The module's draws from the default stream, through the same fill as any other stream's.
void pqRandu(double* out, std::uint32_t count) { zel::host::defaultSlot()->randuFcn(out, count); }
