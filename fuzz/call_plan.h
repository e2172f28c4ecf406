// One host call of the module, as decided by a fuzz input: the counts, every input's class,
// complexity, dimensions and data, the stream object's "StreamID", the variates its stream
// replays, the fill at which that stream vanishes, and the host's switches.
#pragma once

#include <vx/array_api.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lotpick::reliability {

struct ArraySpec {
  vxClassID classId = vxDOUBLE_CLASS;
  vxComplexity complexity = vxREAL;
  std::vector<std::size_t> dims{1, 1};
  bool unbacked = false;           // dimensions without data (only ever refused by its size)
  std::vector<std::uint8_t> data;  // copied over the start of the real data
};

enum class StreamObjectForm {
  NotAnObject,    // a double scalar in the stream object's place
  NoProperty,     // an object without "StreamID"
  SecondElement,  // a 1-by-2 object whose "StreamID" is on element 1 only
  WithValue,      // a 1-by-1 object whose "StreamID" is `idValue`
};

// What the first eight bytes of the "StreamID" value hold, when it has eight bytes.
enum class StreamIdPatch { Raw, Zero, Unknown, Live };

struct CallPlan {
  int outputCount = 1;
  int inputCount = 2;
  bool channelReturns = false;  // the error channel returns, so the module throws
  bool errMsgReturns = false;   // vxErrMsg returns
  bool derefRecordsResource = true;
  StreamObjectForm streamObject = StreamObjectForm::WithValue;
  ArraySpec idValue;
  StreamIdPatch idPatch = StreamIdPatch::Live;
  ArraySpec w;
  ArraySpec k;
  std::vector<double> variates;  // what the call's stream (given or default) replays
  int vanishAtFill = -1;         // the given stream is removed during this fill; -1: never
};

CallPlan decodeCallPlan(const std::uint8_t* data, std::size_t size);

}  // namespace lotpick::reliability
