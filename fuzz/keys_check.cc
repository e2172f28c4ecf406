#include "fuzz/keys_check.h"
#include "fuzz/keys_reference.h"

#include <lotpick/keys.h>

#include <tarvo/lotpick/messages.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lotpick::reliability {
namespace {

// Two blocks and a bit, so that two threads each get work.
constexpr std::size_t kMostElements = 2 * 4096 + 100;

std::vector<double> doublesOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<double> values(bytes.size() / sizeof(double));
  if (!values.empty()) {
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
  }
  return values;
}

// The weights: w's doubles as they are, or for one plan in 64 (those with 63 variates more than a
// multiple of 64) repeated up to kMostElements in all. Long weights cost the target many times
// what the tree's call costs, so they come rarely.
std::vector<double> tiledWeights(const CallPlan& plan) {
  std::vector<double> given = doublesOf(plan.w.data);
  if (given.empty() || plan.variates.size() % 64 != 63) {
    return given;
  }
  const std::size_t copies = kMostElements / given.size();
  std::vector<double> w;
  for (std::size_t c = 0; c < copies && w.size() + given.size() <= kMostElements; ++c) {
    w.insert(w.end(), given.begin(), given.end());
  }
  return w;
}

// The identifier of the refusal that the checks' order predicts, or "" for a row.
const char* expectedRefusal(const std::vector<double>& w, double k) {
  if (k < 0.0 || k != std::floor(k)) {
    return tarvo::lotpick::InputKType{}.identifier();
  }
  if (k > static_cast<double>(w.size())) {
    return tarvo::lotpick::KTooLarge{}.identifier();
  }
  if (std::any_of(w.begin(), w.end(), [](double x) { return x < 0.0; })) {
    return tarvo::lotpick::NegativeWeight{}.identifier();
  }
  if (std::any_of(w.begin(), w.end(), [](double x) { return std::isnan(x); })) {
    return tarvo::lotpick::BinaryTreeAlgorithmFailed{}.identifier();
  }
  const auto positive = std::count_if(w.begin(), w.end(), [](double x) { return x > 0.0; });
  if (static_cast<double>(positive) < k) {
    return tarvo::lotpick::PosWeights{}.identifier();
  }
  return "";
}

}  // namespace

std::string checkKeys(const CallPlan& plan) {
  const std::vector<double> w = tiledWeights(plan);
  const std::vector<double> kValues = doublesOf(plan.k.data);
  const double kd = kValues.empty() ? 0.0 : kValues.front();
  const std::uint64_t seed = plan.idValue.data.size() * std::uint64_t{0x9e3779b97f4a7c15} +
                             static_cast<std::uint64_t>(plan.vanishAtFill + 1);
  const char* refusal = expectedRefusal(w, kd);
  // More threads matter only where there are blocks to share: for tiled weights.
  const std::vector<unsigned> threadCounts =
      w.size() > 4096 ? std::vector<unsigned>{1, 2} : std::vector<unsigned>{2};
  std::vector<std::vector<std::int64_t>> rows;
  for (const unsigned threads : threadCounts) {
    try {
      const std::uint64_t k = keys::sampleSizeOf(kd, w.size());
      rows.push_back(keys::sampleByKeys(w, k, seed, threads));
    } catch (const keys::Refusal& e) {
      const std::string_view identifier = kinds::entryOf(e.kind()).identifier;
      if (identifier != refusal) {
        return "keys: refused with " + std::string(identifier) + ", expected '" + refusal + "'";
      }
      continue;
    }
    if (*refusal != '\0') {
      return std::string("keys: a row where ") + refusal + " was expected";
    }
  }
  if (rows.empty()) {
    return "";
  }
  const auto k = static_cast<std::uint64_t>(kd);
  const std::vector<std::int64_t> reference = sortedReference(w, k, seed);
  for (const std::vector<std::int64_t>& row : rows) {
    if (row != reference) {
      return "keys: a row differs from the plain sort of all keys";
    }
  }
  // One to four chunks, so that a chunk's bounds fall anywhere in the weights.
  const std::size_t parts = 1 + plan.variates.size() % 4;
  const std::size_t chunk = std::max<std::size_t>(1, (w.size() + parts - 1) / parts);
  if (chunkedRow(w, k, seed, chunk) != reference) {
    return "keys: the merge of chunks differs from the plain sort of all keys";
  }
  return "";
}

}  // namespace lotpick::reliability
