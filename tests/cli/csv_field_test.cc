// The CSV field reader: one field of every data record, by header name or by number, RFC 4180
// quoting, and every record that lacks a number refused with its line and field named.
#include "cli/readers/csv_field.h"
#include "cli/readers/input_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lotpick::cli {
namespace {

// Checks the CSV reader in two ways on the same inputs: once over the whole text and once over the
// text cut into small blocks, where values, records, header and refusal message must come out the
// same. Tables of cases drive this: accepted inputs carry the values and raw records to expect,
// refused ones a part of the error message. Each table feeds two parameterized tests, one for the
// whole read and one that goes through readInBlocks. Plain tests at the end cover the kept header,
// the size bound of a record and the parsing of field selectors.
struct CsvCase {
  const char* name;
  std::string bytes;
  std::string field;
  std::vector<double> values;
  std::vector<std::string> records;  // the data records as written
  // Last and with a default, so a case that uses commas can leave it out of its braces.
  char delimiter = ',';
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure;
// without it, it would fall back to a dump of the struct's bytes.
void PrintTo(const CsvCase& c, std::ostream* os) { *os << c.name; }

// Both TEST_P bodies on this fixture run for every case in the table below, so a new row is tested
// whole and in blocks without further code.
class ReadsCsv : public testing::TestWithParam<CsvCase> {};

TEST_P(ReadsCsv, FieldOfEachRecord) {
  const CsvCase& c = GetParam();
  // The fourth argument asks for the raw records to be kept; with false they stay empty, as
  // KeepsTheHeaderAsWritten checks.
  const CsvField read =
      readCsvField(c.bytes, "d.csv", FieldSelector::parse(c.field), true, c.delimiter);
  EXPECT_EQ(read.values, c.values);
  EXPECT_EQ(std::vector<std::string>(read.records.begin(), read.records.end()), c.records);
}

// The field's text decides how the first line is taken: "2" picks the second column and makes
// "a,1" a record, while "weight" or "name:2019" makes the first line a header. Records are
// expected with their quotes and spaces but without the line end. A comma is a decimal mark only
// beside another delimiter: with ';' the text "-1,25e1" is read as -1.25e1, which is -12.5.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadsCsv,
    testing::Values(
        CsvCase{"Header", "id,weight\n1,0.5\n2,2\n", "weight", {0.5, 2}, {"1,0.5", "2,2"}},
        CsvCase{"NoTrailingNewline", "id,weight\n1,0.5\n2,2", "weight", {0.5, 2}, {"1,0.5", "2,2"}},
        CsvCase{"CrLf", "id,weight\r\n1,0.5\r\n2,2\r\n", "weight", {0.5, 2}, {"1,0.5", "2,2"}},
        CsvCase{"ByteOrderMark", "\xef\xbb\xbfweight\n3\n", "weight", {3}, {"3"}},
        CsvCase{"ByNumberWithoutHeader", "a,1\nb,2\n", "2", {1, 2}, {"a,1", "b,2"}},
        CsvCase{"QuotedCommaQuoteAndNewline",
                "name,w\n\"x, \"\"y\"\"\",1\n\"two\nlines\",2\n",
                "w",
                {1, 2},
                {"\"x, \"\"y\"\"\",1", "\"two\nlines\",2"}},
        CsvCase{"QuotedNumber", "w\n\"1.5\"\n", "w", {1.5}, {"\"1.5\""}},
        CsvCase{"SpacesAroundANumber", "w,z\n 4 ,x\n", "w", {4}, {" 4 ,x"}},
        CsvCase{"NumbersAsTheTextReaderReadsThem",
                "w\n0x1p-1\n-0\ninf\n",
                "w",
                {0.5, -0.0, INFINITY},
                {"0x1p-1", "-0", "inf"}},
        CsvCase{"HeaderOnly", "w\n", "w", {}, {}},
        CsvCase{"LoneCrLineEnds", "id,w\r1,0.5\r2,2\r", "w", {0.5, 2}, {"1,0.5", "2,2"}},
        CsvCase{
            "MixedLineEnds", "id,w\n1,0.5\r\n2,2\r3,4", "w", {0.5, 2, 4}, {"1,0.5", "2,2", "3,4"}},
        CsvCase{"QuotedLoneCrStaysInTheField", "n,w\n\"a\rb\",1\n", "w", {1}, {"\"a\rb\",1"}},
        CsvCase{"HeaderNamedByDigits", "2019,2020\n1,2\n", "name:2019", {1}, {"1,2"}},
        CsvCase{"Tabs", "id\tw\n1\t0.5\n2\t 2 \n", "w", {0.5, 2}, {"1\t0.5", "2\t 2 "}, '\t'},
        CsvCase{"TabsKeepCommasInFields", "n\tw\na,b\t3\n", "w", {3}, {"a,b\t3"}, '\t'},
        CsvCase{"SemicolonsWithQuotes", "n;w\n\"a;b\";2\n", "w", {2}, {"\"a;b\";2"}, ';'},
        CsvCase{"DecimalCommasBesideSemicolons",
                "n;w\na;0,5\nb;-1,25e1\nc;\"3,0\"\n",
                "w",
                {0.5, -12.5, 3},
                {"a;0,5", "b;-1,25e1", "c;\"3,0\""},
                ';'},
        CsvCase{"Spaces", "n w\na\t 4\n", "w", {4}, {"a\t 4"}, ' '}),
    [](const testing::TestParamInfo<CsvCase>& tested) { return std::string(tested.param.name); });

// The file read in blocks of `size` bytes: everything the blocks gave, the records copied, as the
// reader's views last only until its next block.
struct BlockReading {
  std::vector<double> values;
  std::vector<std::string> records;
  // Overwritten by each block's result, so what remains is the header that finish() reports.
  std::string header;
};

// `size` must be above zero, or the loop would never advance. A refusal leaves here as the
// reader's exception, from read() or from finish(), and the caller catches it.
BlockReading readInBlocks(const std::string& bytes, const std::string& field, char delimiter,
                          std::size_t size) {
  // Declared before the reader, as is the selector, so both outlive it whether or not it copies
  // them.
  const std::string source = "d.csv";
  const FieldSelector selector = FieldSelector::parse(field);
  CsvFieldBlocks reader(source, selector, true, delimiter);
  BlockReading got;
  // Copies a result out before the next read() is called, since the views in it do not outlast
  // that call.
  const auto take = [&](const CsvField& read) {
    got.values.insert(got.values.end(), read.values.begin(), read.values.end());
    got.records.insert(got.records.end(), read.records.begin(), read.records.end());
    got.header = read.header;
  };
  // substr shortens the last block to what is left: 5 bytes in blocks of 2 come as 2, 2 and 1.
  // Empty input gives no block at all, and finish() alone has to refuse it.
  for (std::size_t at = 0; at < bytes.size(); at += size) {
    take(reader.read(std::string_view(bytes).substr(at, size)));
  }
  // Only here can the reader know that no more bytes follow, so a last record without a line end,
  // such as "2,2" in NoTrailingNewline, or a quote still open is settled by this call.
  take(reader.finish());
  return got;
}

// Block edges fall inside quotes, between a CR and its LF and inside the byte order mark.
constexpr std::size_t kBlockSizes[] = {1, 2, 3, 5, 64};

TEST_P(ReadsCsv, SameInBlocksOfAnySize) {
  const CsvCase& c = GetParam();
  const CsvField whole =
      readCsvField(c.bytes, "d.csv", FieldSelector::parse(c.field), true, c.delimiter);
  // At size 1 every byte is a block of its own; at 64 each case of the two tables fits in a single
  // block.
  for (const std::size_t size : kBlockSizes) {
    const BlockReading blocks = readInBlocks(c.bytes, c.field, c.delimiter, size);
    EXPECT_EQ(blocks.values, c.values) << size;
    EXPECT_EQ(blocks.records, c.records) << size;
    // The table holds no expected header, so the whole read serves as the reference.
    EXPECT_EQ(blocks.header, whole.header) << size;
  }
}

// The byte order mark and the CR LF are dropped from the kept header but its quotes are not,
// although the name w still matches the quoted "w".
TEST(ReadsCsv, KeepsTheHeaderAsWritten) {
  const CsvField read =
      readCsvField("\xef\xbb\xbf\"w\",x\r\n1,2\r\n", "d.csv", FieldSelector::parse("w"), true);
  EXPECT_EQ(read.header, "\"w\",x");
  EXPECT_TRUE(readCsvField("w\n1\n", "d.csv", FieldSelector::parse("w"), false).records.empty());
}

struct BadCsvCase {
  const char* name;
  std::string bytes;
  std::string field;
  std::string expected;  // a part of the message: the file, the line and the field
  char delimiter = ',';
};

void PrintTo(const BadCsvCase& c, std::ostream* os) { *os << c.name; }

class RefusesCsv : public testing::TestWithParam<BadCsvCase> {};

TEST_P(RefusesCsv, NamesLineAndField) {
  const BadCsvCase& c = GetParam();
  // The message matters here and not just the type, so the exception is caught by hand. An
  // exception of another type passes this handler and fails the test in GoogleTest.
  try {
    readCsvField(c.bytes, "d.csv", FieldSelector::parse(c.field), false, c.delimiter);
    FAIL() << "accepted";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusesCsv,
    testing::Values(
        BadCsvCase{"EmptyField", "id,w\n1,\n", "w", "d.csv:2: field 'w' is empty"},
        BadCsvCase{"EmptyQuotedField", "id,w\n1,\"\"\n", "w", "d.csv:2: field 'w' is empty"},
        BadCsvCase{"FewerFieldsThanTheHeader", "id,w\n1,2\n3\n", "w",
                   "d.csv:3: the record has 1 field, but the header has 2"},
        BadCsvCase{"MoreFieldsThanTheHeader", "name,age,weight\nSmith, J.,40,3\nLee,30,1\n",
                   "weight", "d.csv:2: the record has 4 fields, but the header has 3"},
        BadCsvCase{"MoreFieldsThanTheFirstRecord", "a,1\nb,c,2\n", "2",
                   "d.csv:2: the record has 3 fields, but the first record has 2"},
        BadCsvCase{"ShapeCheckedAfterLoneCr", "w,x\r1,2\r3\r", "w",
                   "d.csv:3: the record has 1 field, but the header has 2"},
        BadCsvCase{"MissingFieldByNumber", "1,2\n3,4\n", "3",
                   "d.csv:1: field 3 is missing: the record has 2 fields"},
        BadCsvCase{"NumberThatNamesAHeaderField", "2019,2020\n1,2\n", "2019",
                   "the record has 2 fields; to pick the header's field named 2019, give "
                   "--field name:2019"},
        BadCsvCase{"NotANumber", "id,w\n1,heavy\n", "w", "d.csv:2: field 'w' is 'heavy', not"},
        // Past the first record a word is no header; read in blocks, too.
        BadCsvCase{"WordAfterARecordByNumber", "a,1\nb,heavy\n", "2",
                   "d.csv:2: field 2 is 'heavy', not a number"},
        BadCsvCase{"EmptyLineBetweenRecords", "w\n1\n\n2\n", "w",
                   "d.csv:3: empty line, where 1 field should be"},
        BadCsvCase{"EmptyLineInATable", "id,weight\n1,2\n\n", "weight",
                   "d.csv:3: empty line, where 2 fields should be"},
        BadCsvCase{"EmptyLineByNumber", "1\n\r\n2\n", "1",
                   "d.csv:2: empty line, where 1 field should be"},
        BadCsvCase{"EmptyFirstLine", "\nw\n1\n", "w", "d.csv:1: empty line, where the header"},
        BadCsvCase{"NoSuchName", "id,w\n1,2\n", "weight",
                   "has no field 'weight'; its 2 fields are: id, w"},
        BadCsvCase{"NoSuchNameSaysTheLineEnd", "id,w\n1,2\n", "weight",
                   "d.csv: the header (line 1, ended by LF) has no field 'weight'"},
        BadCsvCase{"NoSuchNameAfterLoneCrs", "id,w\r1,2\r", "weight",
                   "d.csv: the header (line 1, ended by CR) has no field 'weight'; its 2 fields "
                   "are: id, w"},
        BadCsvCase{"NoSuchNameAfterCrLf", "id,w\r\n1,2\r\n", "weight",
                   "the header (line 1, ended by CR LF) has no field"},
        BadCsvCase{"NoSuchNameWithoutALineEnd", "id,w", "weight",
                   "the header (line 1, the last line, with no line end) has no field"},
        BadCsvCase{"NoSuchNameInALongHeader", "a,b,c,d,e,f,g,h,i,j,k,l,m,n\n", "w",
                   "its 14 fields are: a, b, c, d, e, f, g, h, i, j, k, l, ..."},
        BadCsvCase{"TabsReadWithCommas", "id\tweight\n1\t2\n", "weight",
                   "look separated by tabs: give --delimiter tab"},
        BadCsvCase{"CommasReadWithTabs", "id,weight\n1,2\n", "weight",
                   "look separated by commas: give --delimiter ,", '\t'},
        BadCsvCase{"NumberLandsOnAHeader", "id,weight\n1,2\n", "2",
                   "d.csv:1: field 2 is 'weight', not a number; if the first line is a header, "
                   "pick the field by its name: --field weight"},

        BadCsvCase{"DecimalCommaAmongCommas", "w,x\n\"0,5\",1\n", "w",
                   "d.csv:2: field 'w' is '0,5', not a number"},
        BadCsvCase{"TwoDecimalCommas", "w\n1,2,3\n", "w", "field 'w' is '1,2,3', not", ';'},
        BadCsvCase{"DecimalCommaAndPoint", "w\n1.000,5\n", "w", "is '1.000,5', not", ';'},
        BadCsvCase{"CommaWithoutDigitAfter", "w\n1,e3\n", "w", "is '1,e3', not", ';'},

        // Only the file's first mark is skipped, read whole or a block at a time.
        BadCsvCase{"SecondByteOrderMarkIsText", "\xef\xbb\xbf\xef\xbb\xbfw\n1\n", "w",
                   "has no field 'w'"},

        BadCsvCase{"NameTwice", "w,w\n1,2\n", "w", "names field 'w' twice"},
        BadCsvCase{"EmptyFileWithHeaderWanted", "", "w", "the file is empty"},
        BadCsvCase{"UnclosedQuote", "w\n\"1\n", "w", "malformed quoting"},
        BadCsvCase{"TextAfterClosingQuote", "w\n\"1\"x\n", "w", "d.csv:2: malformed quoting"},
        BadCsvCase{"LineCountedAcrossQuotedNewlines", "n,w\n\"a\nb\",1\nc,x\n", "w",
                   "d.csv:4: field 'w' is 'x'"},
        BadCsvCase{"NulInAField", std::string("w\n1\0\n", 5), "w", "'1\\x00', not a number"}),
    [](const testing::TestParamInfo<BadCsvCase>& tested) {
      // GoogleTest makes this a part of the test's name, so names must be unique within the table
      // and hold only letters, digits and underscores.
      return std::string(tested.param.name);
    });

// Compares the complete message, where NamesLineAndField looks for a part of it. The whole read
// drops the records and the block read keeps them, so the message must not depend on that choice
// either.
TEST_P(RefusesCsv, SameMessageInBlocksOfAnySize) {
  const BadCsvCase& c = GetParam();
  std::string whole;
  try {
    readCsvField(c.bytes, "d.csv", FieldSelector::parse(c.field), false, c.delimiter);
  } catch (const InputError& e) {
    whole = e.what();
  }
  for (const std::size_t size : kBlockSizes) {
    try {
      readInBlocks(c.bytes, c.field, c.delimiter, size);
      // Unlike FAIL(), this does not return, so the remaining block sizes are still tried.
      ADD_FAILURE() << "accepted in blocks of " << size;
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), whole) << size;
    }
  }
}

