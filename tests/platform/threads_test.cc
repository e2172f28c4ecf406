// The host is single-threaded: a second thread that calls in while a call runs is refused with a
// clear error before it touches anything, the running call is unharmed, and the host stays
// usable for either thread afterwards.
#include <gtest/gtest.h>
#include <vx/array_api.h>
#include <zelhost/call.h>
#include <zelhost/host_errors.h>
#include <zelhost/interrupt.h>
#include <zelhost/streams.h>

#include <functional>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace matrix::detail::noninlined::vx_array_api;

// The call that the first thread runs: it takes scratch, then lets the test act from a second
// thread while it is still inside, then takes scratch again and returns a row.
std::function<void()> whileInside;

void callThatWaits(int, vxArray* outputs[], int, const vxArray*[]) {
  static_cast<double*>(vxCalloc(100, 8))[99] = 1.0;
  whileInside();
  static_cast<double*>(vxCalloc(100, 8))[0] = 2.0;
  outputs[0] = vxCreateNumericMatrix(1, 1, vxDOUBLE_CLASS, vxREAL);
  static_cast<double*>(outputs[0]->realData)[0] = 7.0;
}

void plainCall(int, vxArray* outputs[], int, const vxArray*[]) {
  vxCalloc(10, 8);
  outputs[0] = vxCreateNumericMatrix(1, 1, vxDOUBLE_CLASS, vxREAL);
}

// Runs `attempt` on a second thread and returns the message of the HostError it raised, or "".
std::string refusalOnAnotherThread(const std::function<void()>& attempt) {
  return std::async(std::launch::async,
                    [&] {
                      try {
                        attempt();
                      } catch (const zel::host::HostError& e) {
                        return std::string(e.what());
                      }
                      return std::string();
                    })
      .get();
}

TEST(Threads, ASecondThreadIsRefusedWhileACallRuns) {
  struct Attempt {
    const char* name;
    std::function<void()> run;
  };
  const Attempt attempts[] = {
      {"callModule", [] { zel::host::callModule(plainCall, 1, {}); }},
      {"runAsCall", [] { zel::host::runAsCall([] {}); }},
      {"vxCalloc", [] { vxCalloc(1, 8); }},
      {"registerStream", [] { zel::host::registerStream(zel::host::makeMersenneStream(1)); }},
      {"setDefaultStream", [] { zel::host::reseedDefaultStream(3); }},
      {"removeStream", [] { zel::host::removeStream(1); }},
      {"watchInterrupt", [] { zel::host::watchInterrupt(nullptr); }},
  };
  std::vector<std::string> refusals;
  whileInside = [&] {
    for (const Attempt& attempt : attempts) {
      refusals.push_back(refusalOnAnotherThread(attempt.run));
    }
  };
  const zel::host::CallOutcome outcome = zel::host::callModule(callThatWaits, 1, {});
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(zel::host::doublesOf(outcome.output.get())[0], 7.0);
  EXPECT_EQ(outcome.stats.scratchBlocks, 2u);  // the refused calls counted nothing
  ASSERT_EQ(refusals.size(), std::size(attempts));
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    EXPECT_NE(refusals[i].find(attempts[i].name), std::string::npos) << refusals[i];
    const bool saysWhy = refusals[i].find("another thread") != std::string::npos ||
                         refusals[i].find("on the call's thread") != std::string::npos;
    EXPECT_TRUE(saysWhy) << refusals[i];
  }
}

TEST(Threads, TheHostIsUsableFromEitherThreadAfterARefusal) {
  whileInside = [] { refusalOnAnotherThread([] { zel::host::callModule(plainCall, 1, {}); }); };
  ASSERT_FALSE(zel::host::callModule(callThatWaits, 1, {}).error);
  const std::string second = refusalOnAnotherThread([] {
    const zel::host::CallOutcome outcome = zel::host::callModule(plainCall, 1, {});
    if (outcome.error || !outcome.output) {
      throw zel::host::HostError("the second thread's call failed");
    }
  });
  EXPECT_EQ(second, "");
  EXPECT_FALSE(zel::host::callModule(plainCall, 1, {}).error);
}

// Many threads calling at once: exactly the calls that got in ran, each whole; every other one
// was refused, none corrupted anything (the sanitizer builds would see it).
TEST(Threads, RacingCallsAreEachRunOrRefused) {
  constexpr int kThreads = 8;
  constexpr int kCallsEach = 2000;
  std::atomic<int> ran{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCallsEach; ++i) {
        try {
          const zel::host::CallOutcome outcome = zel::host::callModule(plainCall, 1, {});
          ran += outcome.output && !outcome.error ? 1 : 0;
        } catch (const zel::host::HostError&) {
          ++refused;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(ran + refused, kThreads * kCallsEach);
  EXPECT_GT(ran, 0);
  EXPECT_EQ(zel::host::liveScratchBlocks(), 0u);
}

}  // namespace
