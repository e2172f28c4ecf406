// The built lotpick command, run as a user runs it: its rows, its errors and its exit status.
#include "tests/cli/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef LOTPICK_COMMAND
#error "LOTPICK_COMMAND must be the path of the built lotpick binary"
#endif

namespace {

// `status` is what the shell reports, so for a pipeline it is that of the last command; -1 means
// the shell itself did not exit normally.
struct Finished {
  int status;
  std::string out;
  std::string err;
};

// Runs a shell command line in which `{}` stands for the command; what the line does not redirect
// itself goes to files (stdout, stderr) or comes from /dev/null (stdin).
Finished runShell(const std::string& line) {
  const std::string& dir = scratchDir();
  std::string command = line;
  const std::size_t at = command.find("{}");
  // Only the first {} is replaced, and a line without one makes replace() throw std::out_of_range,
  // because find() then returns npos. The path goes in unquoted, so it must hold no spaces or
  // characters special to the shell.
  command.replace(at, 2, LOTPICK_COMMAND);
  // The parentheses make the outer redirections cover the whole line, including each stage of a
  // pipeline, while a redirection inside the line still wins for its own command.
  const std::string full =
      "(" + command + ") >" + dir + "/lotpick.out 2>" + dir + "/lotpick.err </dev/null";
  const int raw = std::system(full.c_str());
  // Both files are reused by the next run, so their contents are copied into the result here.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir + "/lotpick.out"),
          slurp(dir + "/lotpick.err")};
}

// Runs the command with `arguments` (a shell word list; the tests use only plain words).
Finished runCommand(const std::string& arguments) { return runShell("{} " + arguments); }

// Replayed variates of the worked example: with w = 1 2 3 4 5 the draws are 4, then 3.
std::string variatesFile(const std::string& name, const std::string& text) {
  // The returned path goes straight into shell lines. Reusing a name replaces the earlier file, so
  // cases of the table that run later need names of their own.
  std::string path = scratchDir() + "/" + name;
  // The temporary stream closes at the end of this statement, so the text is on disk before a
  // command opens the path.
  std::ofstream(path) << text;
  return path;
}

