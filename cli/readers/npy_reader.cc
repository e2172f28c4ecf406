#include "cli/readers/npy_reader.h"

#include "cli/readers/input_error.h"
#include "cli/readers/npy_header.h"

#include <cassert>
#include <cstdint>
#include <cstring>

namespace lotpick::cli {
namespace {

constexpr std::string_view kMagic = "\x93NUMPY";
constexpr std::size_t kDoubleBytes = 8;

[[noreturn]] void refuse(const std::string& sourceName, std::size_t byte, const std::string& what) {
  throw InputError(sourceName + ": byte " + std::to_string(byte) + ": " + what);
}

std::uint32_t littleEndianAt(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// The element count of a vector shape: (n,), (1, n) or (n, 1). Anything else is refused, since
// the command takes one weight vector; a 2-D vector has the same layout in C and Fortran order.
std::uint64_t vectorLength(const NpyHeader& header, const std::string& sourceName,
                           std::size_t headerAt) {
  const auto& shape = header.shape;
  if (shape.size() == 1) {
    return shape[0];
  }
  if (shape.size() == 2 && (shape[0] == 1 || shape[1] == 1)) {
    return shape[0] * shape[1];
  }
  std::string shown = "(";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    shown += (i != 0u ? ", " : "") + std::to_string(shape[i]);
  }
  refuse(sourceName, headerAt,
         "shape " + shown + ") is not a vector; expected (n,), (1, n) or (n, 1)");
}

}  // namespace

bool looksLikeNpy(std::string_view bytes) { return !bytes.empty() && bytes[0] == kMagic[0]; }

std::vector<double> parseNpy(std::string_view bytes, const std::string& sourceName) {
  // Step 1: the fixed preamble: magic, version, header length (2 bytes in version 1, 4 after).
  if (bytes.substr(0, kMagic.size()) != kMagic) {
    refuse(sourceName, 0, "not a .npy file: expected the magic bytes \\x93NUMPY");
  }
  if (bytes.size() < kMagic.size() + 2) {
    refuse(sourceName, bytes.size(), "truncated preamble");
  }
  const auto major = static_cast<unsigned char>(bytes[6]);
  if (major < 1 || major > 3) {
    refuse(sourceName, 6,
           "unsupported .npy version " + std::to_string(major) + " (expected 1 to 3)");
  }
  const std::size_t lengthWidth = major == 1 ? 2 : 4;
  const std::size_t headerAt = 8 + lengthWidth;
  if (bytes.size() < headerAt) {
    refuse(sourceName, bytes.size(), "truncated preamble");
  }
  const std::size_t headerLength = littleEndianAt(bytes, 8, lengthWidth);
  if (bytes.size() - headerAt < headerLength) {
    refuse(sourceName, bytes.size(),
           "truncated header: it claims " + std::to_string(headerLength) + " bytes");
  }

  // Step 2: the header says the dtype and shape; only float64 vectors are taken.
  const NpyHeader header =
      parseNpyHeader(bytes.substr(headerAt, headerLength), headerAt, sourceName);
  const bool bigEndian = header.descr == ">f8";
  if (!bigEndian && header.descr != "<f8") {
    refuse(sourceName, headerAt,
           "dtype '" + header.descr + "' is not float64; expected '<f8' or '>f8'");
  }
  const std::uint64_t n = vectorLength(header, sourceName, headerAt);

  // Step 3: the data block must hold exactly n doubles: a short one is a truncated file, a long
  // one is not what the header describes. Either way reading part of it would be a silent lie.
  const std::size_t dataAt = headerAt + headerLength;
  const std::size_t dataBytes = bytes.size() - dataAt;
  // (n is compared by division first, so that n * 8 cannot overflow.)
  const bool truncated = n > dataBytes / kDoubleBytes;
  if (truncated || dataBytes != n * kDoubleBytes) {
    refuse(sourceName, dataAt,
           std::string(truncated ? "truncated data: " : "extra data: ") + "the data block holds " +
               std::to_string(dataBytes) + " bytes; the header's shape needs exactly " +
               std::to_string(n) + " float64 values of 8 bytes");
  }

  // Step 4: one copy of the whole block, then a byte swap in place for big-endian data.
  std::vector<double> values(static_cast<std::size_t>(n));
  if (dataBytes > 0) {
    std::memcpy(values.data(), bytes.data() + dataAt, dataBytes);
  }
  static_assert(sizeof(double) == sizeof(std::uint64_t));
  if (bigEndian) {
    for (double& value : values) {
      std::uint64_t word = 0;
      std::memcpy(&word, &value, sizeof word);
      word = __builtin_bswap64(word);
      std::memcpy(&value, &word, sizeof word);
    }
  }
  return values;
}

}  // namespace lotpick::cli
