// The text reader: every number as strtod reads it, bit for bit; malformed text refused with the
// line named.
#include "cli/readers/number_text.h"
#include "cli/readers/input_error.h"
#include "tests/cli/double_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lotpick::cli {
namespace {

// Checks the reader that turns text into doubles, comparing bit patterns where text is accepted
// and messages where it is refused. Two tables of named cases, one of good text and one of
// malformed text, are read both whole by `parseNumberText` and through `readInBlocks`. That helper
// feeds a `NumberTextBlocks` pieces of 1 to 8 bytes, carries over what each call leaves unread,
// and calls `finish` once at the end. Both ways must agree, so that where a block ends changes
// neither a number nor a message. Further tests cover a long run of NUL bytes, values limited to
// the unit interval, and one number given as an argument.
struct TextCase {
  const char* name;
  std::string text;
  std::vector<std::uint64_t> bits;  // the expected values, as their bit patterns
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// `TextCase`. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// IEEE 754 bit patterns: 1 has the biased exponent 1023 (0x3ff) and a zero fraction. 3 is 1.5 * 2,
// so its exponent is 0x400 and the top fraction bit is set, which gives 0x4008 in front.
constexpr std::uint64_t kOne = 0x3ff0000000000000;
constexpr std::uint64_t kTwo = 0x4000000000000000;
constexpr std::uint64_t kThree = 0x4008000000000000;

// 2^-1074 written out in full: "0." and 1074 digits, the longest exact form of a double's value.
std::string smallestSubnormalInFull() {
  // The digits of 5^1074 (= 2^-1074 * 10^1074) by long multiplication, the lowest first.
  std::string digits = "1";
  // Each pass multiplies the number by 5. From 25, held as "52": 5 * 5 = 25 leaves 5 and carries
  // 2, then 2 * 5 + 2 = 12 leaves 2 and carries 1, and the 1 is appended, giving "521" for 125.
  for (int i = 0; i < 1074; ++i) {
    int carry = 0;
    for (char& digit : digits) {
      const int product = (digit - '0') * 5 + carry;
      digit = static_cast<char>('0' + product % 10);
      carry = product / 10;
    }
    // The carry is at most 4, since 9 * 5 + 4 = 49, so one more digit is enough. It is appended
    // after the loop over `digits`, as growing the string inside that loop could invalidate its
    // iterators.
    if (carry != 0) {
      digits += static_cast<char>('0' + carry);
    }
  }
  std::reverse(digits.begin(), digits.end());
  // 5^1074 has 751 digits, so 323 zeros go in front of them to make up the 1074 decimal places.
  return "0." + std::string(1074 - digits.size(), '0') + digits;
}

// The reading of `text` a block at a time, blocks of `size` bytes as a file is read in blocks:
// each block is what the reader left of the one before and the next `size` bytes. The values'
// bits, or the refusal's message.
struct BlockReading {
  std::vector<std::uint64_t> bits;
  // Empty if the whole text was read. If it is set, `bits` is empty, whatever was read before the
  // fault.
  std::string refusal;
};

BlockReading readInBlocks(const std::string& text, std::size_t size) {
  // The same name that the tests give `parseNumberText`, since refusals quote it and are compared
  // as whole strings.
  const std::string source = "w.txt";
  NumberTextBlocks reader(source, NumberRange::Any);
  std::vector<double> values;
  std::string block;
  try {
    // The last `substr` is cut short at the end of the text. Empty text skips the loop and goes
    // straight to `finish`.
    for (std::size_t at = 0; at < text.size(); at += size) {
      block += text.substr(at, size);
      // `read` returns how many bytes it is done with, and it runs before `erase` changes the
      // buffer its pointers refer to. The bytes that remain stay in front of the next piece, so a
      // token cut by a block's edge is offered again with more of its text.
      block.erase(0, reader.read(block.c_str(), block.c_str() + block.size(), values));
      // What is left is the start of a token, a CR or a comma: bounded whatever the line.
      EXPECT_LE(block.size(), kMaxNumberBytes);
    }
    // Only here does the reader learn that no more text follows. The last token may still be
    // waiting in `block`, as the 3 of "1 2 3" could be the start of a longer number.
    reader.finish(block.c_str(), block.c_str() + block.size(), values);
  } catch (const InputError& e) {
    return {{}, e.what()};
  }
  return {bitsOf(values), ""};
}

// Block sizes that cut every case at every byte, and a few bytes apart.
constexpr std::size_t kBlockSizes[] = {1, 2, 3, 5, 8};

class ParsesText : public testing::TestWithParam<TextCase> {};

// Bits are compared, not doubles: as doubles, 0 and -0 would be equal and a NaN would differ from
// itself, so the signed zero and NaN cases could not be checked.
TEST_P(ParsesText, BitForBit) {
  EXPECT_EQ(bitsOf(parseNumberText(GetParam().text, "w.txt")), GetParam().bits);
}

TEST_P(ParsesText, AlikeInBlocksOfAnySize) {
  for (const std::size_t size : kBlockSizes) {
    const BlockReading read = readInBlocks(GetParam().text, size);
    // Checked apart from the bits because a refusal comes back with no bits, which would look
    // right for the cases that expect no values.
    EXPECT_EQ(read.refusal, "") << size;
    EXPECT_EQ(read.bits, GetParam().bits) << size;
  }
}

// ManyDigitsRoundOnce lies just below the midpoint of two neighbouring doubles, which ends in
// ...046875 where the text has ...0468749, so it must round down to 0x3fd3333333333333. Shortening
// the digits first would reach the midpoint, and the tie would go to the even neighbour ending in
// 4. The byte order mark is a literal of its own where a digit follows, because a hex escape would
// take in that digit.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ParsesText,
    testing::Values(
        TextCase{"Empty", "", {}},
        TextCase{"OnlySpacesAndComments", " \n# nothing here\n\t\r\n", {}},
        TextCase{"Spaces", "1 2 3", {kOne, kTwo, kThree}},
        TextCase{"CommasAndNewlines", "1,2\n3\n", {kOne, kTwo, kThree}},
        TextCase{"CommaWithoutSpace", "1,2", {kOne, kTwo}},
        TextCase{"CrLfLines", "1\r\n2\r\n", {kOne, kTwo}},
        TextCase{"CommentAfterNumber", "1 # two is next\n2#3", {kOne, kTwo}},
        TextCase{"Exponents", "1e0 2E+0 300e-2", {kOne, kTwo, kThree}},
        TextCase{"SmallestSubnormalAsHex", "0x1p-1074", {0x0000000000000001}},
        TextCase{"SmallestSubnormalAsDecimal", "4.9406564584124654e-324", {0x0000000000000001}},
        TextCase{"HexWithFraction", "0x1.8p1", {kThree}},
        TextCase{"SignedZeros", "0 -0 +0 -0.0", {0, 0x8000000000000000, 0, 0x8000000000000000}},
        TextCase{"Infinities",
                 "inf -Infinity +INF",
                 {0x7ff0000000000000, 0xfff0000000000000, 0x7ff0000000000000}},
        TextCase{"NaNs", "nan -nan", {0x7ff8000000000000, 0xfff8000000000000}},
        TextCase{"RoundedToNearest", "0.1", {0x3fb999999999999a}},
        TextCase{"OverflowIsInfinity", "1e999", {0x7ff0000000000000}},
        TextCase{"UnderflowIsZero", "1e-999 -1e-999", {0, 0x8000000000000000}},
        TextCase{"ManyDigitsRoundOnce",
                 "0.30000000000000001665334536937734810635447502136230468749",
                 {0x3fd3333333333333}},
        TextCase{"ByteOrderMarkSkipped",
                 "\xef\xbb\xbf"
                 "1 2",
                 {kOne, kTwo}},
        TextCase{"OneANumberALine", "1\n2,\t3\n", {kOne, kTwo, kThree}},
        TextCase{"OneLineOfSeveralAmongSingles", "1\n2 3\n1", {kOne, kTwo, kThree, kOne}},
        // Plain lists that a decimal comma could be mistaken for, read as they always were.
        TextCase{"CommaAndSpaceBetweenEach", "1, 2, 3", {kOne, kTwo, kThree}},
        TextCase{"SpaceBeforeEachComma", "1 ,2 ,3", {kOne, kTwo, kThree}},
        TextCase{"PairNotWrittenAsADecimal", "2,1", {kTwo, kOne}},
        TextCase{"ZeroPairWithASpace", "0, 3", {0, kThree}},
        TextCase{"ZeroAmongThree", "0,3,1", {0, kThree, kOne}},
        TextCase{"PointDecimalsWithCommas", "0.5,1.5", {0x3fe0000000000000, 0x3ff8000000000000}},
        // A pair of digit runs is a plain list where no lone number is written with a point.
        TextCase{"DigitPairAmongIntegers", "1\n2,3\n1", {kOne, kTwo, kThree, kOne}},
        TextCase{"PointInAComment", "1 # 0.5\n2,3", {kOne, kTwo, kThree}},
        // What a block may end inside of: each case is also read cut at every byte.
        TextCase{"CrLfAfterComment", "1 # c\r\n2\r\n\r\n3", {kOne, kTwo, kThree}},
        TextCase{"LoneCrs", "1\r2\r\r3\r", {kOne, kTwo, kThree}},
        TextCase{"CommaThenLineEnd", "1,2,3\n1", {kOne, kTwo, kThree, kOne}},
        TextCase{"ByteOrderMarkThenComment",
                 "\xef\xbb\xbf"
                 "# w\n1",
                 {kOne}},
        TextCase{"LongComment", "1\n#" + std::string(50000, 'c') + "\n2", {kOne, kTwo}},
        TextCase{"LongLine", "1 " + std::string(9000, ' ') + "2 3\t1", {kOne, kTwo, kThree, kOne}},
        TextCase{"SmallestSubnormalInFull", smallestSubnormalInFull(), {0x0000000000000001}},
        TextCase{"LongestNumber", "0." + std::string(4092, '0') + "1 1", {0, kOne}},
        TextCase{"InfinityCutAnywhere", "infinity,1", {0x7ff0000000000000, kOne}}),
    [](const testing::TestParamInfo<TextCase>& tested) { return std::string(tested.param.name); });

struct MalformedCase {
  const char* name;
  // A `std::string`, as some cases hold NUL bytes. Those are built with an explicit length, such
  // as 5 for "1 \0 2", because a bare literal would be cut at its first NUL.
  std::string text;
  std::string expected;  // a part of the message: the file, the line and the token
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class RefusesText : public testing::TestWithParam<MalformedCase> {};

// `expected` need only occur somewhere in the message, so a case can pin down just the part it is
// about. `FAIL` returns from the test if nothing is thrown.
TEST_P(RefusesText, NamesFileAndLine) {
  try {
    parseNumberText(GetParam().text, "w.txt");
    FAIL() << "accepted";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
  }
}

TEST_P(RefusesText, AlikeInBlocksOfAnySize) {
  std::string whole;
  try {
    parseNumberText(GetParam().text, "w.txt");
  } catch (const InputError& e) {
    // Stays empty if nothing is thrown; `NamesFileAndLine` is the test that fails for such a case.
    whole = e.what();
  }
  for (const std::size_t size : kBlockSizes) {
    EXPECT_EQ(readInBlocks(GetParam().text, size).refusal, whole) << size;
  }
}

// The limit on a number's length is tried just past its edge: NumberTooLong has 2 + 4094 + 1 =
// 4097 bytes, one more than the 4096 its message allows, while LongestNumber above, with 4095, is
// still read and underflows to 0. A backslash in the text is shown doubled, so that the four
// characters \x00 differ in a message from a real NUL byte.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusesText,
    testing::Values(MalformedCase{"Word", "1 2\nabc 3", "w.txt:2: 'abc'"},
                    MalformedCase{"TrailingGarbage", "1.5x", "w.txt:1: '1.5x'"},
                    MalformedCase{"SemicolonSeparator", "1;2", "w.txt:1: '1;2'"},
                    MalformedCase{"BareHexPrefix", "\n\n0x", "w.txt:3: '0x'"},
                    MalformedCase{"DanglingExponent", "# c\n1e", "w.txt:2: '1e'"},
                    MalformedCase{"LineCountedAfterComment", "# 1\n# 2\n1 2 -", "w.txt:3: '-'"},
                    MalformedCase{"EmbeddedNul", std::string("1 \0 2", 5),
                                  "w.txt:1: '\\x00' is not a number: it starts with a NUL byte"},
                    MalformedCase{"NulInANumber", std::string("1\n2\0", 4), "w.txt:2: '2\\x00'"},
                    MalformedCase{"NulBytesOnly", std::string(10000, '\0'), "w.txt:1: '\\x00\\x00"},
                    MalformedCase{"NumberTooLong", "1\n0." + std::string(4094, '0') + "1",
                                  "w.txt:2: '0.00000000000000000000000000000000000000...' is "
                                  "longer than any number: a number takes at most 4096 bytes"},
                    MalformedCase{"WordThenNulBytes", "abc " + std::string(100, '\0'),
                                  "w.txt:1: 'abc' is not a number"},
                    MalformedCase{"WordTooLong", "1 " + std::string(5000, 'x'), "w.txt:1: 'xxx"},
                    MalformedCase{"NulsAfterADigit", "1" + std::string(5000, '\0'),
                                  "longer than any number: a number takes at most 4096 bytes; it "
                                  "holds NUL bytes"},
                    MalformedCase{"NanWithALongPayload", "nan(" + std::string(5000, '1') + ")",
                                  "w.txt:1: 'nan(1111"},
                    MalformedCase{"ControlBytesShown", "1 \x1b[2J", "'\\x1b[2J'"},
                    MalformedCase{"BackslashShownDoubled", "1 a\\x00", "'a\\\\x00'"},
                    MalformedCase{"EmptyFieldBetweenCommas", "1,,2", "w.txt:1: empty field"},
                    MalformedCase{"EmptyFieldOfSpaces", "1, ,2", "w.txt:1: empty field"},
                    MalformedCase{"LeadingComma", "\n,1", "w.txt:2: empty field"},
                    MalformedCase{"TrailingComma", "1,2,\n3", "w.txt:1: empty field"},
                    MalformedCase{"CommaBeforeComment", "1,# c", "w.txt:1: empty field"},
                    MalformedCase{"Table", "# t\n1,5\n2,5\n", "w.txt: lines 2 and 3 hold several"},
                    MalformedCase{"SpaceSeparatedTable", "1 2\n3\n4 5", "--field NAME"},
                    MalformedCase{"TabSeparatedTable", "1\t2\n3\t4 # a,b\n",
                                  "lines 1 and 2 hold several values each: this is a table, not a "
                                  "list of numbers; read one of its fields with --field NAME (or "
                                  "--field N for a file without a header) and --delimiter tab"},
                    MalformedCase{"CsvHeaderCommaLater", "id name,weight\n", "with --field NAME"},
                    MalformedCase{"CsvHeader", "name,weight\na,1\n",
                                  "w.txt:1: 'name' is not a number (expected decimal or hex "
                                  "floats, inf or nan, separated by spaces, commas or newlines); "
                                  "if this is the header of a CSV file, read one of its fields "
                                  "with --field NAME"},
                    MalformedCase{"CsvHeaderAfterByteOrderMark", "\xef\xbb\xbfw,x\n1,2\n",
                                  "'w' is not a number (expected decimal or hex floats, inf or "
                                  "nan, separated by spaces, commas or newlines); if this is"},
                    // Decimal commas, which would silently give other numbers.
                    MalformedCase{"DecimalCommasSeparatedBySpaces", "0,5 1,5 2,5",
                                  "w.txt:1: commas and spaces both separate the numbers of this "
                                  "line; decimal commas? the text form separates numbers with "
                                  "spaces, commas or newlines; use a CSV with --field and -d ';'"},
                    MalformedCase{"DecimalCommasSeparatedByTabs", "# w\n1\t2,5", "w.txt:2: commas"},
                    MalformedCase{"CommaThenSpace", "1,2 3", "w.txt:1: commas and spaces"},
                    MalformedCase{"SpaceThenComma", "1 2, 3", "w.txt:1: commas and spaces"},
                    MalformedCase{"LoneDecimalBelowOne", "0,5\n",
                                  "w.txt:1: '0,5' is read as two numbers; decimal commas?"},
                    MalformedCase{"NegativeDecimal", "-0,25", "'-0,25' is read as two numbers"},
                    MalformedCase{"FractionLedByZero", "1\n1,05\n2", "w.txt:2: '1,05' is read"},
                    MalformedCase{"DigitPairAfterPoints", "0.5\n1.5\n2,5\n3.5\n",
                                  "w.txt:3: '2,5' is read as two numbers, where line 1 writes a "
                                  "number with a decimal point; decimal commas? the text form "
                                  "separates numbers with spaces, commas or newlines; use a CSV "
                                  "with --field and -d ';'"},
                    MalformedCase{"DigitPairBeforePoints", "# w\n-12,75\n3\n\n1e0\n2.25",
                                  "w.txt:2: '-12,75' is read as two numbers, where line 6 writes"},
                    MalformedCase{"DigitPairAtTheEnd", "0.5\r\n2,5", "w.txt:2: '2,5' is read"},
                    MalformedCase{"DecimalCommasOneALine", "3,5\r\n1,5\r\n",
                                  "lines 1 and 2 hold several values each: this is a table, not a "
                                  "list of numbers; read one of its fields with --field NAME (or "
                                  "--field N for a file without a header); decimal commas?"}),
    [](const testing::TestParamInfo<MalformedCase>& tested) {
      return std::string(tested.param.name);
    });

// A refusal that reads on to its line's end for a hint ends at a NUL byte too: binary data after
// a word may never end the line.
TEST(RefusesText, WordBeforeEndlessNulBytes) {
  const std::string source = "w.txt";
  NumberTextBlocks reader(source, NumberRange::Any);
  std::vector<double> values;
  const std::string word = "abc ";
  const std::string nuls(4096, '\0');
  try {
    reader.read(word.c_str(), word.c_str() + word.size(), values);
    // Up to 409600 bytes with neither a line end nor a comma. `finish` is not called, so the
    // refusal has to come from `read` itself.
    for (int block = 0; block < 100; ++block) {
      reader.read(nuls.c_str(), nuls.c_str() + nuls.size(), values);
    }
    FAIL() << "still reading";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("w.txt:1: 'abc' is not a number"), std::string::npos)
        << e.what();
  }
}

