#include "cli/error_report.h"

#include "cli/interrupt_watch.h"

#include <cstdio>

namespace lotpick::cli {
namespace {

constexpr int kCallFailed = 1;

}  // namespace

int reportFailure(const frontend::Failure& failure) {
  switch (failure.kind) {
    case frontend::FailureKind::Interrupted: {
      const std::string_view message = interruptedMessage(OutputEnd::Whole);
      std::fwrite(message.data(), 1, message.size(), stderr);
      return kInterruptedStatus;
    }
    case frontend::FailureKind::Refused:
      std::fprintf(stderr, "error: %s: %s\n", failure.identifier.c_str(), failure.text.c_str());
      break;
    case frontend::FailureKind::StreamGone:
      // Named by its type, as the registry raises it.
      std::fprintf(stderr, "error: NullResourceException: %s\n", failure.text.c_str());
      break;
    default:
      // The command's calls have a fixed shape, so of the rest only the host's failures reach it
      // (a replay list that ran out, memory, a module file that cannot be loaded): the text says
      // what happened.
      std::fprintf(stderr, "error: %s\n", failure.text.c_str());
      break;
  }
  if (!failure.detail.empty()) {
    std::fprintf(stderr, "detail: %s\n", failure.detail.c_str());
  }
  return kCallFailed;
}

}  // namespace lotpick::cli
