#include "fuzz/call_plan.h"

#include "fuzz/byte_reader.h"

#include <zelhost/arrays.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace lotpick::reliability {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Enough elements for three fills of variates (fills hold 100), small enough to run fast.
constexpr std::size_t kMaxElements = 320;

// Longer weight vectors, for grouped trees: the fuzz preset's plug-in groups trees of depth 12
// (2049 to 4096 elements) and 13 (up to 8192). The weights past the input's end all read as 1.
constexpr std::size_t kFewestLongElements = 1025;
constexpr std::size_t kLongElementsSpan = 4200;  // 1025 .. 5224

// Weights: ordinary ones most of the time, so that many calls reach the draws, and every kind of
// IEEE special value otherwise.
constexpr std::array<double, 8> kCommonWeights{1, 2, 0.5, 3, 10, 1e-3, 7.25, 100};
constexpr std::array<double, 12> kSpecialWeights{
    0.0,    -0.0,      kNaN,      kInf,  -kInf,
    -1.0,   0x1p-1074, 0x1p-1022, 1e308, std::numeric_limits<double>::max(),
    1e-300, -0x1p-1074};

// Sample sizes beyond the ordinary 0 .. n + 1.
constexpr std::array<double, 10> kSpecialSizes{kNaN, kInf, -kInf,        -0.0,         2.5,
                                               -1.0, 0.5,  2147483647.0, 2147483648.0, 1e300};

// Variates at the ends of the unit interval and near them.
constexpr std::array<double, 7> kSpecialVariates{0.0,    1.0,       0x1p-53, 1.0 - 0x1p-53,
                                                 1e-300, 0x1p-1074, 0.5};

constexpr std::array<vxClassID, 9> kOtherClasses{vxSINGLE_CLASS, vxINT8_CLASS,    vxUINT8_CLASS,
                                                 vxINT32_CLASS,  vxUINT32_CLASS,  vxINT64_CLASS,
                                                 vxUINT64_CLASS, vxLOGICAL_CLASS, vxCHAR_CLASS};

std::size_t elementCount(const std::vector<std::size_t>& dims) {
  std::size_t count = 1;
  for (std::size_t d : dims) {
    count *= d;
  }
  return count;
}

bool canBeComplex(vxClassID classId) {
  return classId != vxLOGICAL_CLASS && classId != vxCHAR_CLASS;
}

void appendDouble(std::vector<std::uint8_t>& bytes, double value) {
  std::uint8_t raw[sizeof value];
  std::memcpy(raw, &value, sizeof value);
  bytes.insert(bytes.end(), raw, raw + sizeof value);
}

double weightValue(ByteReader& in) {
  const std::uint8_t b = in.byte();
  if (b < 176) {
    return kCommonWeights[b % kCommonWeights.size()];
  }
  if (b >= 250) {
    return in.rawDouble();
  }
  return kSpecialWeights[b % kSpecialWeights.size()];
}

std::size_t length(ByteReader& in) {
  const std::uint8_t b = in.byte();
  if (b < 224) {
    return b % 12;
  }
  const std::size_t wide = std::size_t{in.byte()} << 8 | in.byte();
  if (wide >= 0xc000) {
    return kFewestLongElements + wide % kLongElementsSpan;
  }
  return std::min<std::size_t>(kMaxElements, wide % 400);
}

// The dimensions of a weight vector of about `n` elements: rows, columns, empty, or not a vector.
std::vector<std::size_t> weightDims(ByteReader& in, std::size_t n) {
  switch (in.pick(8)) {
    case 0:
      return {n, 1};
    case 1:
      return {1, 0};
    case 2:
      return {0, 1};
    case 3:
      return {0, 0};
    case 4:
      return {2, std::max<std::size_t>(n / 2, 1)};
    case 5:
      return {1, 1, n};
    case 6:
      return {n, 1, 1};
    default:
      return {1, n};
  }
}

// Dimensions that claim more than 2^31 elements, or a shape that is no vector, without data.
std::vector<std::size_t> unbackedDims(ByteReader& in) {
  switch (in.pick(4)) {
    case 0:
      return {(std::size_t{1} << 31) + 1, 1};
    case 1:
      return {1, std::size_t{1} << 40};
    case 2:
      return {65536, 65537};
    default:
      return {1, (std::size_t{1} << 31) + 1};
  }
}

ArraySpec decodeWeights(ByteReader& in) {
  ArraySpec w;
  if (in.byte() >= 248) {
    w.unbacked = true;
    w.dims = unbackedDims(in);
    return w;
  }
  const std::uint8_t classByte = in.byte();
  if (classByte >= 232) {
    w.classId = kOtherClasses[classByte % kOtherClasses.size()];
  }
  if (in.byte() >= 248 && canBeComplex(w.classId)) {
    w.complexity = vxCOMPLEX;
  }
  w.dims = weightDims(in, length(in));
  const std::size_t count = elementCount(w.dims);
  if (w.classId == vxDOUBLE_CLASS) {
    for (std::size_t i = 0; i < count; ++i) {
      appendDouble(w.data, weightValue(in));
    }
  } else {
    for (std::size_t i = 0; i < count * zel::host::elementSizeOf(w.classId); ++i) {
      w.data.push_back(in.byte());
    }
  }
  return w;
}