// One run of the command and what it must give. `name` becomes the test's suffix, so it must be
// unique within its instantiation and hold only letters, digits and underscores.
struct CommandCase {
  const char* name;
  std::string arguments;
  int status;
  // Left empty where the output varies, as for an unseeded replay-free trace, a timing or a
  // version; the output is then not compared.
  std::optional<std::string> out;  // the whole standard output, when it is fixed
  // The empty string is a strict check, not a missing one: standard error must then hold nothing.
  std::string errPart;             // a part of standard error ("" for an empty one)
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of its contents.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class Command : public testing::TestWithParam<CommandCase> {};

TEST_P(Command, PrintsAndExits) {
  const CommandCase& c = GetParam();
  const Finished run = runCommand(c.arguments);
  // Standard error is printed with a wrong status, since it usually says why the command failed.
  EXPECT_EQ(run.status, c.status) << run.err;
  if (c.out) {
    EXPECT_EQ(run.out, *c.out);
  }
  if (c.errPart.empty()) {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
  }
}

// Exactly two variates, so a third draw fails, which the cases about a later failure rely on. By
// running totals, 0.5 of 15 is 7.5, which falls in element 4 (6 to 10); without it, 0.5 of 11 is
// 5.5, which falls in element 3 (3 to 6).
const std::string kHalves = variatesFile("halves.txt", "0.5, 0.5  # two draws\n");
const std::string kBadWeights = variatesFile("bad_weights.txt", "1 2\n3 four\n");
// 99999 zeros, then 1: the one element that can be drawn is 100000.
std::string zerosThenOne() {
  std::string text;
  // The shortest form that std::to_chars gives the double 100000 is 1e+05, so this element number
  // shows whether rows print integers as plain digits.
  for (int i = 0; i < 99999; ++i) {
    text += "0\n";
  }
  return text + "1\n";
}
const std::string kLastOfMany = variatesFile("last_of_many.txt", zerosThenOne());
const std::string kNul = variatesFile("nul.txt", std::string("1 2\n\0x 3\n\0", 10));
// The literal is in two pieces because a hex escape takes in the hex digits that follow: in one
// piece, the 1 would become part of \xbf.
const std::string kBom = variatesFile("bom.txt",
                                      "\xef\xbb\xbf"
                                      "1 2 3 4 5\n");
// Two plain columns: without --field it is unclear which one holds the weights, so the command
// must refuse the file rather than take four weights.
const std::string kTable = variatesFile("table.txt", "1,5\n2,5\n");
// The quoted comma and the CRLF ends test the reader. Only the second record has a positive
// weight, so a draw of one is element 2 whatever the variate, and its record is "c,1".
const std::string kData = variatesFile("data.csv", "name,weight\r\n\"a, b\",0\r\nc,1\r\nd,0\r\n");
// Needs kHalves, so it must stay below it: globals in one file are initialised in the order of
// their definitions. The trailing space lets cases append their own options directly.
const std::string kReplay = "--variates " + kHalves + " ";

INSTANTIATE_TEST_SUITE_P(
    Cases, Command,
    testing::Values(
        CommandCase{"ReplayGivesKnownRow", kReplay + "-k 2 1 2 3 4 5", 0, "4 3\n", ""},
        CommandCase{"ColumnGivesTheSameRow", kReplay + "--column-vector -k 2 1 2 3 4 5", 0, "4 3\n",
                    ""},
        CommandCase{"StreamFormReplays", kReplay + "--stream -k 2 1 2 3 4 5", 0, "4 3\n", ""},
        CommandCase{"Json", kReplay + "--format json -k 2 1 2 3 4 5", 0, "[[4,3]]\n", ""},
        CommandCase{"StreamThatDoesNotExist", "--stream-id 7 -k 1 1 2", 1, "",
                    "error: NullResourceException: "},
        // +infinity first whatever the variate, though the pair of 1e308 sums to +infinity too
        // (the table of cases holds the overflowed total's failure after it).
        CommandCase{"InfinityBeforeAnOverflowedPair", "--repeat 3 -k 1 1e308 1e308 inf", 0,
                    "3\n3\n3\n", ""},
        CommandCase{"LaterCallFails", kReplay + "--repeat 2 -k 2 1 2 3 4 5", 1, "4 3\n", "error: "},
        CommandCase{"MissingModule", "--module /nonexistent/lotpick.zelmod -k 1 1", 1, "",
                    "/nonexistent/lotpick.zelmod"},
        CommandCase{"Trace", kReplay + "--trace -k 2 1 2 3 4 5", 0, "4 3\n", "trace: fill 2\n"},
        CommandCase{"TraceScratch", "--trace -k 2 1 2 3 4 5", 0, std::nullopt, "trace: vxCalloc "},
        CommandCase{"Time", "--time --repeat 3 -k 1 1 2", 0, std::nullopt, ", 3 calls\n"},
        CommandCase{"NegativeWeightNeedsDashDash", "-k 1 1 -2", 2, "", "put them after --"},
        CommandCase{"NoCount", "1 2", 2, "", "-k K"},
        CommandCase{"MalformedWeightsFile", "-k 1 -w " + kBadWeights, 2, "",
                    kBadWeights + ":2: 'four'"},
        CommandCase{"LargeElementNumberIsAnInteger", "-k 1 -w " + kLastOfMany, 0, "100000\n", ""},
        CommandCase{"LargeElementNumberIsAnIntegerInJson", "--format json -k 1 -w " + kLastOfMany,
                    0, "[[100000]]\n", ""},
        CommandCase{"WeightsFromADirectory", "-k 1 -w " + scratchDir(), 2, "",
                    scratchDir() + ": is a directory"},
        CommandCase{"VariatesFromADirectory", "--variates " + scratchDir() + " -k 1 1 2", 2, "",
                    scratchDir() + ": is a directory"},
        CommandCase{"MissingWeightsFile", "-k 1 -w " + scratchDir() + "/none", 2, "",
                    scratchDir() + "/none: cannot open: No such file"},
        CommandCase{"NulByteIsShownEscaped", "-k 1 -w " + kNul, 2, "", ":2: '\\x00x' is not"},
        CommandCase{"ByteOrderMarkIsSkipped", kReplay + "-k 2 -w " + kBom, 0, "4 3\n", ""},
        CommandCase{"BothFromStandardInput", "-w - --variates - -k 1", 2, "",
                    "both read standard input"},
        CommandCase{"NoWeightSource", "-k 1", 2, "", "no weights"},
        CommandCase{"EmptyWeightsFileIsAnEmptyW", "-k 0 -w /dev/null", 0, "\n", ""},
        CommandCase{"EmptyField", "-k 1 -w " + variatesFile("empty_field.txt", "1,,2\n"), 2, "",
                    "empty_field.txt:1: empty field"},
        CommandCase{"TableIsRefusedWithAHint", "-k 1 -w " + kTable, 2, "", "--field"},
        CommandCase{"CsvField", kReplay + "-k 1 -w " + kData + " --field weight", 0, "2\n", ""},
        CommandCase{"CsvFieldByNumberWithoutHeader",
                    "-k 1 -w " + variatesFile("plain.csv", "x,0\ny,0\nz,2\n") + " --field 2", 0,
                    "3\n", ""},
        CommandCase{"CsvRecordsPrinted",
                    kReplay + "-k 1 -w " + kData + " --field weight --print records", 0,
                    "name,weight\nc,1\n", ""},
        CommandCase{"CsvRecordsOfSeveralCalls",
                    kReplay + "--repeat 2 -k 1 -w " + kData + " --field weight --print records", 0,
                    "name,weight\nc,1\n\nc,1\n", ""},
        CommandCase{
            "TsvFileIsReadWithTabs",
            "-k 1 -w " + variatesFile("w.tsv", "name\tweight\na\t0\nb\t5\n") + " --field weight", 0,
            "2\n", ""},
        CommandCase{"DelimiterGiven",
                    "-k 1 -w " + variatesFile("semi.txt", "a;1\nb;0\n") + " --field 2 -d ';'", 0,
                    "1\n", ""},
        CommandCase{"TabTableHintNamesTheDelimiter",
                    "-k 1 -w " + variatesFile("tabs.txt", "1\t5\n2\t5\n"), 2, "",
                    "--field N for a file without a header) and --delimiter tab"},
        CommandCase{"DelimiterNeedsAField", "-d tab -k 1 1 2", 2, "", "give --field too"},
        CommandCase{"DelimiterIsOneCharacter", "-d ab -k 1 -w x --field 1", 2, "",
                    "--delimiter takes one character"},
        // Short enough to live inside the string object that holds the file's bytes.
        CommandCase{"CsvRecordsOfAShortFile",
                    "-k 1 -w " + variatesFile("short.csv", "w\n1\n") + " --field w --print records",
                    0, "w\n1\n", ""},
        CommandCase{"CsvFieldMissing", "-k 1 -w " + kData + " --field size", 2, "",
                    "has no field 'size'; its 2 fields are: name, weight"},
        CommandCase{"CsvRecordShiftedByAnUnquotedComma",
                    "-k 2 -w " +
                        variatesFile("shifted.csv", "name,age,weight\nSmith, J.,40,3\nLee,30,1\n") +
                        " --field weight --print records",
                    2, "", "shifted.csv:2: the record has 4 fields, but the header has 3"},
        CommandCase{"TableWithLoneCrLineEndsIsRefused",
                    "-k 6 -w " + variatesFile("cr_table.txt", "1,5\r2,5\r3,5\r"), 2, "",
                    "lines 1 and 2 hold several values each"},
        CommandCase{"RecordsNeedAField", "-k 1 1 2 --print records", 2, "", "give --field"},
        CommandCase{"OldColumnSpellingStillWorks", kReplay + "--column -k 2 1 2 3 4 5", 0, "4 3\n",
                    ""},
        CommandCase{"TimeCountsOnlyCallsThatReturned", kReplay + "--time --repeat 2 -k 2 1 2 3 4 5",
                    1, "4 3\n", ", 1 call\n"},
        CommandCase{"LaterFailureKeepsTheJsonWhole",
                    kReplay + "--format json --repeat 2 -k 2 1 2 3 4 5", 1, "[[4,3]]\n",
                    "error: replay stream ran out"},
        CommandCase{"Version", "--version", 0, std::nullopt, ""},
        CommandCase{"VersionOfAMissingModule",
                    "--version --module " + scratchDir() + "/none.zelmod", 1, "",
                    "the module is missing"},
        CommandCase{"EmptyModulePath", "--module '' -k 1 1 2", 1, "", "the module is missing"}),
    [](const testing::TestParamInfo<CommandCase>& tested) {
      return std::string(tested.param.name);
    });

// Each row is out before the next call starts, also into a file: its trace follows the row.
TEST(Command, EachRowIsWrittenAsItsCallReturns) {
  // Both streams go to one file through one open description, so its lines keep the order in which
  // they were written. 2>&1 must come after the file's redirection, or the trace would go to the
  // outer error file.
  const Finished run = runShell("{} --trace --repeat 3 -k 1 1 2 >" + scratchDir() + "/both 2>&1");
  ASSERT_EQ(run.status, 0);
  const std::string both = slurp(scratchDir() + "/both");
  std::string shape;
  for (std::size_t at = 0; at < both.size(); at = both.find('\n', at) + 1) {
    // Reduces each line to a letter: t for a trace line, r for a row.
    shape += both.compare(at, 6, "trace:") == 0 ? 't' : 'r';
  }
  // Four trace lines and then the row, three times over. Rows held back until the end would give
  // twelve t and then rrr.
  EXPECT_EQ(shape, "ttttrttttrttttr") << both;
}

// Replayed variates stand for a stream, which delivers values in [0, 1] only.
TEST(Command, VariatesOutsideTheUnitIntervalAreRefusedByLine) {
  // NaN fails ordinary comparisons with both bounds, so it needs a case of its own beside the
  // values above and below the interval.
  for (const char* bad : {"nan", "2", "+inf", "-0.5"}) {
    const std::string file = variatesFile("bad_variates.txt", std::string("0.5\n") + bad + "\n");
    const Finished run = runCommand("--variates " + file + " -k 2 1 2 3 4 5");
    EXPECT_EQ(run.status, 2) << bad;
    // The first variate is good, yet no row or part of one may appear: the file is refused before
    // any output.
    EXPECT_EQ(run.out, "") << bad;
    EXPECT_NE(run.err.find(file + ":2: '" + bad + "' is not a variate in [0, 1]"),
              std::string::npos)
        << run.err;
  }
  // Both ends of the interval are allowed, and -0 compares equal to 0, so it is allowed too. Only
  // the status is checked, as the row is not the point here.
  EXPECT_EQ(runCommand("--variates " + variatesFile("edges.txt", "0 1 -0") + " -k 2 1 1 1").status,
            0);
}

// A .npy file has no lines: the value out of range is named by its place.
TEST(Command, NpyVariatesOutsideTheUnitIntervalAreRefusedByPlace) {
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }";
  // The .npy format pads the header with spaces so that the data starts at a multiple of 64 bytes.
  // The 10 bytes are the magic, version and length fields, and the 1 is the newline: 10 + 57 + 1 =
  // 68, so 60 spaces bring it to 128.
  while ((10 + header.size() + 1) % 64 != 0) {
    header += ' ';
  }
  header += '\n';
  // The explicit length of 8 keeps the version's zero byte, at which the literal would otherwise
  // end. The header's length follows as two bytes, low byte first; a high byte of zero is right
  // only while the header is shorter than 256, here 118.
  std::string bytes =
      std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(header.size()) + '\0' + header;
  for (const double value : {0.5, 2.0}) {
    // The values are copied in the machine's own byte order, which matches the header's '<f8' on a
    // little-endian machine only.
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  const std::string file = variatesFile("variates.npy", bytes);
  const Finished run = runCommand("--variates " + file + " -k 2 1 2 3");
  EXPECT_EQ(run.status, 2);
  // The 2 before the parentheses is the value's place, counted from 1, and the one inside is the
  // value itself.
  EXPECT_NE(run.err.find(file + ": value 2 (2) is not a variate in [0, 1]"), std::string::npos)
      << run.err;
}

// Rows, help and the version line alike: a failed write is an error, not a success.
TEST(Command, OutputThatCannotBeWrittenIsAnError) {
  // The two row formats, the help and the version are each tried, since a write error must be
  // noticed whichever of them is printed.
  const std::pair<const char*, const char*> runs[] = {
      {"--format text -k 2 1 2 3", "cannot write the rows to standard output: "},
      {"--format json -k 2 1 2 3", "cannot write the rows to standard output: "},
      {"--help", "cannot write to standard output: "},
      {"--version", "cannot write to standard output: "},
  };
  for (const auto& [arguments, message] : runs) {
    // On Linux, writes to /dev/full fail with ENOSPC. This inner redirection replaces the outer
    // one for standard output alone, so the message still reaches the captured error file.
    const Finished run = runShell(std::string("{} ") + arguments + " >/dev/full");
    EXPECT_EQ(run.status, 1) << arguments;
    EXPECT_NE(run.err.find(std::string(message) + "No space left on device"), std::string::npos)
        << run.err;
  }
}

// Any accepted --repeat runs with --time: the timings take bounded memory. The pipe's reader
// stops after three rows, which ends the run.
TEST(Command, TimeWithTheLargestRepeatRuns) {
  // 4294967295 is 2^32 - 1. One 8-byte time for each call would come to about 34 GB, so memory
  // reserved for that many would show up here as an error.
  const Finished run = runShell("{} --time --repeat 4294967295 -k 1 1 2 | head -n 3");
  // This is the status of head, the last command of the pipeline; how the command itself ended is
  // seen only through standard error.
  EXPECT_EQ(run.status, 0) << run.err;
  // Each row is one digit, 1 or 2, and a newline, so three rows make 6 bytes.
  EXPECT_EQ(run.out.size(), 6u) << run.out;
  EXPECT_EQ(run.err.find("out of memory"), std::string::npos) << run.err;
}

// A bare file name is a file of the current folder, not a name for the loader to search for.
TEST(Command, ModuleNameWithoutASlashIsAFileHere) {
  const std::string command = LOTPICK_COMMAND;
  // The folder of the built command, where lotpick.zelmod must lie as well. The line changes
  // folder before it runs, so LOTPICK_COMMAND and the scratch folder must be absolute paths.
  const std::string dir = command.substr(0, command.rfind('/'));
  const Finished here =
      runShell("cd " + dir + " && {} --module lotpick.zelmod " + kReplay + "-k 2 1 2 3 4 5");
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_EQ(here.out, "4 3\n");
  // The same bare name in a folder without the module must fail, even though a module of that name
  // lies beside the command: neither that folder nor the loader's search path may be used instead.
  const Finished elsewhere =
      runShell("cd " + scratchDir() + " && {} --module lotpick.zelmod -k 1 1 2");
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_NE(elsewhere.err.find("the module is missing: 'lotpick.zelmod'"), std::string::npos)
      << elsewhere.err;
}

TEST(Command, RandomSeedIsPrintedAndRepeatsTheRun) {
  // Three rows of three from ten elements, so two different seeds are unlikely to agree by chance.
  const std::string draw = "--repeat 3 -k 3 1 2 3 4 5 6 7 8 9 10";
  const Finished random = runCommand("--seed random " + draw);
  ASSERT_EQ(random.status, 0) << random.err;
  // The seed is cut out of this line below, so the test stops here if the line does not have the
  // expected start.
  ASSERT_TRUE(random.err.starts_with("seed: ")) << random.err;
  // "seed: " is 6 characters long; the seed runs from there to the newline, whose position less 6
  // is its length.
  const std::string seed = random.err.substr(6, random.err.find('\n') - 6);
  const Finished again = runCommand("--seed " + seed + " " + draw);
  // Only the rows are compared: the first run has a seed line on standard error that the second
  // need not have.
  EXPECT_EQ(again.out, random.out);
}

TEST(Command, HelpSaysWhatTheNumbersAreAndTheDefaultSeed) {
  const Finished help = runCommand("--help");
  EXPECT_NE(help.out.find("1-based"), std::string::npos);
  EXPECT_NE(help.out.find("(default 0)"), std::string::npos);
}

// --help is read in a terminal and turned into the man page: no line may be wider than 80.
TEST(Command, HelpFitsInEightyColumns) {
  const Finished help = runCommand("--help");
  ASSERT_EQ(help.status, 0) << help.err;
  std::size_t start = 0;
  while (start < help.out.size()) {
    // The last line may lack a newline; find() then returns npos, and min() brings it back to the
    // text's end, so `start` passes the end and the loop stops.
    const std::size_t end = std::min(help.out.find('\n', start), help.out.size());
    // The width is counted in bytes, so a character that takes several bytes in UTF-8 counts as
    // several columns.
    EXPECT_LE(end - start, 80U) << help.out.substr(start, end - start);
    start = end + 1;
  }
}

// Input larger than the memory the command may use: a message and status 2, never an abort.
TEST(Command, InputLargerThanMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  // The shell's ulimit -v counts in units of 1024 bytes, so the limit is about 307 MB, below the
  // 400 MB of input. It holds for this run's shell and its children, not for the test program. The
  // command comes last in the pipeline, so the status is its own.
  const Finished run = runShell("ulimit -v 300000 && yes 1 | head -c 400000000 | {} -k 1 -w -");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("standard input: too large"), std::string::npos) << run.err;
#endif
}

