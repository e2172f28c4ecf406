#include "cli/error_report.h"

#include "cli/interrupt_watch.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace lotpick::cli {
namespace {

constexpr int kCallFailed = 1;

// The command's own words for what to type, where the catalog's text speaks of the host's types
// ("given as a double-precision scalar"); empty for the other kinds. The command passes its
// weights as a real row or column, so InputWType's text never reaches it.
std::string_view hintOf(const std::optional<kinds::ErrorKind>& kind) {
  if (kind == kinds::ErrorKind::InputKType) {
    return "give -k one whole number of at least 0, such as -k 3";
  }
  return "";
}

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
  if (failure.kind == frontend::FailureKind::Refused) {
    const std::string_view hint = hintOf(failure.errorKind);
    if (!hint.empty()) {
      std::fprintf(stderr, "hint: %.*s\n", static_cast<int>(hint.size()), hint.data());
    }
  }
  return kCallFailed;
}

}  // namespace lotpick::cli
