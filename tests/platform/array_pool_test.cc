// The storage of freed large arrays, reused by the next large arrays: which arrays reuse it, that
// ordinary arrays still come zero-filled, the caps, and making and freeing from two threads.
//
// An array made for overwriting is not zeroed, so its first byte tells whether its storage is
// reused (it still holds the mark of the array freed before) or fresh (zero from the system).
#include <gtest/gtest.h>
#include <vx/array_api.h>
#include <zelhost/arrays.h>
#include <zelhost/call.h>
#include <zelhost/switches.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <set>
#include <thread>
#include <vector>

namespace {

using zel::host::ArrayPtr;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr unsigned char kMark = 0xab;

ArrayPtr bytesArray(std::size_t bytes) { return zel::host::makeNumeric(vxUINT8_CLASS, {1, bytes}); }

ArrayPtr overwritableBytes(std::size_t bytes) {
  return zel::host::makeNumericForOverwrite(vxUINT8_CLASS, {1, bytes});
}

unsigned char* dataOf(const ArrayPtr& array) {
  return static_cast<unsigned char*>(array->realData);
}

// Makes one array per mark, all alive at once so that none reuses another's storage, with the
// mark as its first byte, then frees them in that order.
void freeMarked(std::size_t bytes, std::initializer_list<unsigned char> marks) {
  std::vector<ArrayPtr> arrays;
  for (unsigned char mark : marks) {
    arrays.push_back(bytesArray(bytes));
    dataOf(arrays.back())[0] = mark;
  }
  for (ArrayPtr& array : arrays) {
    array.reset();
  }
}

// The first bytes of arrays made for overwriting, all alive at once.
std::multiset<int> firstBytesOfMade(std::size_t bytes, int count) {
  std::vector<ArrayPtr> arrays;
  std::multiset<int> firstBytes;
  for (int i = 0; i < count; ++i) {
    arrays.push_back(overwritableBytes(bytes));
    firstBytes.insert(dataOf(arrays.back())[0]);
  }
  return firstBytes;
}

class ArrayPool : public testing::Test {
 protected:
  void SetUp() override { zel::host::releaseScratchMemory(); }
  void TearDown() override {
    zel::host::resetSwitches();
    zel::host::releaseScratchMemory();
  }
};

struct Reuse {
  const char* name;
  std::size_t freedBytes;
  std::size_t madeBytes;
  zel::host::ScratchMemory memory;
  bool reused;
};

TEST_F(ArrayPool, ReusesTheStorageOfAFreedLargeArrayOfAboutTheSameSize) {
  const Reuse cases[] = {
      {"Same", 5 * kMiB, 5 * kMiB, zel::host::ScratchMemory::HugePages, true},
      {"SmallerWithinTwice", 8 * kMiB, 4 * kMiB + 1, zel::host::ScratchMemory::HugePages, true},
      {"FarSmaller", 8 * kMiB, 3 * kMiB, zel::host::ScratchMemory::HugePages, false},
      {"Larger", 4 * kMiB, 4 * kMiB + 1, zel::host::ScratchMemory::HugePages, false},
      {"SmallArrays", kMiB, kMiB, zel::host::ScratchMemory::HugePages, false},
      {"CallocStorage", 5 * kMiB, 5 * kMiB, zel::host::ScratchMemory::Calloc, false},
  };
  for (const Reuse& c : cases) {
    zel::host::switches().scratchMemory = c.memory;
    zel::host::releaseScratchMemory();
    freeMarked(c.freedBytes, {kMark});
    EXPECT_EQ(dataOf(overwritableBytes(c.madeBytes))[0] == kMark, c.reused) << c.name;
  }
}

TEST_F(ArrayPool, AnOrdinaryArrayOnReusedStorageIsZeroFilled) {
  constexpr std::size_t kBytes = 3 * kMiB;
  unsigned char* freed = nullptr;
  {
    const ArrayPtr first = bytesArray(kBytes);
    freed = dataOf(first);
    std::memset(freed, kMark, kBytes);
  }
  const ArrayPtr second = bytesArray(kBytes);
  ASSERT_EQ(dataOf(second), freed) << "the storage is reused";
  EXPECT_EQ(std::count(freed, freed + kBytes, 0), static_cast<std::ptrdiff_t>(kBytes));

  // Complex arrays recycle and zero both halves.
  {
    std::memset(zel::host::makeNumeric(vxDOUBLE_CLASS, {1, kMiB}, vxCOMPLEX)->imagData, 1,
                8 * kMiB);
  }
  const ArrayPtr complex = zel::host::makeNumeric(vxDOUBLE_CLASS, {1, kMiB}, vxCOMPLEX);
  const auto* imag = static_cast<const unsigned char*>(complex->imagData);
  EXPECT_EQ(std::count(imag, imag + 8 * kMiB, 0), static_cast<std::ptrdiff_t>(8 * kMiB));
}

TEST_F(ArrayPool, KeepsTheTwoLastFreed) {
  freeMarked(4 * kMiB, {1, 2, 3});
  EXPECT_EQ(firstBytesOfMade(4 * kMiB, 3), (std::multiset<int>{0, 2, 3}))
      << "the oldest went, the third is fresh";
}

TEST_F(ArrayPool, KeepsNoMoreThanItsCapInBytes) {
  // Larger than the cap alone: freed at once. The storage is never written beyond its first page.
  constexpr std::size_t kHuge = 513 * kMiB;
  freeMarked(kHuge, {kMark});
  EXPECT_EQ(dataOf(overwritableBytes(kHuge))[0], 0);

  // Two that together exceed it: the older one makes room.
  freeMarked(300 * kMiB, {1, 2});
  EXPECT_EQ(firstBytesOfMade(300 * kMiB, 2), (std::multiset<int>{0, 2}));
}

TEST_F(ArrayPool, ReleasingScratchMemoryEmptiesIt) {
  freeMarked(4 * kMiB, {kMark});
  zel::host::releaseScratchMemory();
  EXPECT_EQ(dataOf(overwritableBytes(4 * kMiB))[0], 0);
}

// Host arrays are made and freed outside any host lock: a front end makes its inputs on one thread
// while a module call creates its output on another.
TEST_F(ArrayPool, TwoThreadsMakeAndFreeLargeArraysSafely) {
  constexpr int kRounds = 200;
  const auto churn = [](unsigned char mark, int* faults) {
    for (int round = 0; round < kRounds; ++round) {
      const std::size_t bytes = 2 * kMiB + static_cast<std::size_t>(round % 3) * kMiB;
      const ArrayPtr zeroed = bytesArray(bytes);
      const ArrayPtr overwritten = overwritableBytes(bytes);
      unsigned char* data = dataOf(zeroed);
      *faults += data[0] != 0 || data[bytes - 1] != 0 ? 1 : 0;
      data[0] = mark;
      data[bytes - 1] = mark;
      dataOf(overwritten)[0] = mark;
    }
  };
  int faults[2] = {0, 0};
  std::thread other(churn, 1, &faults[0]);
  churn(2, &faults[1]);
  other.join();
  EXPECT_EQ(faults[0] + faults[1], 0) << "an ordinary array came with data of another";
}

}  // namespace