// The address space that the keys method reading a file as it draws may take in the tests below:
// five times what it takes on two threads (some 20 MB), a fraction of what holding a line of
// 42 MB takes.
constexpr const char* kStreamLimit = "ulimit -v 100000 && ";

#if !defined(__SANITIZE_ADDRESS__)
// 10^6 numbers of 42 bytes each, separated by `separator`.
std::string longNumbers(char separator) {
  std::string text;
  text.reserve(42000000);
  for (int i = 1; i <= 1000000; ++i) {
    const std::string digits = std::to_string(i);
    text += "0." + std::string(39 - digits.size(), '0') + digits + separator;
  }
  return text;
}
#endif

// The text reader holds a block and the token it ends inside, whatever the length of a line:
// 10^6 numbers on one line, or a long comment, read in the memory of one number a line.
TEST(Command, KeysReadALongLineInTheMemoryOfShortOnes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  const std::string keys = std::string(kStreamLimit) + "{} --method keys --threads 2 -k 3 -w ";
  const Finished perLine = runShell(keys + variatesFile("per_line.txt", longNumbers('\n')));
  ASSERT_EQ(perLine.status, 0) << perLine.err;
  const Finished oneLine = runShell(keys + variatesFile("one_line.txt", longNumbers(' ')));
  EXPECT_EQ(oneLine.status, 0) << oneLine.err;
  EXPECT_EQ(oneLine.out, perLine.out);
  std::string longComment = "#";
  longComment.resize(42000000, 'c');
  const Finished comment =
      runShell(keys + variatesFile("long_comment.txt", longComment + "\n1\n2\n3\n"));
  EXPECT_EQ(comment.status, 0) << comment.err;
  EXPECT_EQ(comment.err, "");
#endif
}