// A record is held whole until it ends: one longer than kMaxRecordBytes (a line that never ends,
// a quote that is never closed) is refused where it passes the bound, read whole or in blocks;
// one just short of it is read.
TEST(RefusesCsv, RecordLongerThanTheBound) {
  // Eight bytes under the bound leave room for a few more characters: with the "1" added, the
  // first case's record is 7 bytes short of the bound and is read, its spaces ignored around the
  // number.
  const std::string spaces(kMaxRecordBytes - 8, ' ');
  struct LongCase {
    std::string bytes;
    std::string expected;  // a part of the refusal; "" when the file is read
  };
  for (const LongCase& c : {
           LongCase{std::string("w\n").append(spaces).append("1\n2\n"), ""},
           LongCase{std::string("w\n1\n").append(spaces).append("1").append(spaces),
                    "d.csv:3: the record runs past 1048576 bytes"},
           LongCase{
               std::string("n,w\n\"").append(spaces).append("\n").append(spaces).append("\",1\n"),
               "d.csv:3: the record runs past 1048576 bytes"},
       }) {
    std::string whole;
    try {
      EXPECT_EQ(readCsvField(c.bytes, "d.csv", FieldSelector::parse("w"), false).values.size(), 2);
    } catch (const InputError& e) {
      whole = e.what();
    }
    // For the case that is read, `expected` is "", which find locates at 0 in any string, so this
    // check holds by itself; the next one then requires that no refusal came.
    EXPECT_NE(whole.find(c.expected), std::string::npos) << whole;
    EXPECT_EQ(whole.empty(), c.expected.empty()) << whole;
    // Larger blocks than the other tests': a line without its end is scanned for one per block.
    for (const std::size_t size : {std::size_t{4093}, std::size_t{1} << 16, std::size_t{1} << 20}) {
      // Stays empty when the blocks are accepted, so the comparison below covers both outcomes:
      // the same refusal, or none on either side.
      std::string blocks;
      try {
        EXPECT_EQ(readInBlocks(c.bytes, "w", ',', size).values.size(), 2);
      } catch (const InputError& e) {
        blocks = e.what();
      }
      EXPECT_EQ(blocks, whole) << size;
    }
  }
}

