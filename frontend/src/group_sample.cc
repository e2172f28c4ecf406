#include "failure_of.h"
#include "group_buckets.h"
#include "group_finish.h"
#include "group_report_of.h"
#include "group_threads.h"
#include "request_rules.h"

#include <stdexcept>

namespace lotpick::frontend {

GroupResult sampleGroups(const GroupRequest& request, const InterruptFlag* interrupt) {
  GroupResult result;
  SizeRule rule;
  if (std::optional<Failure> refused = checkGroupRequest(request, rule)) {
    result.failure = std::move(refused);
    return result;
  }
  // Every row of every group is bucketed, so each group's count is known before its selection:
  // the report keeps that many candidates of each, and the finish takes them.
  GroupReports all;
  try {
    onThreads(keysThreads(request.threads), [&] {
      Buckets buckets =
          bucketRows(request.weights, request.group, request.groups, 0, request.seed, interrupt);
      all = reportOfBuckets(buckets, request.weights, 0, Keeping{0, &rule}, interrupt);
    });
  } catch (const std::invalid_argument& wrong) {
    result.failure = hostFailure(wrong.what());
    return result;
  } catch (...) {
    result.failure = failureOf(std::current_exception());
    return result;
  }
  return finishWith(all.view(), request.weights.size(), rule, request);
}

}  // namespace lotpick::frontend