// Bytes that never make a number nor end a line or a record: a message naming the place, in
// bounded memory, however long the input runs.
TEST(Command, EndlessBinaryInputEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  struct Endless {
    std::string arguments;
    std::string errPart;
  };
  for (const Endless& c : {
           Endless{"-k 1 -w /dev/zero", "/dev/zero:1: '\\x00\\x00"},
           Endless{"--method keys --threads 2 -k 1 -w /dev/zero",
                   "it starts with a NUL byte; is this binary data rather than text?"},
           Endless{"--method keys --threads 2 -k 1 -w - < /dev/zero", "standard input:1: '"},
           Endless{"--method keys --threads 2 -k 1 --field 1 -w /dev/zero",
                   "/dev/zero:1: the record runs past 1048576 bytes"},
           Endless{"-k 1 --field 1 -w /dev/zero",
                   "/dev/zero:1: the record runs past 1048576 bytes"},
           Endless{"-k 1 --field 1 --print records -w /dev/zero",
                   "/dev/zero:1: the record runs past 1048576 bytes"},
       }) {
    const Finished run = runShell(std::string(kStreamLimit) + "{} " + c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.errPart), std::string::npos) << c.arguments << ": " << run.err;
  }
#endif
}

// Keys under an address-space limit that leaves too little for all the threads' stacks: the call
// runs on the threads it could start (or fails with a clear error), never aborts.
TEST(Command, KeysUnderAMemoryLimitNeverAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  std::string ones;
  // A million positive weights, as a file of 2 MB, give the threads real work while the input
  // itself stays far below the limit.
  for (int i = 0; i < 1000000; ++i) {
    ones += "1\n";
  }
  const std::string weights = variatesFile("million_ones.txt", ones);
  // The limit is about 256 MB. With the common default of 8 MB of stack, 64 threads would need 512
  // MB of address space, so some cannot start.
  const Finished run =
      runShell("ulimit -v 250000 && {} --method keys --threads 64 -k 3 -w " + weights);
  // Either result is accepted, because how many threads fit depends on the machine. An abort would
  // give another status, and the next check looks for the text the GNU C++ library prints when it
  // terminates.
  EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.err;
  EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
  if (run.status == 0) {
    EXPECT_EQ(run.err, "");
    // Three elements on one row are separated by two spaces.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), ' '), 2) << run.out;
  }
#endif
}

