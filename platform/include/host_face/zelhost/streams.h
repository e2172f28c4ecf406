// The host's random streams, seen from the host's side: making, seeding and removing them.
#pragma once

#include <hostrandom/randstream.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zel::host {

// The standard generator: the 64-bit Mersenne Twister of the C++ standard library, seeded with
// `seed`; each variate is ((x >> 12) + 0.5) * 2^-52 for one 64-bit output x, in (0, 1).
std::shared_ptr<randstream> makeMersenneStream(std::uint64_t seed);

// Delivers the given variates in order, whatever they are (0 and 1 included), and raises a
// ReplayExhausted (a HostError) when asked for more than remain.
std::shared_ptr<randstream> makeReplayStream(std::vector<double> variates);

// Registers a stream in knownRandstreams and returns its id (never 0); the stream reports that id
// to the observer with each fill. Raises a HostError for a null or an already registered stream.
std::uint64_t registerStream(std::shared_ptr<randstream> stream);
// Removes a stream from knownRandstreams; allowed at any time, also during a module call.
bool removeStream(std::uint64_t id);

// The default stream, which pqRandu draws from: a standard stream seeded with 0 at start-up.
void reseedDefaultStream(std::uint64_t seed);
// Replaces the default stream (for instance by a replay stream).
void setDefaultStream(std::shared_ptr<randstream> stream);

}  // namespace zel::host