// Both ends belong to the interval, and -0 is accepted with its sign kept.
TEST(ParsesText, VariatesMustLieInTheUnitInterval) {
  EXPECT_EQ(bitsOf(parseNumberText("0 -0 1 0.5", "v", NumberRange::UnitInterval)),
            (std::vector<std::uint64_t>{0, 0x8000000000000000, kOne, 0x3fe0000000000000}));
  // 1.0000000000000002 reads as the next double above 1, the closest value that must be refused.
  // Each bad value follows a good 0.5, so the range has to be checked past the first number.
  for (const char* bad : {"nan", "1.0000000000000002", "-0.5", "inf"}) {
    EXPECT_THROW(parseNumberText(std::string("0.5\n") + bad, "v", NumberRange::UnitInterval),
                 InputError)
        << bad;
  }
}

TEST(NumberArgument, TakesOneWholeNumber) {
  // Compared by bits because -0 == 0 would hold even if the sign were lost.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(*parseNumberArgument("-0")), 0x8000000000000000);
  EXPECT_EQ(*parseNumberArgument("0x1p-1"), 0.5);
  // A refusal here is an empty result, not an exception. The argument is stricter than a text
  // file, where "" is a list of no numbers and "1,2" a list of two.
  EXPECT_FALSE(parseNumberArgument(""));
  EXPECT_FALSE(parseNumberArgument(" 1"));
  EXPECT_FALSE(parseNumberArgument("1,2"));
  EXPECT_FALSE(parseNumberArgument("two"));
}

}  // namespace
}  // namespace lotpick::cli