// Picked by name, the field was read past the header: a word in it is no header to name it by.
TEST(RefusesCsv, NoNameHintWhenTheHeaderIsRead) {
  try {
    readCsvField("id,w\n1,heavy\n", "d.csv", FieldSelector::parse("w"), false, ',');
    FAIL() << "accepted";
  } catch (const InputError& e) {
    // The phrase is the one that NumberLandsOnAHeader expects to be present. If the hint is
    // reworded, change both, or its absence here no longer shows anything.
    EXPECT_EQ(std::string(e.what()).find("pick the field by its name"), std::string::npos)
        << e.what();
  }
}

// Text of digits alone is a field number, counted from 1, so "0" is refused; "2x" is a name, and
// "name:" makes a name of digits possible. Selector errors are UsageError, thrown by parse before
// any data is read, whereas errors in the data are InputError.
TEST(FieldSelector, NumberOrName) {
  EXPECT_EQ(FieldSelector::parse("3").number, 3u);
  EXPECT_FALSE(FieldSelector::parse("3").hasHeader());
  EXPECT_EQ(FieldSelector::parse("weight").name, "weight");
  EXPECT_EQ(FieldSelector::parse("2x").name, "2x");
  EXPECT_EQ(FieldSelector::parse("name:12").name, "12");
  EXPECT_EQ(FieldSelector::parse("1073741824").number, 1073741824u);
  EXPECT_THROW(FieldSelector::parse("0"), UsageError);
  EXPECT_THROW(FieldSelector::parse("name:"), UsageError);
  // Digits too large for a field number must be refused as such, with the option as the user gave
  // it, and not be taken for a name.
  try {
    FieldSelector::parse("99999999999999");
    FAIL() << "accepted";
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find("--field 99999999999999: a field number goes up to"),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW(FieldSelector::parse(""), UsageError);
}

}  // namespace
}  // namespace lotpick::cli