// Checks what must hold for any seed, so the row itself is not pinned. The seed is fixed only to
// make the run repeatable.
TEST(Command, DrawsDistinctElements) {
  const Finished run = runCommand("-k 2 --seed 11 1 2 3 4 5");
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream row(run.out);
  std::set<int> drawn;
  for (int element = 0; row >> element;) {
    EXPECT_GE(element, 1);
    EXPECT_LE(element, 5);
    drawn.insert(element);
  }
  // A set keeps one copy of each element, so an element drawn twice would leave a size of 1.
  EXPECT_EQ(drawn.size(), 2u) << run.out;
}

// --method keys: the row depends on the weights, -k and --seed alone.
INSTANTIATE_TEST_SUITE_P(
    KeysMethod, Command,
    testing::Values(
        // Pinned: the keys of elements 0 .. 4 under seed 0 put 5, 4, 1 first.
        CommandCase{"KeysJson", "--method keys --format json -k 3 1 2 3 4 5", 0, "[[5,4,1]]\n", ""},
        CommandCase{"KeysRepeatGivesTheSameRow", "--method keys --repeat 2 -k 3 1 2 3 4 5", 0,
                    "5 4 1\n5 4 1\n", ""},
        CommandCase{"KeysZeroIsNeverDrawn", "--method keys -k 1 -w " + kLastOfMany, 0, "100000\n",
                    ""},
        CommandCase{"KeysCsvRecords",
                    "--method keys -k 1 -w " + kData + " --field weight --print records", 0,
                    "name,weight\nc,1\n", ""},
        // Drawn while the file is read: the row once, written for each call.
        CommandCase{"KeysCsvRecordsOfSeveralCalls",
                    "--method keys --repeat 2 -k 1 -w " + kData + " --field weight --print records",
                    0, "name,weight\nc,1\n\nc,1\n", ""},
        CommandCase{"KeysWhileReadingTimesOneDraw",
                    "--method keys --time --repeat 1 -k 1 -w " + kData + " --field weight", 0,
                    "2\n", ", 1 call\n"},
        CommandCase{"KeysTimedCallsReadTheFileWhole",
                    "--method keys --time --repeat 2 -k 1 -w " + kData + " --field weight", 0,
                    "2\n2\n", ", 2 calls\n"},
        CommandCase{"KeysTime", "--method keys --time --repeat 3 -k 1 1 2", 0, std::nullopt,
                    ", 3 calls\n"},
        CommandCase{"KeysNoVariates", kReplay + "--method keys -k 1 1 2", 2, "",
                    "--variates: the keys method takes no stream"},
        CommandCase{"KeysNoStreamId", "--method keys --stream-id 3 -k 1 1 2", 2, "",
                    "--stream-id: the keys method takes no stream"},
        CommandCase{"KeysNoTrace", "--method keys --trace -k 1 1 2", 2, "",
                    "--trace: the keys method makes no host call to trace"},
        // Even a module that is not there: keys would not load it, so it is refused unread.
        CommandCase{"KeysNoModule", "--method keys --module /nonexistent -k 1 1 2", 2, "",
                    "--module: the keys method calls no module to load"},
        CommandCase{"UnknownMethod", "--method heap -k 1 1 2", 2, "",
                    "--method takes tree or keys, not 'heap'"}),
    [](const testing::TestParamInfo<CommandCase>& tested) {
      return std::string(tested.param.name);
    });

