// The .npy reader: float64 vectors in either byte order and memory order read exactly; anything
// else refused with a message saying what was expected.
#include "cli/readers/npy_reader.h"
#include "cli/readers/input_error.h"
#include "cli/readers/number_file.h"
#include "tests/cli/double_bits.h"
#include "tests/cli/scratch_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace lotpick::cli {
namespace {

// Values whose bits a sloppy reader would lose: -0.0, the smallest subnormal, a NaN payload.
const std::vector<std::uint64_t> kBits = {0x3ff0000000000000, 0x8000000000000000,
                                          0x0000000000000001, 0x7ff8000000000123};

enum class Order { Little, Big };

// Bytes are produced by shifting values, not by copying memory, so the result doesn't depend on
// the byte order of the machine running the test. For 0x3ff0000000000000, Little starts with shift
// 0 and ends in the bytes f0 3f, while Big starts with shift 56 and puts 3f f0 first.
std::string encode(const std::vector<std::uint64_t>& bits, Order order) {
  std::string data;
  for (std::uint64_t word : bits) {
    for (int i = 0; i < 8; ++i) {
      const int shift = order == Order::Little ? 8 * i : 8 * (7 - i);
      data += static_cast<char>((word >> shift) & 0xff);
    }
  }
  return data;
}

// A .npy file as the format lays it out: magic, version, header length, the dict padded with
// spaces to a multiple of 64 bytes and ended by a newline, then the data.
std::string npyFile(const std::string& dict, const std::string& data, int major = 1) {
  // Six magic bytes and two version bytes come first, then a length field of two bytes in version
  // 1 (10 in all) or four bytes otherwise (12).
  const std::size_t preamble = major == 1 ? 10 : 12;
  std::string header = dict;
  // The + 1 reserves room for the newline appended after the loop. The 57-character dict of a
  // "<f8", False, "(4,)" file gives 10 + 57 + 1 = 68, so 60 spaces bring the total to 128 and the
  // data starts there.
  while ((preamble + header.size() + 1) % 64 != 0) {
    header += ' ';
  }
  header += '\n';
  std::string file = "\x93NUMPY";
  file += static_cast<char>(major);
  // The minor version is appended as a single char, since appending a "\0" literal would add
  // nothing.
  file += '\0';
  const std::size_t widths = major == 1 ? 2 : 4;
  for (std::size_t i = 0; i < widths; ++i) {
    // The length is little-endian whatever the order of the data, and counts the padding and
    // newline: 118 in the example above, stored as 76 00.
    file += static_cast<char>((header.size() >> (8 * i)) & 0xff);
  }
  return file + header + data;
}

// With a three-character descr the boolean begins at offset 34, and the NotABoolean case below
// overwrites it by that offset. Changing the spacing or the key order here means adjusting that
// case.
std::string dict(const std::string& descr, bool fortran, const std::string& shape) {
  return "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") +
         ", 'shape': " + shape + ", }";
}

// The name becomes the suffix of the generated test name, so it must be unique within its suite
// and hold only letters and digits.
struct GoodCase {
  const char* name;
  std::string file;
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class ReadsNpy : public testing::TestWithParam<GoodCase> {};

// Bit patterns are compared because the doubles themselves can't be: a NaN is unequal to itself,
// and -0.0 equals 0.0.
TEST_P(ReadsNpy, Exactly) {
  ASSERT_TRUE(looksLikeNpy(GetParam().file));
  EXPECT_EQ(bitsOf(parseNpy(GetParam().file, "w.npy")), kBits);
}

// A shape with one dimension of 1 lays out its elements identically in C and Fortran order, which
// is why every case expects the same kBits. The version 2 case also exercises the four-byte length
// field and a dict without the trailing comma.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadsNpy,
    testing::Values(GoodCase{"LittleEndian1D",
                             npyFile(dict("<f8", false, "(4,)"), encode(kBits, Order::Little))},
                    GoodCase{"BigEndian1D",
                             npyFile(dict(">f8", false, "(4,)"), encode(kBits, Order::Big))},
                    GoodCase{"RowInCOrder",
                             npyFile(dict("<f8", false, "(1, 4)"), encode(kBits, Order::Little))},
                    GoodCase{"ColumnInFortranOrder",
                             npyFile(dict("<f8", true, "(4, 1)"), encode(kBits, Order::Little))},
                    GoodCase{"ColumnInCOrderBigEndian",
                             npyFile(dict(">f8", false, "(4, 1)"), encode(kBits, Order::Big))},
                    GoodCase{"RowInFortranOrder",
                             npyFile(dict("<f8", true, "(1, 4)"), encode(kBits, Order::Little))},
                    GoodCase{"KeysInOtherOrderVersion2",
                             npyFile("{'shape': (4,), 'fortran_order': False, 'descr': '<f8'}",
                                     encode(kBits, Order::Little), 2)}),
    [](const testing::TestParamInfo<GoodCase>& tested) { return std::string(tested.param.name); });

