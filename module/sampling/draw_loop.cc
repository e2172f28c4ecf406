#include "module/sampling/draw_loop.h"

#include "module/errors/msg_id_error.h"
#include "module/sampling/look_ahead.h"
#include "module/sampling/tree_walks.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <limits>

namespace lotpick {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The largest finite double. A remaining total above it (+infinity) or unordered with it (NaN)
// is the one case that the draw must look at more closely, with a single comparison per draw.
constexpr double kLargestFinite = std::numeric_limits<double>::max();

// The variates of the current batch: exactly k in all, in ceil(k / 100) requests of at most
// kMaxUniformsPerFill (module/random/uniform_source.h), each made just before the draw that needs
// its first variate. The buffer is not zero-filled: each request fills what the draws then read,
// and 800 bytes of zeros would be a large part of a call of one draw.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
class VariateBatch {
 public:
  // Draw `drawn` of k: asks the source for the next batch where this one is used up.
  void refillFor(std::uint32_t drawn, std::uint32_t k, UniformSource& source) {
    if (left_ == 0) {
      left_ = std::min(k - drawn, kMaxUniformsPerFill);
      source.fillUniforms(values_, left_);
      next_ = 0;
    }
  }

  double take() {
    --left_;
    return values_[next_++];
  }

  // The variates of the draws after the one just taken, within this batch.
  [[nodiscard]] const double* ahead() const { return values_ + next_; }
  [[nodiscard]] std::uint32_t aheadCount() const { return left_; }

 private:
  double values_[kMaxUniformsPerFill];  // filled by each request before the draws read it
  std::uint32_t next_ = 0;
  std::uint32_t left_ = 0;
};

// The remaining weights of +infinity, lowest element number first. While one is left the
// remaining total is +infinity and every draw takes the lowest-numbered one, whatever its variate:
// the descent cannot tell a subtree holding a weight of +infinity from one whose finite sum
// overflowed, and a replayed 0 makes the target 0 times +infinity, NaN. So those draws take them
// in element order, and one cursor that only moves forward finds each: every element before it
// is drawn or finite. The scan is O(n) over a whole call, and only calls whose total is +infinity
// run it.
class InfiniteWeights {
 public:
  // The leaf of the lowest-numbered remaining weight of +infinity. Raises
  // BinaryTreeAlgorithmFailed when none is left: the total of +infinity is then a sum of finite
  // weights that overflowed, which no draw can divide as the weights say.
  std::uint32_t takeLowest(const WeightTree& tree) {
    for (; next_ <= tree.n; ++next_) {
      const std::uint32_t leaf = leafOf(tree, next_);
      if (nodeTotal(tree, leaf) == kInfinity) {
        return leaf;
      }
    }
    raiseMsgIdError(tarvo::lotpick::BinaryTreeAlgorithmFailed{});
  }

 private:
  std::uint32_t next_ = 1;  // no remaining weight of +infinity below this element number
};

// A descent's end: the leaf reached, and the path slots written, tree.path[0 .. depth - 1] (at
// most L: every root-to-leaf path passes at most L internal nodes).
struct Descent {
  std::uint32_t leaf;
  std::uint32_t depth;
};

// A plain tree: every record in heap order in one run.
//
// A draw's time here is one long chain: the refresh of the draw before writes the top's totals
// last, and the descent cannot take its first turn before they are written, nor its next before
// the last one's load and comparison. So each draw also walks, read-only and beside its own
// descent, the next draw's variate times this draw's total on the tree as it is, down to depth
// L - kExactLevels (the guess), and the next draw follows that path checking each turn rather
// than finding it: the records on it are known ahead, so their loads do not wait on the turns,
// and a turn that holds costs the target only its subtraction, max and min. The removal and the
// smaller total in between move the next target by a fraction of one weight, so the guess holds
// down to a subtree of several weights most of the time; the last levels are always taken the
// exact way. Where a turn does not hold the descent goes on the exact way from that node: the
// guess decides only how the path is found, never which path it is.
class PlainTree {
 public:
  explicit PlainTree(WeightTree& tree)
      : tree_(tree),
        storage_(plainStorage(tree)),
        guessDepth_(tree.depth > kExactLevels ? tree.depth - kExactLevels : 0),
        guess_((std::uint32_t{1} << guessDepth_) - 1) {}

  // A draw from a total of +infinity descends nowhere; the next draw goes unguessed. (A plain
  // tree's guess is made during a descent, so it needs neither the variates nor the total.)
  void drawWithoutDescent(const VariateBatch& /*batch*/, double /*total*/) { guessed_ = false; }

  // The leaf on which `target` falls, with the internal nodes passed recorded in tree.path, root
  // first, and the next draw's guess. The caller has refused a NaN total.
  [[nodiscard]] Descent descend(double target, const VariateBatch& batch, double total) {
    const bool nextKnown = batch.aheadCount() != 0 && guessDepth_ != 0;
    ReadOnlyDescent next{0, 0, nextKnown ? batch.ahead()[0] * total : 0.0};
    const std::uint32_t depth = guessed_ ? followGuess(target, next) : 0;
    const std::uint32_t node = ((guess_ + 1) >> (guessDepth_ - depth)) - 1;  // 0 at depth 0
    for (; next.depth < guessDepth_; ++next.depth) {
      next.node = 2 * next.node + 1 + turn(storage_.records.record(next.node), next.target);
    }
    guessed_ = nextKnown;
    guess_ = next.node;
    return descendFrom(node, depth, target);
  }

