// The built lotpick command, run as a user runs it: its rows, its errors and its exit status.
#include "tests/cli/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#ifndef LOTPICK_COMMAND
#error "LOTPICK_COMMAND must be the path of the built lotpick binary"
#endif

namespace {

struct Finished {
  int status;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs the command with `arguments` (a shell word list; the tests use only plain words).
Finished runCommand(const std::string& arguments) {
  const std::string& dir = scratchDir();
  const std::string command = std::string(LOTPICK_COMMAND) + " " + arguments + " >" + dir +
                              "/lotpick.out 2>" + dir + "/lotpick.err </dev/null";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir + "/lotpick.out"),
          slurp(dir + "/lotpick.err")};
}

// Replayed variates of the worked example: with w = 1 2 3 4 5 the draws are 4, then 3.
std::string variatesFile(const std::string& name, const std::string& text) {
  std::string path = scratchDir() + "/" + name;
  std::ofstream(path) << text;
  return path;
}

struct CommandCase {
  const char* name;
  std::string arguments;
  int status;
  std::optional<std::string> out;  // the whole standard output, when it is fixed
  std::string errPart;             // a part of standard error ("" for an empty one)
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class Command : public testing::TestWithParam<CommandCase> {};

TEST_P(Command, PrintsAndExits) {
  const CommandCase& c = GetParam();
  const Finished run = runCommand(c.arguments);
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

const std::string kHalves = variatesFile("halves.txt", "0.5, 0.5  # two draws\n");
const std::string kReplay = "--variates " + kHalves + " ";
const std::string kBadWeights = variatesFile("bad_weights.txt", "1 2\n3 four\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, Command,
    testing::Values(
        CommandCase{"ReplayGivesKnownRow", kReplay + "-k 2 1 2 3 4 5", 0, "4 3\n", ""},
        CommandCase{"ColumnGivesTheSameRow", kReplay + "--column -k 2 1 2 3 4 5", 0, "4 3\n", ""},
        CommandCase{"StreamFormReplays", kReplay + "--stream -k 2 1 2 3 4 5", 0, "4 3\n", ""},
        CommandCase{"Json", kReplay + "--format json -k 2 1 2 3 4 5", 0, "[[4,3]]\n", ""},
        CommandCase{"EmptySample", "-k -0 1 2", 0, "\n", ""},
        CommandCase{"ModuleError", "-k 6 1 2 3 4 5", 1, "", "error: lotpick:KTooLarge: "},
        CommandCase{"CountNotWhole", "-k 2.5 1 2 3", 1, "", "error: lotpick:InputKType: "},
        CommandCase{"StreamThatDoesNotExist", "--stream-id 7 -k 1 1 2", 1, "",
                    "error: NullResourceException: "},
        CommandCase{"LaterCallFails", kReplay + "--repeat 2 -k 2 1 2 3 4 5", 1, "4 3\n", "error: "},
        CommandCase{"MissingModule", "--module /nonexistent/lotpick.zelmod -k 1 1", 1, "",
                    "/nonexistent/lotpick.zelmod"},
        CommandCase{"Trace", kReplay + "--trace -k 2 1 2 3 4 5", 0, "4 3\n", "trace: fill 2\n"},
        CommandCase{"TraceScratch", "--trace -k 2 1 2 3 4 5", 0, std::nullopt, "trace: vxCalloc "},
        CommandCase{"Time", "--time --repeat 3 -k 1 1 2", 0, std::nullopt, ", 3 calls\n"},
        CommandCase{"NegativeWeightNeedsDashDash", "-k 1 1 -2", 2, "", "put them after --"},
        CommandCase{"NoCount", "1 2", 2, "", "-k K"},
        CommandCase{"MalformedWeightsFile", "-k 1 -w " + kBadWeights, 2, "",
                    kBadWeights + ":2: 'four'"}),
    [](const testing::TestParamInfo<CommandCase>& tested) {
      return std::string(tested.param.name);
    });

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
  EXPECT_EQ(drawn.size(), 2u) << run.out;
}

}  // namespace
