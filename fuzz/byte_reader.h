// Reads a fuzz input as a sequence of decisions. Once the bytes run out every read gives 0, so
// that any prefix of an input is itself a complete input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lotpick::reliability {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  // One of `choices` (> 0) alternatives.
  std::size_t pick(std::size_t choices) { return byte() % choices; }

  std::uint64_t u64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      value = (value << 8) | byte();
    }
    return value;
  }

  double rawDouble() {
    const std::uint64_t bits = u64();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace lotpick::reliability