  // The path to `leaf`, recorded as a descent to it would have.
  [[nodiscard]] Descent pathTo(std::uint32_t leaf) const {
    return {leaf, walkUpFrom(tree_, leaf, PathWalk{tree_.path})};
  }

  [[nodiscard]] double leafTotal(std::uint32_t leaf) const { return *storage_.total(leaf); }

  // The refresh along the recorded path, each total found from its node's number.
  void remove(const Descent& descent) const {
    refreshPath(tree_, descent.leaf, descent.depth, PlainTotals{storage_});
  }

 private:
  // The depths above the leaves' that are always taken the exact way.
  static constexpr std::uint32_t kExactLevels = 4;

  // A read-only walk of the top levels: the node reached at `depth`, and its target.
  struct ReadOnlyDescent {
    std::uint32_t node;
    std::uint32_t depth;
    double target;
  };

  // Follows the path to guess_ while each turn on it is the turn that `target` takes there, with
  // the next draw's walk beside it, a level of each per step. Returns the depth where the exact
  // descent leaves the guessed path (guessDepth_ when it never does); path slots 0 .. that depth
  // and `target` are then those of the exact descent down to it.
  std::uint32_t followGuess(double& target, ReadOnlyDescent& next) const {
    std::uint32_t* const path = tree_.path;
    const std::uint32_t end = guessDepth_;
    // guess_ + 1 below its leading 1 holds the turns from the root, the first one highest: shifted
    // to the top, each turn in turn is bit 31.
    std::uint32_t turns = (guess_ + 1) << (32 - end);
    std::uint32_t node = 0;
    for (std::uint32_t d = 0; d < end; ++d) {
      const std::uint32_t right = turns >> 31;
      turns <<= 1;
      const double* const record = storage_.records.record(node);
      path[d] = node;
      next.node = 2 * next.node + 1 + turn(storage_.records.record(next.node), next.target);
      next.depth = d + 1;
      if ((record[0] >= target) == (right != 0)) {
        return d;  // the exact turn is the other one
      }
      target = targetAfterKnownTurn(record, right, target);
      node = 2 * node + 1 + right;
    }
    return end;
  }

  // The exact descent from `node` at `depth` on. Depths 0 .. L - 2 hold internal nodes only (the
  // leaves are at depths L - 1 and L), so there it takes two levels a step while both lie above
  // depth L - 1: a node's children's records, of nodes 2j + 1 and 2j + 2, lie side by side. The
  // rest, one level a step.
  [[nodiscard]] Descent descendFrom(std::uint32_t node, std::uint32_t depth, double target) const {
    std::uint32_t* const path = tree_.path;
    const std::uint32_t internal = tree_.n - 1;
    for (; depth + 3 <= tree_.depth; depth += 2) {
      path[depth] = node;
      const std::uint32_t turns =
          turnPair(storage_.records.record(node), storage_.records.record(2 * node + 1), target);
      path[depth + 1] = 2 * node + 1 + (turns >> 1);
      node = 4 * node + 3 + turns;
    }
    while (node < internal) {
      path[depth] = node;
      ++depth;
      node = 2 * node + 1 + turn(storage_.records.record(node), target);
    }
    return {node, depth};
  }

  WeightTree& tree_;
  const PlainStorage storage_;
  const std::uint32_t guessDepth_;  // L - kExactLevels, or 0 for trees too small to guess in
  std::uint32_t guess_;             // a node at guessDepth_: this draw's guess, when guessed_
  bool guessed_ = false;
};

// A grouped tree: the top, band A, band B and the deep level, with the look-ahead, and the records
// of the current path kept for the refresh.
class GroupedTree {
 public:
  explicit GroupedTree(WeightTree& tree) : tree_(tree), storage_(groupedStorage(tree)) {}

  // A draw from a total of +infinity descends nowhere, but moves the look-ahead on all the same.
  void drawWithoutDescent(const VariateBatch& batch, double total) {
    lookAhead_.advance(storage_, batch.ahead(), batch.aheadCount(), total);
  }

  // The descent of PlainTree::descend through a grouped tree, node for node, path slot for path
  // slot and target for target: the top, band A, band B, then the deep level where the path has
  // not reached a leaf yet. The look-ahead's walks go beside it.
  [[nodiscard]] Descent descend(double target, const VariateBatch& batch, double total) {
    const RecordingWalk walk{tree_.path, records_};
    DeepEntry deep =
        lookAhead_.descendBeside(storage_, target, batch.ahead(), batch.aheadCount(), total, walk);
    const std::uint32_t deepest = tree_.depth - 1;
    const std::uint32_t node = (std::uint32_t{1} << deepest) - 1 + deep.position;
    if (node >= tree_.n - 1) {
      return {node, deepest};  // a leaf of depth L - 1
    }
    double* const record = storage_.deep.record(deep.position);
    walk.pass(deepest, node, record);
    return {2 * node + 1 + turn(record, deep.target), deepest + 1};
  }

