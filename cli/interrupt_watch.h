// Ctrl-C for the command: one watch for its whole run, from before the input is read to the end
// of the output, so that the signal ends the command within 0.1 s whatever it is doing then.
#pragma once

#include <lotpick/frontend.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

namespace lotpick::cli {

// How the output stands at the end of a run that Ctrl-C ended, for its message.
enum class OutputEnd {
  Whole,      // every row written is whole, and so is the JSON array
  RowCut,     // the output ends inside a row that it did not take within the grace
  ArrayOpen,  // the rows are whole, but the JSON array's closing bracket was not taken
};

// The line that a run ended by Ctrl-C prints on standard error, with its newline.
std::string_view interruptedMessage(OutputEnd end);

// The shell's status for a run ended by SIGINT: 128 + the signal's number.
inline constexpr int kInterruptedStatus = 130;

// While it lives, SIGINT sets the calls' flag, and a read or write that waits fails with EINTR
// instead of going on. The run then ends within 0.1 s of the signal:
// - a call sees the flag at its next fill of variates or block of keys and returns, and the run
//   ends as after a failed call;
// - a row that the output is taking when the signal comes is finished if the output takes the
//   rest within kGrace; past it, the watcher cuts each write that waits (graceOver() tells the
//   writer to stop), and the row stays cut;
// - whatever else outlasts kGrace outside the output (a read that waits for standard input, the
//   tree's build, which gives the call no interrupt point, the parsing of a long input) is cut
//   short by the watcher: it writes what the output owes after its whole rows (the JSON array's
//   closing bracket), then the message, and ends the process with _exit(130) (so no --time
//   lines then).
// Ending the process from the watcher's thread is sound because the command owns its process and
// its output is all that needs an ending: the rows go out with write(2), so no buffer holds any;
// the main thread writes only under a claim on the output, so none is half-written when the
// watcher takes the output instead; and the module's and the keys' memory is the kernel's to free.
// One at a time per process. When SIGINT is ignored (a job started so), nothing is watched.
class InterruptWatch {
 public:
  // The part of the 0.1 s within which Ctrl-C ends the command that the output may take to
  // finish a row; the rest is the run's ending, which the kernel's teardown of a large process's
  // memory dominates: it takes as long as after a SIGKILL (bench/results, interrupt latency).
  static constexpr std::chrono::milliseconds kGrace{30};
  // How often the watcher interrupts the main thread once the grace is over: a write that began
  // just after one interruption is cut by the next.
  static constexpr std::chrono::milliseconds kKickPeriod{5};

  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // The flag for the calls; null when SIGINT is not watched.
  [[nodiscard]] const frontend::InterruptFlag* flag() const noexcept {
    return sigint_ ? sigint_->flag() : nullptr;
  }
  // True once SIGINT has come.
  [[nodiscard]] bool interrupted() const noexcept;
  // True once the grace after the signal is over: a write still waiting then is cut.
  [[nodiscard]] bool graceOver() const noexcept {
    return graceOver_.load(std::memory_order_acquire);
  }

  // The main thread claims the output before it writes to it, and keeps it to the end of the run
  // once the output is over (claiming again is a no-op). When the watcher has taken the output,
  // claiming waits for the watcher to end the process.
  void claimOutput() noexcept;
  // Gives the output back between rows; `owed` (a string literal, or null) is what the watcher
  // writes before the message if it ends the process before the next claim.
  void releaseOutput(const char* owed) noexcept;

 private:
  // The main thread's part in the output, as the watcher sees it.
  enum Phase : int { kFree, kClaimed, kTaken };

  static void* watch(void* self) noexcept;
  void awaitSignal() noexcept;
  bool stopsWithin(std::chrono::steady_clock::duration wait) noexcept;
  [[noreturn]] void endProcess() const noexcept;

  std::optional<frontend::SigintWatch> sigint_;  // made once the semaphore is ready for its hook
  pthread_t mainThread_;
  std::optional<pthread_t> watcher_;
  std::atomic<int> phase_{kFree};
  const char* owed_ = nullptr;  // written under a claim, read by the watcher once it takes over
  std::atomic<bool> graceOver_{false};
  std::mutex stopLock_;
  std::condition_variable stopped_;
  bool stop_ = false;  // under stopLock_
};

}  // namespace lotpick::cli
