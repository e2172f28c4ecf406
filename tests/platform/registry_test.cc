// The registry of live streams: ids, find and deref, the handle's recorded resource, removal at
// any time, and the counts kept per call.
#include <contextmgr/resource_table.h>
#include <gtest/gtest.h>
#include <hostrandom/randstream.h>
#include <zelhost/call.h>
#include <zelhost/host_errors.h>
#include <zelhost/streams.h>
#include <zelhost/switches.h>

#include <cstddef>
#include <memory>
#include <set>

namespace {

using contextmgr::ResourceTable;

// Takes streams through registerStream, find, deref and removeStream, checking what each step
// leaves in the handle and in the table. find yields a handle for any id, and deref then answers
// from the table's present state. runAsCall marks the span in which a removed stream stays alive
// and over which lookups are counted. The assertion stops the build if the handle's resource field
// moves away from byte 8.
static_assert(offsetof(ResourceTable::Handle, resource) == 8);

// A stream that says when it is destroyed.
class WatchedStream final : public randstream {
 public:
  // Keeps a reference, so the flag must outlive the stream, including a stream that is freed only
  // when a call ends.
  explicit WatchedStream(bool& destroyed) : destroyed_(destroyed) {}
  ~WatchedStream() override { destroyed_ = true; }

 private:
  void generate(double* out, std::uint32_t count) override {
    for (std::uint32_t i = 0; i < count; ++i) {
      out[i] = 0.5;
    }
  }
  bool& destroyed_;
};

class Registry : public testing::Test {
 protected:
  // Switches outlive a single test, so they are reset here, where a failed assertion cannot skip
  // it.
  ~Registry() override { zel::host::resetSwitches(); }

  const ResourceTable& table = knownRandstreams;
};

TEST_F(Registry, IdsAreNeverZeroNorReused) {
  std::set<std::uint64_t> ids;
  for (int i = 0; i < 5; ++i) {
    const std::uint64_t id = zel::host::registerStream(zel::host::makeMersenneStream(1));
    EXPECT_NE(id, 0u);
    // The set drops duplicates, so an id handed out again after its removal would leave fewer than
    // five entries.
    ids.insert(id);
    zel::host::removeStream(id);
  }
  EXPECT_EQ(ids.size(), 5u);
}

TEST_F(Registry, RegisteredStreamKnowsItsId) {
  auto stream = zel::host::makeMersenneStream(1);
  randstream* raw = stream.get();
  const std::uint64_t id = zel::host::registerStream(stream);
  EXPECT_EQ(raw->id(), id);
  EXPECT_EQ(knownRandstreams.get(id), raw);
  // A stream that is already registered cannot be given a second id; the attempt raises HostError.
  EXPECT_THROW(zel::host::registerStream(stream), zel::host::HostError);
  zel::host::removeStream(id);
}

TEST_F(Registry, UnknownAndZeroIdsDerefToNull) {
  for (std::uint64_t id : {std::uint64_t{0}, std::uint64_t{0xDEADBEEF}}) {
    ResourceTable::Handle handle = table.find(id);
    EXPECT_EQ(table.deref(handle), nullptr);
    // Checked after deref, because a lookup that fails must not record anything in the handle
    // either.
    EXPECT_EQ(handle.resource, nullptr);
  }
}

TEST_F(Registry, DerefRecordsTheStreamOnlyWhenSwitchedTo) {
  auto stream = zel::host::makeMersenneStream(1);
  const std::uint64_t id = zel::host::registerStream(stream);
  for (bool records : {true, false}) {
    zel::host::switches().derefRecordsResource = records;
    // Each round takes a new handle, since the first round leaves a recorded stream in its own.
    ResourceTable::Handle handle = table.find(id);
    EXPECT_EQ(handle.resource, nullptr);  // find only names the stream
    EXPECT_EQ(table.deref(handle), stream.get());
    EXPECT_EQ(handle.resource, records ? stream.get() : nullptr);
  }
  zel::host::removeStream(id);
}

TEST_F(Registry, RemovedStreamDerefsToNullAtOnceEvenWithARecordedResource) {
  const std::uint64_t id = zel::host::registerStream(zel::host::makeMersenneStream(1));
  ResourceTable::Handle handle = table.find(id);
  ASSERT_NE(table.deref(handle), nullptr);
  EXPECT_TRUE(zel::host::removeStream(id));
  EXPECT_FALSE(zel::host::removeStream(id));
  // The handle resolved a moment ago, so null here proves that deref does not answer from the
  // pointer it recorded.
  EXPECT_EQ(table.deref(handle), nullptr);
}

// A handle may hold the stream's address after removal: it must stay valid until the call ends.
TEST_F(Registry, StreamRemovedDuringACallLivesUntilTheCallEnds) {
  bool destroyed = false;
  // The test keeps no shared_ptr of its own, so the stream's lifetime depends on the host alone.
  const std::uint64_t id = zel::host::registerStream(std::make_shared<WatchedStream>(destroyed));
  // Starts as true so that the check after the call fails if the lambda never reaches its last
  // line.
  bool destroyedDuringCall = true;
  const zel::host::CallOutcome outcome = zel::host::runAsCall([&] {
    ResourceTable::Handle handle = table.find(id);
    auto* stream = static_cast<randstream*>(table.deref(handle));
    zel::host::removeStream(id);
    EXPECT_EQ(table.deref(handle), nullptr);
    double v = 0;
    // Draws through the recorded pointer after removal, which works only if the failed deref above
    // left that field alone and the host still holds the stream.
    static_cast<randstream*>(handle.resource)->randuFcn(&v, 1);
    EXPECT_EQ(handle.resource, stream);
    EXPECT_EQ(v, 0.5);
    destroyedDuringCall = destroyed;
  });
  EXPECT_FALSE(outcome.error);
  EXPECT_FALSE(destroyedDuringCall);
  EXPECT_TRUE(destroyed);
}

TEST_F(Registry, StreamRemovedOutsideACallIsFreedAtOnce) {
  bool destroyed = false;
  const std::uint64_t id = zel::host::registerStream(std::make_shared<WatchedStream>(destroyed));
  zel::host::removeStream(id);
  EXPECT_TRUE(destroyed);
}

TEST_F(Registry, FindAndDerefAreCountedPerCall) {
  const std::uint64_t id = zel::host::registerStream(zel::host::makeMersenneStream(1));
  const zel::host::CallOutcome outcome = zel::host::runAsCall([&] {
    ResourceTable::Handle handle = table.find(id);
    table.deref(handle);
    table.deref(handle);
    // Lookups that find nothing count too: two finds, and two derefs of the live handle plus one
    // of this handle make three.
    ResourceTable::Handle unknown = table.find(id + 1000);
    table.deref(unknown);
  });
  EXPECT_EQ(outcome.stats.findCalls, 2u);
  EXPECT_EQ(outcome.stats.derefCalls, 3u);
  // An empty call reports zero, so the counts start afresh with each call.
  EXPECT_EQ(zel::host::runAsCall([] {}).stats.derefCalls, 0u);
  zel::host::removeStream(id);
}

}  // namespace
