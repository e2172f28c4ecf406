// The call observer: each host event reaches it with its values, and nothing does once removed.
#include <contextmgr/resource_table.h>
#include <gtest/gtest.h>
#include <hostrandom/randstream.h>
#include <vx/array_api.h>
#include <zelhost/call.h>
#include <zelhost/host_errors.h>
#include <zelhost/observer.h>
#include <zelhost/streams.h>

#include <string>
#include <vector>

namespace {

// Turns every observer callback into one line of text, so that a whole run can be compared, in
// order, with a single expected vector. The test runs exerciseTheHost twice as a call, first with
// the recorder installed and then with it removed, and the second run must add nothing.
class Recorder final : public zel::host::CallObserver {
 public:
  void onCalloc(std::size_t count, std::size_t size) override {
    events.push_back("calloc " + std::to_string(count) + " " + std::to_string(size));
  }
  void onFill(std::uint64_t streamId, std::uint32_t count) override {
    events.push_back("fill " + std::to_string(streamId) + " " + std::to_string(count));
  }
  void onFind(std::uint64_t id) override { events.push_back("find " + std::to_string(id)); }
  void onDeref(bool live) override { events.emplace_back(live ? "deref live" : "deref null"); }
  void onErrMsg(int number) override { events.push_back("errMsg " + std::to_string(number)); }

  std::vector<std::string> events;
};

// Needs an id that is registered while id + 1 is not: the first deref is used as a stream without
// a null check, and the second is expected to find nothing.
void exerciseTheHost(std::uint64_t id) {
  namespace api = matrix::detail::noninlined::vx_array_api;
  api::vxCalloc(3, 8);
  contextmgr::ResourceTable::Handle handle = knownRandstreams.find(id);
  auto* stream = static_cast<randstream*>(knownRandstreams.deref(handle));
  double buffer[4];
  stream->randuFcn(buffer, 4);
  pqRandu(buffer, 2);
  contextmgr::ResourceTable::Handle gone = knownRandstreams.find(id + 1);
  knownRandstreams.deref(gone);
  // Comes last so that the other events are recorded even if vxErrMsg does not return.
  api::vxErrMsg(vxErrTooManyOutputs);
}

TEST(Observer, SeesEveryEventWithItsValues) {
  const std::uint64_t id = zel::host::registerStream(zel::host::makeMersenneStream(4));
  Recorder recorder;
  // setObserver returns the observer it replaces, so null shows that no earlier test left one
  // installed.
  EXPECT_EQ(zel::host::setObserver(&recorder), nullptr);
  zel::host::runAsCall([id] { exerciseTheHost(id); });
  // The recorder lives on this stack, so it has to be uninstalled before the test returns.
  EXPECT_EQ(zel::host::setObserver(nullptr), &recorder);

  const std::string s = std::to_string(id);
  // With id 7 the list reads calloc 3 8, find 7, deref live, fill 7 4, fill 0 2, find 8, deref
  // null, errMsg 3. The fill under id 0 is the one made by pqRandu.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"calloc 3 8", "find " + s, "deref live", "fill " + s + " 4",
                                      "fill 0 2", "find " + std::to_string(id + 1), "deref null",
                                      "errMsg 3"}));

  recorder.events.clear();
  zel::host::runAsCall([id] { exerciseTheHost(id); });
  EXPECT_TRUE(recorder.events.empty());
  zel::host::removeStream(id);
}

}  // namespace
