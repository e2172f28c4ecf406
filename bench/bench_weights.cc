#include "bench/bench_weights.h"

#include <map>
#include <random>
#include <utility>

namespace lotpick::bench {
namespace {

constexpr std::uint64_t kWeightSeed = 20240607;  // fixed, so runs compare like with like
constexpr double kLogNormalSigma = 3.0;

// Uniform on the open interval (0, 1): the distribution yields [0, 1), and a 0 (about one in 2^53
// draws) is drawn again, so that every element can be drawn.
std::vector<double> uniformWeights(std::uint32_t n) {
  std::mt19937_64 engine(kWeightSeed);
  std::uniform_real_distribution<double> draw(0.0, 1.0);
  std::vector<double> weights(n);
  for (double& w : weights) {
    do {
      w = draw(engine);
    } while (w == 0.0);
  }
  return weights;
}

std::vector<double> logNormalWeights(std::uint32_t n) {
  std::mt19937_64 engine(kWeightSeed);
  std::lognormal_distribution<double> draw(0.0, kLogNormalSigma);
  std::vector<double> weights(n);
  for (double& w : weights) {
    w = draw(engine);
  }
  return weights;
}

std::vector<double> makeWeights(std::uint32_t n, Skew skew) {
  return skew == Skew::Uniform ? uniformWeights(n) : logNormalWeights(n);
}

}  // namespace

const std::vector<double>& benchWeights(std::uint32_t n, Skew skew) {
  static std::map<std::pair<std::uint32_t, Skew>, std::vector<double>> made;
  auto [it, fresh] = made.try_emplace({n, skew});
  if (fresh) {
    it->second = makeWeights(n, skew);
  }
  return it->second;
}

}  // namespace lotpick::bench
