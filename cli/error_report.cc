#include "cli/error_report.h"

#include "cli/failure_detail.h"

#include <zelhost/call_failure.h>

#include <cassert>
#include <cstdio>

namespace lotpick::cli {
namespace {

constexpr int kCallFailed = 1;

}  // namespace

int reportCallError(const std::exception_ptr& error) {
  assert(error);
  const zel::host::CallFailure failure = zel::host::describeFailure(error);
  switch (failure.kind) {
    case zel::host::FailureKind::ModuleError:
      std::fprintf(stderr, "error: %s: %s\n", failure.identifier.c_str(), failure.text.c_str());
      break;
    case zel::host::FailureKind::StreamGone:
      // Named by its type, as the registry raises it.
      std::fprintf(stderr, "error: NullResourceException: %s\n", failure.text.c_str());
      break;
    default:
      // The command's calls have a fixed shape and no interrupt watch, so of the rest only the
      // host's failures reach it (a replay list that ran out, memory): the text says what
      // happened.
      std::fprintf(stderr, "error: %s\n", failure.text.c_str());
      break;
  }
  return kCallFailed;
}

void printFailureDetail(const std::exception_ptr& error, std::span<const double> weights,
                        double k) {
  const zel::host::CallFailure failure = zel::host::describeFailure(error);
  if (failure.kind != zel::host::FailureKind::ModuleError) {
    return;
  }
  const std::string detail = failureDetail(failure.identifier, weights, k);
  if (!detail.empty()) {
    std::fprintf(stderr, "detail: %s\n", detail.c_str());
  }
}

}  // namespace lotpick::cli
