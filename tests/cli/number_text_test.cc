// The text reader: every number as strtod reads it, bit for bit; malformed text refused with the
// line named.
#include "cli/readers/number_text.h"
#include "cli/readers/input_error.h"
#include "tests/cli/double_bits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lotpick::cli {
namespace {

struct TextCase {
  const char* name;
  std::string text;
  std::vector<std::uint64_t> bits;  // the expected values, as their bit patterns
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// The bit patterns of 1.0, 2.0 and 3.0. In the last, exponent field 0x400 means a factor of 2 and
// the leading fraction bit makes the significand 1.5, giving 3.
constexpr std::uint64_t kOne = 0x3ff0000000000000;
constexpr std::uint64_t kTwo = 0x4000000000000000;
constexpr std::uint64_t kThree = 0x4008000000000000;

class ParsesText : public testing::TestWithParam<TextCase> {};

// Comparing whole vectors checks the number of values as well as their bits, so a dropped or extra
// number fails too.
TEST_P(ParsesText, BitForBit) {
  EXPECT_EQ(bitsOf(parseNumberText(GetParam().text, "w.txt")), GetParam().bits);
}

// ManyDigitsRoundOnce lies just below the midpoint between the doubles ending in ...33 and ...34.
// Shortening the digits first could land on the tie, which rounds to the even ...34, so only a
// single rounding of the full text passes. The byte order mark is a separate literal because
// "\xbf1" would be read as one longer hex escape. A single line of several numbers among single
// ones is still a list; it takes two such lines to make a table. "2,1" and "0, 3" pass where "0,5"
// is refused below.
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
        TextCase{"PointDecimalsWithCommas", "0.5,1.5", {0x3fe0000000000000, 0x3ff8000000000000}}),
    [](const testing::TestParamInfo<TextCase>& tested) { return std::string(tested.param.name); });

// Each expected text is matched anywhere in the message, so a case can pin only the part it is
// about, such as the quoted token without the file and line.
struct MalformedCase {
  const char* name;
  std::string text;
  std::string expected;  // a part of the message: the file, the line and the token
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class RefusesText : public testing::TestWithParam<MalformedCase> {};

// If the text is accepted, FAIL ends the test inside the try; only an InputError reaches the
// handler, and another exception type fails the test by escaping.
TEST_P(RefusesText, NamesFileAndLine) {
  try {
    parseNumberText(GetParam().text, "w.txt");
    FAIL() << "accepted";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusesText,
    testing::Values(MalformedCase{"Word", "1 2\nabc 3", "w.txt:2: 'abc'"},
                    MalformedCase{"TrailingGarbage", "1.5x", "w.txt:1: '1.5x'"},
                    MalformedCase{"SemicolonSeparator", "1;2", "w.txt:1: '1;2'"},
                    MalformedCase{"BareHexPrefix", "\n\n0x", "w.txt:3: '0x'"},
                    MalformedCase{"DanglingExponent", "# c\n1e", "w.txt:2: '1e'"},
                    MalformedCase{"LineCountedAfterComment", "# 1\n# 2\n1 2 -", "w.txt:3: '-'"},
                    MalformedCase{"EmbeddedNul", std::string("1 \0 2", 5), "w.txt:1: '\\x00'"},
                    MalformedCase{"ControlBytesShown", "1 \x1b[2J", "'\\x1b[2J'"},
                    MalformedCase{"BackslashShownDoubled", "1 a\\x00", "'a\\\\x00'"},
                    MalformedCase{"EmptyFieldBetweenCommas", "1,,2", "w.txt:1: empty field"},
                    MalformedCase{"EmptyFieldOfSpaces", "1, ,2", "w.txt:1: empty field"},
                    MalformedCase{"LeadingComma", "\n,1", "w.txt:2: empty field"},
                    MalformedCase{"TrailingComma", "1,2,\n3", "w.txt:1: empty field"},
                    MalformedCase{"CommaBeforeComment", "1,# c", "w.txt:1: empty field"},
                    MalformedCase{"Table", "# t\n1,5\n2,5\n", "w.txt: lines 2 and 3 hold several"},
                    MalformedCase{"SpaceSeparatedTable", "1 2\n3\n4 5", "--field NAME"},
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
                    MalformedCase{"DecimalCommasOneALine", "3,5\r\n1,5\r\n",
                                  "lines 1 and 2 hold several values each: this is a table, not a "
                                  "list of numbers; read one of its fields with --field NAME (or "
                                  "--field N for a file without a header); decimal commas?"}),
    [](const testing::TestParamInfo<MalformedCase>& tested) {
      return std::string(tested.param.name);
    });

// The interval is closed at both ends: 0 and 1 are accepted, and -0 passes with its sign bit kept.
TEST(ParsesText, VariatesMustLieInTheUnitInterval) {
  EXPECT_EQ(bitsOf(parseNumberText("0 -0 1 0.5", "v", NumberRange::UnitInterval)),
            (std::vector<std::uint64_t>{0, 0x8000000000000000, kOne, 0x3fe0000000000000}));
  // A NaN fails every ordered comparison, so a check that only looks for v < 0 or v > 1 would let
  // it through. 1.0000000000000002 is the next double above 1, which leaves no room for a
  // tolerance. Each bad value follows a good one on its own line, so the check has to reach beyond
  // the first number.
  for (const char* bad : {"nan", "1.0000000000000002", "-0.5", "inf"}) {
    EXPECT_THROW(parseNumberText(std::string("0.5\n") + bad, "v", NumberRange::UnitInterval),
                 InputError)
        << bad;
  }
}

// The result tests false when the argument isn't exactly one number, and must be checked before it
// is dereferenced; the first two lines dereference directly because their inputs are valid.
TEST(NumberArgument, TakesOneWholeNumber) {
  // Compared as bits, since -0.0 == 0.0 would hide a lost sign.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(*parseNumberArgument("-0")), 0x8000000000000000);
  EXPECT_EQ(*parseNumberArgument("0x1p-1"), 0.5);
  EXPECT_FALSE(parseNumberArgument(""));
  // strtod skips leading white space, so a parser that merely checks where strtod stopped would
  // accept this. The argument has to be the number and nothing else.
  EXPECT_FALSE(parseNumberArgument(" 1"));
  // A valid number at the front isn't enough: the leftover ",2" makes the whole argument invalid,
  // although the text reader takes the same characters as two values.
  EXPECT_FALSE(parseNumberArgument("1,2"));
  EXPECT_FALSE(parseNumberArgument("two"));
}

}  // namespace
}  // namespace lotpick::cli