// One weight vector as text, as .npy and as a CSV field gives one row, on 1, 3 and all threads,
// and --seed random prints a seed that repeats it.
TEST(Command, KeysRowIsTheSameForEverySourceAndThreadCount) {
  std::string text;
  std::string csv = "id,w\n";
  std::vector<double> weights;
  for (int i = 0; i < 20000; ++i) {
    // Each seventh weight is 0, and the others are quarters from 1 to 26, which std::to_string's
    // six decimals write exactly: for i = 3, 111 % 101 is 10, so w is 3.5, written "3.500000".
    // Inexact text would give the .npy file other weights than the text files. The zeros leave
    // 17142 positive weights, more than the 5000 to be drawn.
    const double w = (i % 7 == 0) ? 0.0 : 1.0 + (i * 37 % 101) / 4.0;  // exact in text
    weights.push_back(w);
    text += std::to_string(w) + "\n";
    csv += std::to_string(i) + "," + std::to_string(w) + "\n";
  }
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (20000,), }";
  // The same padding as for the two variates: 10 + 61 + 1 = 72, so 56 spaces bring the data to
  // byte 128.
  while ((10 + header.size() + 1) % 64 != 0) {
    header += ' ';
  }
  header += '\n';
  std::string npy =
      std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(header.size()) + '\0' + header;
  // The raw doubles, in the machine's byte order, must match the '<f8' and the 20000 of the
  // header.
  npy.append(reinterpret_cast<const char*>(weights.data()), weights.size() * sizeof(double));
  const std::string sources[] = {
      "-w " + variatesFile("keys.txt", text),
      "-w " + variatesFile("keys.npy", npy),
      "-w " + variatesFile("keys.csv", csv) + " --field w",
  };
  const std::string draw = "--method keys --seed 123 -k 5000 ";
  // One thread on the text file sets the row that the nine runs below must repeat, itself among
  // them.
  const Finished reference = runCommand(draw + "--threads 1 " + sources[0]);
  ASSERT_EQ(reference.status, 0) << reference.err;
  for (const std::string& source : sources) {
    // The empty string passes no --threads, so the command chooses the number of threads itself.
    for (const char* threads : {"--threads 1 ", "--threads 3 ", ""}) {
      std::string arguments = draw;
      arguments += threads;
      arguments += source;
      const Finished run = runCommand(arguments);
      EXPECT_EQ(run.status, 0) << run.err;
      // EXPECT_TRUE names just the options on a failure, where EXPECT_EQ would print two rows of
      // 5000 numbers.
      EXPECT_TRUE(run.out == reference.out) << threads << source;
    }
  }
  const Finished random = runCommand("--method keys --seed random -k 5000 " + sources[1]);
  ASSERT_TRUE(random.err.starts_with("seed: ")) << random.err;
  const std::string seed = random.err.substr(6, random.err.find('\n') - 6);
  // The seed printed for the .npy file is replayed on the CSV file, so this also checks that the
  // seed's meaning does not depend on the source.
  EXPECT_TRUE(runCommand("--method keys -k 5000 --seed " + seed + " " + sources[2]).out ==
              random.out);
}

}  // namespace
