// Ctrl-C to the built command at each moment of a run: while it waits for its input, while it
// draws, while it waits for a full pipe to take a row, and on its only row. Each test brings the
// command to its moment by an event that the test sees (the command waits in read(2) or write(2),
// a row is out), never by a time, and each run must end with status 130 and the message that
// says how its output stands. 60 s is a ceiling against a hang alone.
#include "tests/cli/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef LOTPICK_COMMAND
#error "LOTPICK_COMMAND must be the path of the built lotpick binary"
#endif

extern char** environ;

namespace {

constexpr auto kCeiling = std::chrono::seconds(60);
const std::string kWhole = "lotpick: interrupted\n";
const std::string kRowCut = "lotpick: interrupted; the last row is cut\n";
const std::string kArrayOpen = "lotpick: interrupted; the JSON array is not closed\n";

// A pipe whose ends the command does not inherit but as its standard input or output.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0); }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeRead() { closeEnd(ends[0]); }
  void closeWrite() { closeEnd(ends[1]); }
  static void closeEnd(int& fd) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
  int ends[2] = {-1, -1};
};

// The command, started with the given standard input and output and its standard error going to
// a file; SIGINT and SIGPIPE as the system leaves them, whatever the test runner does with them.
struct Command {
  Command(const std::vector<std::string>& arguments, int in, int out) {
    std::vector<std::string> copies = arguments;
    std::string command = LOTPICK_COMMAND;
    std::vector<char*> argv{command.data()};
    for (std::string& argument : copies) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, out, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    EXPECT_EQ(posix_spawn(&pid, command.c_str(), &files, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
  }
  ~Command() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // True while the command runs; false once it has ended (its status then in `status`).
  bool running() {
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
    }
    return pid > 0;
  }

  // Waits for `event` while the command runs; false (with a failure) if the command ended first
  // or the ceiling passed.
  bool awaits(const std::function<bool()>& event, const char* what) {
    const auto end = std::chrono::steady_clock::now() + kCeiling;
    while (!event()) {
      if (!running()) {
        ADD_FAILURE() << "the command ended before it " << what;
        return false;
      }
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "the command never " << what;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // The exit status once the command has ended; -1, with a failure, if it was ended by a signal
  // or still ran at the ceiling.
  int exitStatus() {
    const auto end = std::chrono::steady_clock::now() + kCeiling;
    while (running()) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "the command did not end after SIGINT";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!WIFEXITED(status)) {
      ADD_FAILURE() << "the command was ended by signal " << WTERMSIG(status);
      return -1;
    }
    return WEXITSTATUS(status);
  }

  // True when the command's main thread waits in system call `call` on descriptor `fd`.
  [[nodiscard]] bool waitsIn(long call, int fd) const {
    std::ifstream about("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string first;
    about >> number >> first;
    return about && number == call && first == "0x" + std::to_string(fd);
  }

  std::string err = scratchDir() + "/moment-" + std::to_string(counter++) + ".err";
  pid_t pid = -1;
  int status = 0;
  static inline int counter = 0;
};

// A file of `n` weights 1, one a line.
std::string onesFile(int n) {
  std::string path = scratchDir() + "/ones-" + std::to_string(n) + ".txt";
  std::ofstream file(path);
  for (int i = 0; i < n; ++i) {
    file << "1\n";
  }
  return path;
}

// Bytes in the pipe, not yet read.
int held(const Pipe& pipe) {
  int bytes = 0;
  return ioctl(pipe.ends[0], FIONREAD, &bytes) == 0 ? bytes : -1;
}

// All that the pipe holds, to its end.
std::string drain(Pipe& pipe) {
  std::string out;
  char buffer[65536];
  for (ssize_t got = 0; (got = read(pipe.ends[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      EXPECT_EQ(errno, EINTR);
      continue;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

// The count of numbers in `text` ("3 1 2" or "3,1,2"); -1 if it holds anything else, or an empty
// field.
int numbersIn(const std::string& text, char separator) {
  int count = 0;
  bool inNumber = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      count += inNumber ? 0 : 1;
      inNumber = true;
    } else if (c == separator && inNumber) {
      inNumber = false;
    } else {
      return -1;
    }
  }
  return count;
}

// What the message must say of `out`, the output of a run of rows of `k` numbers ended by Ctrl-C:
// whole rows, then either the end (JSON: the closed array), or a row cut short, or (JSON) the
// array left open after a whole row. Fails the test for anything else.
std::string messageFor(const std::string& out, bool json, int k) {
  if (!json) {
    std::size_t start = 0;
    for (std::size_t end = 0; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_EQ(numbersIn(out.substr(start, end - start), ' '), k) << "line at byte " << start;
    }
    const std::string rest = out.substr(start);
    if (rest.empty()) {
      return kWhole;
    }
    const int numbers = numbersIn(rest, ' ');
    EXPECT_TRUE(numbers >= 0 && numbers <= k) << "the cut row " << rest.substr(0, 80);
    return kRowCut;
  }
  if (out.empty()) {
    return kWhole;
  }
  EXPECT_EQ(out[0], '[');
  std::size_t at = 1;
  for (;;) {
    if (at == out.size() || out[at] != '[') {
      return kRowCut;  // a row's comma, or the array's bracket alone, is out
    }
    const std::size_t close = out.find(']', at);
    if (close == std::string::npos) {
      EXPECT_GE(numbersIn(out.substr(at + 1), ','), 0);
      return kRowCut;
    }
    EXPECT_EQ(numbersIn(out.substr(at + 1, close - at - 1), ','), k) << "row at byte " << at;
    at = close + 1;
    if (at == out.size()) {
      return kArrayOpen;
    }
    if (out.compare(at, std::string::npos, "]\n") == 0) {
      return kWhole;
    }
    EXPECT_EQ(out[at], ',') << "after the row that ends at byte " << close;
    ++at;
  }
}

// Standard error without the --time lines, which a run that the watcher ends has not printed.
std::string withoutTimes(const std::string& err) {
  std::string kept;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("time: ")) {
      kept += line + '\n';
    }
  }
  return kept;
}

// (a) Reading: standard input is a pipe that the test keeps open after a few numbers, so the
// input never ends; the signal comes once the command waits for more.
struct ReadingCase {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const ReadingCase& tested, std::ostream* out) { *out << tested.name; }

class InterruptWhileReading : public testing::TestWithParam<ReadingCase> {};

TEST_P(InterruptWhileReading, Ends130WithNoRow) {
  Pipe in;
  const std::string out = scratchDir() + "/reading.out";
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(outFd, 0);
  ASSERT_EQ(write(in.ends[1], "1\n2\n3\n", 6), 6);
  Command command(GetParam().arguments, in.ends[0], outFd);
  close(outFd);
  ASSERT_TRUE(command.awaits([&] { return command.waitsIn(SYS_read, STDIN_FILENO); },
                             "waited in read(2) on its standard input"));
  ASSERT_EQ(kill(command.pid, SIGINT), 0);
  EXPECT_EQ(command.exitStatus(), 130);
  EXPECT_EQ(slurp(command.err), kWhole);
  EXPECT_EQ(slurp(out), "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InterruptWhileReading,
    testing::Values(ReadingCase{"Tree", {"-k", "1", "-w", "-"}},
                    ReadingCase{"KeysWhileReading", {"--method", "keys", "-k", "1", "-w", "-"}},
                    ReadingCase{"KeysWhileReadingCsv",
                                {"--method", "keys", "-k", "1", "-w", "-", "--field", "1"}}),
    [](const testing::TestParamInfo<ReadingCase>& tested) { return tested.param.name; });

// (b) Drawing: calls of 10^6 weights with k = 1, made until the signal, which comes once the first
// row is out: nearly all of a call is the tree's build, or the keys of every weight.
class InterruptWhileDrawing : public testing::TestWithParam<const char*> {};

TEST_P(InterruptWhileDrawing, Ends130AfterWholeRows) {
  const std::string weights = onesFile(1000000);
  const std::string out = scratchDir() + "/drawing.out";
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(outFd, 0);
  // --time keeps the keys' calls on the weights in memory, one call a row.
  Command command(
      {"--method", GetParam(), "--time", "--repeat", "4294967295", "-k", "1", "-w", weights},
      STDIN_FILENO, outFd);
  close(outFd);
  ASSERT_TRUE(command.awaits(
      [&] {
        struct stat about {};
        return stat(out.c_str(), &about) == 0 && about.st_size > 0;
      },
      "wrote a row"));
  ASSERT_EQ(kill(command.pid, SIGINT), 0);
  EXPECT_EQ(command.exitStatus(), 130);
  EXPECT_EQ(withoutTimes(slurp(command.err)), kWhole);
  EXPECT_EQ(messageFor(slurp(out), false, 1), kWhole);
}

INSTANTIATE_TEST_SUITE_P(Methods, InterruptWhileDrawing, testing::Values("tree", "keys"),
                         [](const testing::TestParamInfo<const char*>& tested) {
                           return std::string(tested.param);
                         });

// (c) and (d) Writing: standard output is a pipe that the test does not read until the command
// waits in write(2) on it, full. Rows of k numbers 1 to k, each longer than the 4096 bytes that a
// pipe takes at once, so that a row may be left cut.
struct WritingCase {
  const char* name;
  std::vector<std::string> options;  // beside -k K -w FILE
  int k;
  bool json;
};

void PrintTo(const WritingCase& tested, std::ostream* out) { *out << tested.name; }

// Runs the case until it waits on the full pipe and sends SIGINT; then reads the pipe at once
// (`drainAtOnce`), while the command ends, or once it has ended. Checks the status and that the
// message says how the output stands.
void interruptOnAFullPipe(const WritingCase& tested, bool drainAtOnce) {
  Pipe out;
  std::vector<std::string> arguments = tested.options;
  for (const std::string& argument :
       {std::string("-k"), std::to_string(tested.k), std::string("-w"), onesFile(tested.k)}) {
    arguments.push_back(argument);
  }
  Command command(arguments, STDIN_FILENO, out.ends[1]);
  out.closeWrite();
  ASSERT_TRUE(
      command.awaits([&] { return held(out) > 0 && command.waitsIn(SYS_write, STDOUT_FILENO); },
                     "waited in write(2) on a full pipe"));
  ASSERT_EQ(kill(command.pid, SIGINT), 0);
  std::string rows;
  if (drainAtOnce) {
    rows = drain(out);
  }
  EXPECT_EQ(command.exitStatus(), 130);
  if (!drainAtOnce) {
    rows = drain(out);
  }
  const std::string message = messageFor(rows, tested.json, tested.k);
  EXPECT_EQ(withoutTimes(slurp(command.err)), message) << rows.size() << " bytes out";
}

std::string caseName(const testing::TestParamInfo<WritingCase>& tested) {
  return tested.param.name;
}

// (c) Endless rows, the pipe never read while the command runs: the rows that it took are whole,
// and the one it did not take within the grace is cut, as the message says.
class InterruptWhileWriting : public testing::TestWithParam<WritingCase> {};

TEST_P(InterruptWhileWriting, Ends130WithWholeRowsAndAtMostOneCut) {
  interruptOnAFullPipe(GetParam(), false);
}

// --time keeps the keys' calls on the weights in memory, one call a row; without it they are drawn
// once, while the file is read, and the row written again for each call.
INSTANTIATE_TEST_SUITE_P(
    Rows, InterruptWhileWriting,
    testing::Values(
        WritingCase{"TreeText", {"--repeat", "4294967295"}, 2000, false},
        WritingCase{"TreeJson", {"--repeat", "4294967295", "--format", "json"}, 2000, true},
        WritingCase{
            "KeysText", {"--method", "keys", "--time", "--repeat", "4294967295"}, 2000, false},
        WritingCase{"KeysWhileReadingJson",
                    {"--method", "keys", "--repeat", "4294967295", "--format", "json"},
                    2000,
                    true}),
    caseName);

// (d) The only row, large, read once the signal is sent: finished if the pipe took it within the
// grace, cut otherwise; 130 either way, and the message says which.
class InterruptOnTheOnlyRow : public testing::TestWithParam<WritingCase> {};

TEST_P(InterruptOnTheOnlyRow, Ends130FinishedOrCutAsTheMessageSays) {
  interruptOnAFullPipe(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InterruptOnTheOnlyRow,
    testing::Values(WritingCase{"TreeText", {}, 200000, false},
                    WritingCase{"TreeJson", {"--format", "json"}, 200000, true},
                    WritingCase{"KeysWhileReading", {"--method", "keys"}, 200000, false}),
    caseName);

}  // namespace