ArraySpec decodeSampleSize(ByteReader& in, std::size_t n) {
  ArraySpec k;
  const std::uint8_t form = in.byte();
  double value = 0;
  if (form < 200) {
    // Beyond the short vectors, two bytes: a sample that removes most of a grouped tree.
    const std::size_t pick = n > kMaxElements ? std::size_t{in.byte()} << 8 | in.byte() : in.byte();
    value = static_cast<double>(pick % (n + 2));
  } else if (form < 240) {
    value = kSpecialSizes[form % kSpecialSizes.size()];
  } else {
    switch (form % 6) {
      case 0:
        k.classId = vxINT32_CLASS;
        break;
      case 1:
        k.complexity = vxCOMPLEX;
        break;
      case 2:
        k.dims = {1, 2};
        break;
      case 3:
        k.dims = {0, 0};
        break;
      case 4:
        k.dims = {1, 1, 2};
        break;
      default:
        value = in.rawDouble();
        break;
    }
    if (k.classId == vxDOUBLE_CLASS && value == 0) {
      value = static_cast<double>(in.byte() % (n + 2));
    }
  }
  if (k.classId == vxDOUBLE_CLASS) {
    for (std::size_t i = 0; i < elementCount(k.dims); ++i) {
      appendDouble(k.data, value);
    }
  } else {
    const auto whole = static_cast<std::int32_t>(value);
    k.data.resize(sizeof whole);
    std::memcpy(k.data.data(), &whole, sizeof whole);
  }
  return k;
}

// A "StreamID" value of any class and size, fewer than eight bytes included.
ArraySpec decodeIdValue(ByteReader& in) {
  ArraySpec value;
  const std::uint8_t form = in.byte();
  if (form >= 248) {
    value.unbacked = true;
    value.dims = {1, 1};
    value.classId = vxUINT64_CLASS;
    return value;
  }
  constexpr std::array<vxClassID, 8> kIdClasses{vxUINT64_CLASS, vxUINT64_CLASS, vxDOUBLE_CLASS,
                                                vxINT64_CLASS,  vxINT32_CLASS,  vxUINT8_CLASS,
                                                vxCHAR_CLASS,   vxSINGLE_CLASS};
  value.classId = kIdClasses[form % kIdClasses.size()];
  value.dims = {1, form < 160 ? 1 : std::size_t{in.byte()} % 4};
  const std::size_t bytes = elementCount(value.dims) * zel::host::elementSizeOf(value.classId);
  for (std::size_t i = 0; i < bytes; ++i) {
    value.data.push_back(in.byte());
  }
  return value;
}

// A stand-in uniform generator (64-bit mix of a counter) so that long replays need few bytes.
double mixedVariate(std::uint64_t& state) {
  state += 0x9e3779b97f4a7c15u;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  z ^= z >> 31;
  return (static_cast<double>(z >> 11) + 0.5) * 0x1p-53;
}

std::vector<double> decodeVariates(ByteReader& in, std::size_t wanted) {
  std::size_t count = wanted;
  if (in.byte() >= 224) {
    count = in.byte() % (wanted + 1);  // the replay runs out
  }
  std::uint64_t state = in.byte();
  std::vector<double> variates(count);
  for (double& u : variates) {
    u = mixedVariate(state);
  }
  // A few chosen positions get the ends of the interval and their neighbours.
  for (std::size_t specials = in.pick(4); specials > 0 && count > 0; --specials) {
    const std::size_t at = in.byte() % count;
    variates[at] = kSpecialVariates[in.pick(kSpecialVariates.size())];
  }
  return variates;
}

}  // namespace

CallPlan decodeCallPlan(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  constexpr std::array<int, 8> kOutputCounts{1, 0, 1, 1, 2, -1, 3, 1};
  constexpr std::array<int, 8> kInputCounts{2, 3, 3, 2, 4, 0, 1, 5};
  CallPlan plan;
  plan.outputCount = kOutputCounts[in.pick(kOutputCounts.size())];
  plan.inputCount = kInputCounts[in.pick(kInputCounts.size())];
  const std::uint8_t switchBits = in.byte();
  plan.channelReturns = (switchBits & 1u) != 0;
  plan.derefRecordsResource = (switchBits & 2u) != 0;
  plan.errMsgReturns = (switchBits & 0xf0u) == 0xf0u;

  const std::uint8_t objectForm = in.byte();
  plan.streamObject = objectForm < 232 ? StreamObjectForm::WithValue
                                       : static_cast<StreamObjectForm>(objectForm % 3);
  plan.idValue = decodeIdValue(in);
  const std::uint8_t patch = in.byte();
  plan.idPatch = patch < 208 ? StreamIdPatch::Live : static_cast<StreamIdPatch>(patch % 3);

  plan.w = decodeWeights(in);
  const std::size_t n = plan.w.unbacked ? 0 : elementCount(plan.w.dims);
  plan.k = decodeSampleSize(in, n);
  plan.variates = decodeVariates(in, n);
  const std::uint8_t vanish = in.byte();
  plan.vanishAtFill = vanish < 160 ? -1 : vanish % 4;
  return plan;
}

}  // namespace lotpick::reliability
