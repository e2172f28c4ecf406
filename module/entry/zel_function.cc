// The plug-in's entry point: the host calls it once per request.
#include "module/entry/arguments.h"
#include "module/host/host_arrays.h"
#include "module/random/uniform_source.h"
#include "module/sampling/draw_loop.h"
#include "module/sampling/weight_tree.h"

#include <cassert>
#include <cstdint>

namespace {

// The call gives at most one output: the row of element numbers.
constexpr int kMaxOutputs = 1;
// w and k at least; exactly these two select the default stream.
constexpr int kTwoInputForm = 2;

}  // namespace

// Draws k distinct elements of w, each with probability proportional to its weight among those
// not yet drawn, and leaves their 1-based numbers as a 1-by-k row in outputs[0].
//   zelFunction(w, k)                 uniforms from the host's default stream
//   zelFunction(streamObject, w, k)   uniforms from the stream it names; later inputs ignored
// Every error passes out to the host unchanged: nothing here catches.
extern "C" [[gnu::visibility("default")]] void zelFunction(int outputCount, vxArray* outputs[],
                                                           int inputCount,
                                                           const vxArray* inputs[]) {
  using namespace lotpick;

  // Step 1: the counts, the output count first. Should the host's vxErrMsg return, the later
  // steps would read inputs that the caller did not give, so the call ends here too.
  if (outputCount > kMaxOutputs) {
    vxErrMsg(vxErrTooManyOutputs);
    return;
  }
  if (inputCount < kTwoInputForm) {
    vxErrMsg(vxErrTooFewInputs);
    return;
  }

  // Step 2: the call form. A stream object is bound before anything of w or k is looked at, so
  // that an unusable stream is the error reported.
  UniformSource source;
  source.useDefaultStream = inputCount == kTwoInputForm;
  const vxArray* const* arguments = inputs;
  if (!source.useDefaultStream) {
    source.binding = bindStream(inputs);
    arguments = inputs + 1;
  }

  // Step 3: w, then k, each stopping at its first failed test.
  const WeightVector weights = readWeightVector(arguments[0]);
  const std::uint32_t k = readSampleSize(arguments[1], weights.n);
  assert(k <= weights.n);

  // Step 4: the output goes into slot 0 at once, so that the host has it whatever follows.
  vxArray* row = vxCreateNumericMatrix(1, k, vxDOUBLE_CLASS, vxREAL);
  outputs[0] = row;
  if (k == 0) {
    return;  // the empty row: no weight read, no variate drawn
  }
  auto* elementNumbers = static_cast<double*>(realData(row));
  if (weights.n == 1) {
    elementNumbers[0] = 1.0;  // the only element, whatever its weight; no variate drawn
    return;
  }

  // Step 5: the draws.
  WeightTree tree = buildWeightTree(weights.values, weights.n, k);
  drawSample(tree, k, elementNumbers, source);
}