TEST(ReadsNpy, EmptyVector) {
  EXPECT_TRUE(parseNpy(npyFile(dict("<f8", false, "(0,)"), ""), "w.npy").empty());
}

struct BadCase {
  const char* name;
  std::string file;
  std::string expected;  // a part of the message
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class RefusesNpy : public testing::TestWithParam<BadCase> {};

// FAIL returns from the test body rather than throwing, so the handler can't swallow it. An
// exception of another type escapes the try and gtest reports it as a failure.
TEST_P(RefusesNpy, SaysWhatWasExpected) {
  try {
    parseNpy(GetParam().file, "w.npy");
    FAIL() << "accepted";
  } catch (const InputError& e) {
    const std::string message = e.what();
    // Searching backwards from position 0 can match only at the very start, so this demands a
    // prefix.
    EXPECT_EQ(message.rfind("w.npy: byte ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
  }
}

const std::string kData = encode(kBits, Order::Little);
const std::string kGood = npyFile(dict("<f8", false, "(4,)"), kData);

// Cases with a wrong dtype or shape keep the byte count plausible, so only the intended fault can
// trigger: eight '<f4' values take 32 bytes, just as four '<f8' do. The cut at 40 falls inside a
// header that runs to byte 128, and 31 is one byte short of the data. HugeShape asks for 2^64 - 1
// elements, whose size in bytes doesn't fit 64 bits, yet the answer must still be truncated data.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusesNpy,
    testing::Values(
        BadCase{"BadMagic", "\x93NUMPZ" + kGood.substr(6), "expected the magic bytes"},
        BadCase{"TextNamedNpy", "1 2 3\n", "expected the magic bytes"},
        BadCase{"UnknownVersion", "\x93NUMPY\x09" + kGood.substr(7), "unsupported .npy version 9"},
        BadCase{"HeaderLongerThanFile", kGood.substr(0, 40), "truncated header"},
        BadCase{"MissingShape", npyFile("{'descr': '<f8', 'fortran_order': False}", kData),
                "lacks one of the keys"},
        BadCase{"UnterminatedDict", npyFile("{'descr': '<f8', 'fortran_order': False", kData),
                "bad .npy header"},
        BadCase{"NotABoolean", npyFile(dict("<f8", false, "(4,)").replace(34, 5, "no"), kData),
                "expected True or False"},
        BadCase{"Float32", npyFile(dict("<f4", false, "(8,)"), kData),
                "dtype '<f4' is not float64"},
        BadCase{"Int64", npyFile(dict("<i8", false, "(4,)"), kData), "expected '<f8' or '>f8'"},
        BadCase{"Matrix", npyFile(dict("<f8", false, "(2, 2)"), kData), "is not a vector"},
        BadCase{"Scalar", npyFile(dict("<f8", false, "()"), kData.substr(0, 8)), "is not a vector"},
        BadCase{"TruncatedData", npyFile(dict("<f8", false, "(4,)"), kData.substr(0, 31)),
                "truncated data"},
        BadCase{"ExtraData", npyFile(dict("<f8", false, "(4,)"), kData + "x"), "extra data"},
        BadCase{"HugeShape", npyFile(dict("<f8", false, "(18446744073709551615,)"), kData),
                "truncated data"}),
    [](const testing::TestParamInfo<BadCase>& tested) { return std::string(tested.param.name); });

// Through a real file: the reader picks .npy or text by the contents, and names the file.
TEST(NumberFile, PicksTheReaderByContents) {
  const std::string npyPath = scratchDir() + "/lotpick_weights.npy";
  const std::string textPath = scratchDir() + "/lotpick_weights.txt";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read back. Binary mode keeps the bytes from being translated.
  std::ofstream(npyPath, std::ios::binary) << kGood;
  // Spells the four kBits values as text, so both files must give identical bits; nan(0x123)
  // carries the payload into 0x7ff8000000000123.
  std::ofstream(textPath) << "1, -0\n0x1p-1074 # subnormal\nnan(0x123)\n";
  EXPECT_EQ(bitsOf(readNumberFile(npyPath)), kBits);
  EXPECT_EQ(bitsOf(readNumberFile(textPath)), kBits);
  EXPECT_THROW(readNumberFile(scratchDir() + "/lotpick_no_such_file"), InputError);
}

}  // namespace
}  // namespace lotpick::cli
