// Ctrl-C to the built command mid-run: it stops between two rows, so the output ends with a whole
// row, and it exits 130 with one line on standard error.
#include "tests/cli/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef LOTPICK_COMMAND
#error "LOTPICK_COMMAND must be the path of the built lotpick binary"
#endif

extern char** environ;

namespace {

off_t sizeOf(const std::string& path) {
  struct stat about {};
  return stat(path.c_str(), &about) == 0 ? about.st_size : 0;
}

// Starts the command with its standard output and error going to files.
pid_t start(const std::vector<std::string>& arguments, const std::string& out,
            const std::string& err) {
  std::vector<char*> argv;
  std::string command = LOTPICK_COMMAND;
  argv.push_back(command.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, command.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  EXPECT_EQ(failed, 0);
  return pid;
}

class Interrupt : public testing::TestWithParam<const char*> {};

TEST_P(Interrupt, StopsBetweenRowsAndExits130) {
  // Rows of 20000 numbers, more calls than the run can make before the signal: it never ends by
  // itself.
  constexpr int kCount = 20000;
  const std::string weights = scratchDir() + "/ones.txt";
  {
    std::ofstream file(weights);
    for (int i = 0; i < kCount; ++i) {
      file << "1\n";
    }
  }
  const std::string out = scratchDir() + "/interrupted.out";
  const std::string err = scratchDir() + "/interrupted.err";
  const pid_t pid = start({"--method", GetParam(), "--repeat", "4294967295", "-k",
                           std::to_string(kCount), "-w", weights},
                          out, err);
  ASSERT_GT(pid, 0);
  // The first rows are out once the file has grown; the signal then lands mid-run.
  int status = 0;
  while (sizeOf(out) == 0 && waitpid(pid, &status, WNOHANG) == 0) {
    usleep(10000);
  }
  ASSERT_EQ(kill(pid, SIGINT), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(slurp(err), "lotpick: interrupted\n");
  const std::string rows = slurp(out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), '\n');
  std::istringstream lines(rows);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream numbers(line);
    int count = 0;
    for (long number = 0; numbers >> number;) {
      ++count;
    }
    EXPECT_EQ(count, kCount);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, Interrupt, testing::Values("tree", "keys"),
                         [](const testing::TestParamInfo<const char*>& tested) {
                           return std::string(tested.param);
                         });

}  // namespace