  [[nodiscard]] double leafTotal(std::uint32_t leaf) const { return nodeTotal(tree_, leaf); }

  // The path to `leaf`, recorded as a descent to it would have.
  [[nodiscard]] Descent pathTo(std::uint32_t leaf) {
    return {leaf, walkUpFrom(tree_, leaf, RecordingWalk{tree_.path, records_})};
  }

  // The refresh along the records that the descent recorded, noted for the look-ahead.
  void remove(const Descent& descent) {
    const double weight = records_[descent.depth - 1][(descent.leaf - 1) & 1];
    lookAhead_.noteRemoval(descent.leaf, descent.depth, weight);
    refreshAlong(tree_, descent.leaf, descent.depth, records_);
  }

 private:
  static constexpr std::size_t kMostPathSlots = 32;  // L <= 31
  WeightTree& tree_;
  const GroupedStorage storage_;
  double* records_[kMostPathSlots]{};  // the record of each path slot of the latest descent
  LookAhead lookAhead_;
};

// What drawFrom asks of a layout, for each draw of a finite total: descend(target, batch, total)
// to the leaf on which the target falls, recording the path in tree.path (and whatever the layout
// needs for the refresh and the draws ahead); for a draw of a total of +infinity,
// drawWithoutDescent(batch, total) and pathTo(leaf), the path to the leaf taken, recorded as a
// descent to it would have; then leafTotal(leaf), the drawn leaf's weight, and remove(descent),
// which zeroes it and refreshes the totals along the recorded path.
template <class Layout>
concept TreeLayout = std::constructible_from<Layout, WeightTree&> &&
    requires(Layout layout, const VariateBatch& batch, double x, std::uint32_t leaf,
             const Descent& descent) {
  { layout.descend(x, batch, x) } -> std::same_as<Descent>;
  layout.drawWithoutDescent(batch, x);
  { layout.pathTo(leaf) } -> std::same_as<Descent>;
  { layout.leafTotal(leaf) } -> std::same_as<double>;
  layout.remove(descent);
};
static_assert(TreeLayout<PlainTree>);
static_assert(TreeLayout<GroupedTree>);

// The k draws on a tree of one layout. Cost per draw: one variate, one descent and one refresh of
// at most L nodes each; one call to the source per 100 draws. Nothing is allocated and nothing is
// called through a pointer.
template <TreeLayout Layout>
void drawFrom(WeightTree& tree, std::uint32_t k, double* out, UniformSource& source) {
  Layout layout(tree);
  VariateBatch batch;
  InfiniteWeights infinities;
  for (std::uint32_t drawn = 0; drawn < k; ++drawn) {
    // Step 1: the variate, from a new batch every 100 draws.
    batch.refillFor(drawn, k, source);
    const double u = batch.take();

    // Step 2: the remaining total. Two totals take another way, behind one comparison that is
    // false on every draw of a call whose sums stay finite. NaN: an undrawn NaN weight makes every
    // total above it NaN, the root's too, so the first draw of such a call fails. +infinity: the
    // draw takes the lowest-numbered remaining weight of +infinity, or fails where none is left.
    const double total = nodeTotal(tree, 0);
    const bool finiteTotal = total <= kLargestFinite;
    if (!finiteTotal && std::isnan(total)) {
      raiseMsgIdError(tarvo::lotpick::BinaryTreeAlgorithmFailed{});
    }

    // Step 3: this draw's descent to the leaf on which its target falls, with the look-ahead for
    // the draws after it; or the lowest-numbered remaining weight of +infinity.
    Descent descent{};
    if (finiteTotal) {
      descent = layout.descend(u * total, batch, total);
    } else {
      layout.drawWithoutDescent(batch, total);
      descent = layout.pathTo(infinities.takeLowest(tree));
    }
    assert(descent.depth >= 1 && descent.depth <= tree.depth && isLeaf(tree, descent.leaf));

    // Step 4: the guard, one comparison, false on purpose for +0.0 and -0.0. It refuses a leaf
    // without remaining weight: a target of 0, reached when u is 0 or u times a subnormal total
    // rounds to 0.
    if (!(layout.leafTotal(descent.leaf) > 0.0)) {
      raiseMsgIdError(tarvo::lotpick::BinaryTreeAlgorithmFailed{});
    }

    // Step 5: the output.
    out[drawn] = static_cast<double>(elementOf(tree, descent.leaf));

    // Step 6: the removal and the refresh of the totals above it.
    layout.remove(descent);
  }
}

}  // namespace

void drawSample(WeightTree& tree, std::uint32_t k, double* out, UniformSource& source) {
  assert(k >= 1 && k <= tree.n);
  if (isGrouped(tree)) {
    drawFrom<GroupedTree>(tree, k, out, source);
  } else {
    drawFrom<PlainTree>(tree, k, out, source);
  }
}

}  // namespace lotpick
