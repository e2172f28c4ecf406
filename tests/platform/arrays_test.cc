// Host arrays: shapes, element counts and sizes, scalars, properties, and the header fields that a
// module reads directly.
#include <gtest/gtest.h>
#include <vx/array_api.h>
#include <zelhost/arrays.h>
#include <zelhost/host_errors.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace matrix::detail::noninlined::vx_array_api;
using zel::host::ArrayPtr;

// One shape and the answers expected for it. The name labels the test case and its failure output.
struct ShapeCase {
  const char* name;
  std::vector<std::size_t> dims;
  // The product of the dimensions: 2 by 3 gives 6, and any zero among them makes it 0, as in 2 by
  // 2 by 0.
  std::size_t elements;
  // True when the shape has two dimensions once trailing ones are dropped and at least one of them
  // is 1. So 1 by 0 is a vector, while 0 by 3 and 1 by 1 by 2 are not.
  bool vector;
  // True just for one element in a 1 by 1 shape, also when written as 1 by 1 by 1.
  bool scalar;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

const ShapeCase kShapes[] = {
    {"ZeroByZero", {0, 0}, 0, false, false},
    {"OneByZero", {1, 0}, 0, true, false},
    {"ZeroByOne", {0, 1}, 0, true, false},
    {"ZeroByThree", {0, 3}, 0, false, false},
    {"OneByOne", {1, 1}, 1, true, true},
    {"Row", {1, 5}, 5, true, false},
    {"Column", {4, 1}, 4, true, false},
    {"Matrix", {2, 3}, 6, false, false},
    {"ThreeDims", {1, 1, 2}, 2, false, false},
    {"TrailingOnesDropped", {1, 5, 1, 1}, 5, true, false},
    {"OneByOneByOne", {1, 1, 1}, 1, true, true},
    {"EmptyThirdDim", {2, 2, 0}, 0, false, false},
};

class Shape : public testing::TestWithParam<ShapeCase> {};

// The answers may depend on the dimensions alone, so the same expectations run over arrays that
// differ in everything else: real, complex, without data, and of objects.
TEST_P(Shape, CountsAndClassifiesLikeEveryArrayOfThatShape) {
  const ShapeCase& c = GetParam();
  const ArrayPtr arrays[] = {zel::host::makeNumeric(vxDOUBLE_CLASS, c.dims),
                             zel::host::makeNumeric(vxINT8_CLASS, c.dims, vxCOMPLEX),
                             zel::host::makeUnbackedDouble(c.dims), zel::host::makeObject(c.dims)};
  for (const ArrayPtr& a : arrays) {
    EXPECT_EQ(vxGetNumberOfElements(a.get()), c.elements);
    EXPECT_EQ(vxIsVector(a.get()), c.vector);
    EXPECT_EQ(vxIsScalar(a.get()), c.scalar);
  }
}

INSTANTIATE_TEST_SUITE_P(Dims, Shape, testing::ValuesIn(kShapes),
                         [](const auto& c) { return std::string(c.param.name); });

struct ClassCase {
  const char* name;
  vxClassID classId;
  std::size_t elementSize;
};

void PrintTo(const ClassCase& c, std::ostream* os) {
  *os << "class " << c.classId << ", " << c.elementSize << "-byte elements";
}

class NumericClass : public testing::TestWithParam<ClassCase> {};

// The header fields: only double arrays carry the flag; imaginary data exists exactly for complex
// arrays, also empty ones; every element reads back through vxGetScalar after a raw write of 1.
TEST_P(NumericClass, HeaderSizeAndScalarAgree) {
  const ClassCase& c = GetParam();
  // Two by three gives six elements, so a byte count that left out a dimension or the element size
  // would show.
  ArrayPtr real = zel::host::makeNumeric(c.classId, {2, 3});
  // Empty on purpose: a module may tell complex from real by the imaginary pointer, so that
  // pointer must be set even when there is no element behind it.
  ArrayPtr complex = zel::host::makeNumeric(c.classId, {0, 0}, vxCOMPLEX);

  EXPECT_EQ(vxGetElementSize(real.get()), c.elementSize);
  EXPECT_EQ((real->flags & vxDoubleFlag) != 0, c.classId == vxDOUBLE_CLASS);
  EXPECT_EQ(real->imagData, nullptr);
  EXPECT_NE(complex->imagData, nullptr);
  EXPECT_NE(complex->realData, nullptr);
  // The view spans the whole real part: six 2-byte elements of an int16 array give 12 bytes.
  EXPECT_EQ(zel::host::bytesOf(real.get()).size(), 6 * c.elementSize);
  EXPECT_EQ(zel::host::classOf(real.get()), c.classId);

  std::span<std::byte> bytes = zel::host::bytesOf(real.get());
  // A new array starts out zeroed. The integer branch below relies on this, because it writes a
  // single byte and leaves the rest of the element as it is.
  for (std::byte b : bytes) EXPECT_EQ(b, std::byte{0});
  EXPECT_EQ(vxGetScalar(real.get()), 0.0);
  // A one in the first element, whatever its width: the lowest byte on this little-endian host,
  // or the bit pattern of 1.0 and 1.0f for the floating classes.
  if (c.classId == vxDOUBLE_CLASS) {
    // The eight bytes of the double fill the first element exactly, since its size is 8 for this
    // class.
    const double one = 1.0;
    std::memcpy(bytes.data(), &one, sizeof one);
  } else if (c.classId == vxSINGLE_CLASS) {
    const float one = 1.0f;
    std::memcpy(bytes.data(), &one, sizeof one);
  } else {
    // For a uint16 element the bytes become 01 00, which reads as 1 with the low byte first.
    bytes[0] = std::byte{1};
  }
  EXPECT_EQ(vxGetScalar(real.get()), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Classes, NumericClass,
                         testing::Values(ClassCase{"Double", vxDOUBLE_CLASS, 8},
                                         ClassCase{"Single", vxSINGLE_CLASS, 4},
                                         ClassCase{"Int8", vxINT8_CLASS, 1},
                                         ClassCase{"Uint8", vxUINT8_CLASS, 1},
                                         ClassCase{"Int16", vxINT16_CLASS, 2},
                                         ClassCase{"Uint16", vxUINT16_CLASS, 2},
                                         ClassCase{"Int32", vxINT32_CLASS, 4},
                                         ClassCase{"Uint32", vxUINT32_CLASS, 4},
                                         ClassCase{"Int64", vxINT64_CLASS, 8},
                                         ClassCase{"Uint64", vxUINT64_CLASS, 8},
                                         ClassCase{"Logical", vxLOGICAL_CLASS, 1},
                                         ClassCase{"Char", vxCHAR_CLASS, 2}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Scalar, ConvertsSignedAndWideValuesExactly) {
  // Minus seven is the byte 0xF9, so a read that ignored the sign would give 249.
  ArrayPtr i8 = zel::host::makeNumeric(vxINT8_CLASS, {1, 1});
  *static_cast<std::int8_t*>(i8->realData) = -7;
  EXPECT_EQ(vxGetScalar(i8.get()), -7.0);

  // Two to the 53rd needs more than 32 bits, so a conversion through a narrower integer would lose
  // it, yet a double holds it exactly.
  ArrayPtr u64 = zel::host::makeNumeric(vxUINT64_CLASS, {1, 1});
  *static_cast<std::uint64_t*>(u64->realData) = std::uint64_t{1} << 53;
  EXPECT_EQ(vxGetScalar(u64.get()), 0x1p53);
}

TEST(Scalar, EmptyUnbackedAndObjectArraysReadAsZero) {
  // Three different reasons for the zero: no element at all, one element with no data behind it,
  // and a class that has no numeric value. Each temporary array lives until the end of its
  // statement, so the raw pointer stays valid during the call.
  EXPECT_EQ(vxGetScalar(zel::host::makeNumeric(vxDOUBLE_CLASS, {1, 0}).get()), 0.0);
  EXPECT_EQ(vxGetScalar(zel::host::makeUnbackedDouble({1, 1}).get()), 0.0);
  EXPECT_EQ(vxGetScalar(zel::host::makeStreamObject(5).get()), 0.0);
}

TEST(DoubleMakers, HoldTheValuesInTheirOrientation) {
  // Negative zero compares equal to zero, so only its sign bit can show that the value was stored
  // bit for bit.
  const double values[] = {0.5, -0.0, 3.0};
  ArrayPtr row = zel::host::makeDoubleRow(values);
  ArrayPtr column = zel::host::makeDoubleColumn(values);
  EXPECT_EQ(zel::host::dimsOf(row.get()), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(zel::host::dimsOf(column.get()), (std::vector<std::size_t>{3, 1}));
  for (const ArrayPtr* a : {&row, &column}) {
    std::span<const double> back = zel::host::doublesOf(a->get());
    // Stops the test here on a wrong size, because the next lines index the span.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_TRUE(std::signbit(back[1]));
    EXPECT_EQ(back[2], 3.0);
    // The span is a view of the array's own storage, not a copy, so it must not outlive the array.
    EXPECT_EQ((*a)->realData, back.data());
  }
  EXPECT_EQ(vxGetScalar(zel::host::makeDoubleScalar(-2.5).get()), -2.5);
}

// The point of an unbacked array: a size that could never be allocated, with no data behind it.
TEST(Unbacked, ClaimsItsFullSizeWithoutData) {
  // Two to the 33rd doubles would take 64 GiB. The count also does not fit in 32 bits: cut to that
  // width it would become 0.
  const std::size_t big = std::size_t{1} << 33;
  ArrayPtr a = zel::host::makeUnbackedDouble({1, big});
  EXPECT_EQ(a->realData, nullptr);
  EXPECT_NE(a->flags & vxDoubleFlag, 0u);
  EXPECT_EQ(vxGetNumberOfElements(a.get()), big);
  EXPECT_TRUE(vxIsVector(a.get()));
  // The byte view goes by the data pointer and not by the claimed count, so code that walks it
  // never touches the null pointer.
  EXPECT_TRUE(zel::host::bytesOf(a.get()).empty());
}

TEST(Properties, StreamObjectHoldsItsIdAsAUint64Scalar) {
  // This id has 60 significant bits, more than the 53 of a double, so a detour through a double
  // would change it. That is why it is read back below as raw bytes and not through vxGetScalar.
  const std::uint64_t id = 0xFEDCBA9876543210u;
  ArrayPtr object = zel::host::makeStreamObject(id);
  EXPECT_EQ(zel::host::classOf(object.get()), vxOBJECT_CLASS);
  EXPECT_EQ(object->flags & vxDoubleFlag, 0u);
  const vxArray* value = vxGetProperty(object.get(), 0, "StreamID");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(zel::host::classOf(value), vxUINT64_CLASS);
  EXPECT_TRUE(vxIsScalar(value));
  std::uint64_t read = 0;
  std::memcpy(&read, value->realData, sizeof read);
  EXPECT_EQ(read, id);
}

TEST(Properties, AreKeptPerElementAndReplacedByName) {
  ArrayPtr object = zel::host::makeObject({1, 3});
  // Elements count from zero, so 2 is the last of the three. Setting the same name twice must
  // leave the second value, and element 0 must stay without the property.
  zel::host::setProperty(object.get(), 2, "StreamID", zel::host::makeDoubleScalar(1.0));
  zel::host::setProperty(object.get(), 2, "StreamID", zel::host::makeDoubleScalar(2.0));
  EXPECT_EQ(vxGetScalar(vxGetProperty(object.get(), 2, "StreamID")), 2.0);
  EXPECT_EQ(vxGetProperty(object.get(), 0, "StreamID"), nullptr);
}

TEST(Properties, MissingOnesAreNull) {
  ArrayPtr object = zel::host::makeStreamObject(3);
  ArrayPtr numeric = zel::host::makeDoubleScalar(3.0);
  EXPECT_EQ(vxGetProperty(object.get(), 0, "Seed"), nullptr);       // no such property
  EXPECT_EQ(vxGetProperty(object.get(), 1, "StreamID"), nullptr);   // no such element
  EXPECT_EQ(vxGetProperty(numeric.get(), 0, "StreamID"), nullptr);  // no object array
  // An empty object array has no element 0, so even the lowest index finds nothing.
  EXPECT_EQ(vxGetProperty(zel::host::makeObject({0, 0}).get(), 0, "StreamID"), nullptr);
}

TEST(Misuse, RaisesHostErrors) {
  ArrayPtr numeric = zel::host::makeDoubleScalar(1.0);
  ArrayPtr object = zel::host::makeObject({1, 1});
  using zel::host::HostError;
  EXPECT_THROW(zel::host::makeNumeric(vxOBJECT_CLASS, {1, 1}), HostError);
  // A shape needs more than one dimension; a lone length of 4 is refused and not read as a row or
  // column.
  EXPECT_THROW(zel::host::makeNumeric(vxDOUBLE_CLASS, {4}), HostError);
  // Twice the largest size_t wraps round to a value 2 below the range's end, so the overflow has
  // to be caught while the size is computed, not after.
  EXPECT_THROW(zel::host::makeNumeric(vxUINT64_CLASS, {std::numeric_limits<std::size_t>::max(), 2}),
               HostError);
  EXPECT_THROW(zel::host::setProperty(numeric.get(), 0, "x", zel::host::makeDoubleScalar(0)),
               HostError);
  // The array has one element, so index 1 is the first one past its end. Reading there gives null,
  // as tested above, but writing is an error.
  EXPECT_THROW(zel::host::setProperty(object.get(), 1, "x", zel::host::makeDoubleScalar(0)),
               HostError);
  EXPECT_THROW(zel::host::doublesOf(object.get()), HostError);
}

}  // namespace
