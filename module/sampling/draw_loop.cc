#include "module/sampling/draw_loop.h"

#include "module/errors/msg_id_error.h"
#include "module/sampling/look_ahead.h"
#include "module/sampling/tree_walks.h"

#include <algorithm>
#include <cassert>
#include <cmath>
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
// and 800 bytes of zeros would cost a call of one draw a third of its time.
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

// A plain tree: every record in heap order in one run, no look-ahead.
class PlainTree {
 public:
  explicit PlainTree(WeightTree& tree) : tree_(tree) {}

  static void lookAhead(const VariateBatch& /*batch*/, double /*total*/) {}

  // The leaf on which `target` falls, with the internal nodes passed recorded in tree.path, root
  // first. The caller has refused a NaN total.
  [[nodiscard]] Descent descend(double target, const VariateBatch& /*batch*/,
                                double /*total*/) const {
    std::uint32_t* const path = tree_.path;
    const std::uint32_t internal = tree_.n - 1;
    std::uint32_t node = 0;
    std::uint32_t depth = 0;
    while (node < internal) {
      path[depth] = node;
      ++depth;
      node = 2 * node + 1 + turn(topRecord(tree_, node), target);
    }
    return {node, depth};
  }

  // The path to `leaf`, recorded as a descent to it would have.
  [[nodiscard]] Descent pathTo(std::uint32_t leaf) const {
    const std::uint32_t depth = depthOf(leaf);
    std::uint32_t node = leaf;
    for (std::uint32_t i = depth; i-- > 0;) {
      node = (node - 1) / 2;
      tree_.path[i] = node;
    }
    return {leaf, depth};
  }

  // Sets the drawn leaf's weight to +0.0 and recomputes the totals on the recorded path, bottom
  // up, so that the tree is again, bit for bit, the tree that a build over the remaining weights
  // gives. Only the nodes on the path change, so checking those keeps the invariant of the whole
  // tree.
  //
  // Each step reads the sibling's total from the same record and stores the parent's total into
  // the record above; whether the node is a left or a right child needs no branch. The sum is
  // formed sibling + node, the order of the build's right + left on one side and swapped on the
  // other: IEEE addition commutes bit for bit except in the payload of a NaN, and a NaN weight
  // never gets past the check of the total to this point. The node's new total is carried in a
  // register from level to level, so the chain of sums does not wait on a store to come back as a
  // load. The root (path slot 0) keeps its total in a slot of its own.
  void remove(const Descent& descent) const {
    std::uint32_t node = descent.leaf;
    double total = 0.0;
    *plainTotal(tree_, node) = total;
    for (std::uint32_t i = descent.depth; i-- > 0;) {
      const std::uint32_t parent = tree_.path[i];
      total = plainSiblingTotal(tree_, node) + total;
      *plainTotal(tree_, parent) = total;
      assert(nodeInvariantHolds(tree_, parent));
      node = parent;
    }
  }

 private:
  WeightTree& tree_;
};

// A grouped tree: the top, band A, band B and the deep level, with the look-ahead, and the records
// of the current path kept for the refresh.
class GroupedTree {
 public:
  explicit GroupedTree(WeightTree& tree) : tree_(tree) {}

  // A draw from a total of +infinity descends nowhere, but moves the look-ahead on all the same.
  void lookAhead(const VariateBatch& batch, double total) {
    lookAhead_.advance(tree_, batch.ahead(), batch.aheadCount(), total);
  }

  // The descent of PlainTree::descend through a grouped tree, node for node, path slot for path
  // slot and target for target: the top, band A, band B, then the deep level where the path has
  // not reached a leaf yet. The look-ahead's walks go beside it.
  [[nodiscard]] Descent descend(double target, const VariateBatch& batch, double total) {
    const RecordingWalk walk{tree_.path, records_};
    DeepEntry deep =
        lookAhead_.descendBeside(tree_, target, batch.ahead(), batch.aheadCount(), total, walk);
    const std::uint32_t deepest = tree_.depth - 1;
    const std::uint32_t node = (std::uint32_t{1} << deepest) - 1 + deep.position;
    if (node >= tree_.n - 1) {
      return {node, deepest};  // a leaf of depth L - 1
    }
    double* const record = deepRecord(tree_, deep.position);
    walk.pass(deepest, node, record);
    return {2 * node + 1 + turn(record, deep.target), deepest + 1};
  }

  // The path to `leaf`, recorded as a descent to it would have.
  [[nodiscard]] Descent pathTo(std::uint32_t leaf) {
    const std::uint32_t depth = depthOf(leaf);
    std::uint32_t node = leaf;
    for (std::uint32_t i = depth; i-- > 0;) {
      node = (node - 1) / 2;
      tree_.path[i] = node;
      records_[i] = recordOf(tree_, node);
    }
    return {leaf, depth};
  }

  // The refresh of PlainTree::remove along the records that the descent recorded.
  void remove(const Descent& descent) const {
    refreshAlong(tree_, descent.leaf, descent.depth, records_);
  }

 private:
  static constexpr std::size_t kMostPathSlots = 32;  // L <= 31
  WeightTree& tree_;
  double* records_[kMostPathSlots]{};  // the record of each path slot of the latest descent
  LookAhead lookAhead_;
};

// The k draws on a tree of one layout. Cost per draw: one variate, one descent and one refresh of
// at most L nodes each; one call to the source per 100 draws. Nothing is allocated and nothing is
// called through a pointer.
template <class Layout>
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
      layout.lookAhead(batch, total);
      descent = layout.pathTo(infinities.takeLowest(tree));
    }
    assert(descent.depth >= 1 && descent.depth <= tree.depth && isLeaf(tree, descent.leaf));

    // Step 4: the guard, one comparison, false on purpose for +0.0 and -0.0. It refuses a leaf
    // without remaining weight: a target of 0, reached when u is 0 or u times a subnormal total
    // rounds to 0.
    if (!(nodeTotal(tree, descent.leaf) > 0.0)) {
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
