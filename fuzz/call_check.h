// Runs one planned call through a module's entry point and checks everything it left behind.
#pragma once

#include "fuzz/call_plan.h"

#include <zelhost/call.h>
#include <zelhost/observer.h>
#include <zelhost/streams.h>

#include <cstdint>

#include <string>

namespace lotpick::reliability {

// Removes the given stream during its chosen fill (counted from 0), as another part of the host
// might while a call runs.
class VanishingStream : public zel::host::CallObserver {
 public:
  VanishingStream(std::uint64_t id, int atFill) : id_(id), atFill_(atFill) {}
  void onFill(std::uint64_t streamId, std::uint32_t /*count*/) override {
    if (streamId == id_ && fills_++ == atFill_) {
      zel::host::removeStream(id_);
    }
  }

 private:
  std::uint64_t id_;
  int atFill_;
  int fills_ = 0;
};

// Builds the plan's inputs, streams and switches, calls the module once, and checks: the outcome
// is one that the inputs allow, through the right channel; output slot 0 holds what it must (on
// success a 1-by-k row of distinct element numbers from 1 to n, each of positive weight); no
// scratch block of the call is left; and a following ordinary call works. Leaves the host as it
// found it. Returns what failed, or an empty string.
std::string checkCall(zel::host::EntryPoint entry, const CallPlan& plan);

// Makes an ordinary call (three weights, two draws, the default stream) and checks its row: the
// proof that a host is still fit for work. Returns what failed, or an empty string.
std::string checkOrdinaryCall(zel::host::EntryPoint entry);

// Checks that `row` is a 1-by-k real double row of distinct element numbers 1 .. n, each of
// positive weight. Returns what failed, or an empty string.
std::string checkSampleRow(const vxArray* row, std::uint32_t n, std::uint32_t k,
                           const double* weights);

}  // namespace lotpick::reliability
