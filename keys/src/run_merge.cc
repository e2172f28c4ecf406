#include "run_merge.h"

#include "bucket_sort.h"

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace lotpick::keys {
namespace {

// Candidates a piece merges at least: below this a thread of its own costs more than it saves.
constexpr std::uint64_t kLeastPiece = std::uint64_t{1} << 16;
// Splitter candidates sampled per piece: enough that the pieces come out near equal.
constexpr std::uint64_t kSamplesAPiece = 16;

// A piece: the stretch [begin[r], end[r]) of each run r, whose candidates have the ranks from
// `rank` on among all the runs' (every candidate of an earlier piece is smaller).
struct Piece {
  std::vector<std::uint64_t> begin;
  std::vector<std::uint64_t> end;
  std::uint64_t rank = 0;
};

void write(MergedOut out, std::uint64_t at, const Candidate& candidate) {
  if (out.indices != nullptr) {
    out.indices[at] = static_cast<std::int64_t>(candidate.index);
  } else {
    out.candidates[at] = candidate;
  }
}

// Merges the piece by a heap of its runs' heads, writing the ranks in [skip, last) at their place
// less skip.
void mergePiece(Runs runs, const Piece& piece, std::uint64_t skip, std::uint64_t last,
                MergedOut out) {
  using Head = std::pair<Candidate, std::size_t>;
  const auto later = [](const Head& a, const Head& b) { return b.first < a.first; };
  std::vector<Head> heads;
  std::vector<std::uint64_t> at = piece.begin;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (at[r] < piece.end[r]) {
      heads.emplace_back(runs[r][at[r]], r);
    }
  }
  std::make_heap(heads.begin(), heads.end(), later);
  for (std::uint64_t rank = piece.rank; rank < last && !heads.empty(); ++rank) {
    std::pop_heap(heads.begin(), heads.end(), later);
    auto& [candidate, r] = heads.back();
    if (rank >= skip) {
      write(out, rank - skip, candidate);
    }
    if (++at[r] < piece.end[r]) {
      candidate = runs[r][at[r]];
      std::push_heap(heads.begin(), heads.end(), later);
    } else {
      heads.pop_back();
    }
  }
}

// The pieces that cut the runs' first `reach` candidates (no later one can rank below reach)
// into about `pieces` parts, at candidates sampled evenly from every run.
std::vector<Piece> piecesOf(Runs runs, std::uint64_t reach, std::uint64_t pieces) {
  std::vector<std::uint64_t> ends(runs.size());
  std::uint64_t total = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    ends[r] = std::min<std::uint64_t>(runs[r].size(), reach);
    total += ends[r];
  }
  std::vector<Candidate> sampled;
  const std::uint64_t step = std::max<std::uint64_t>(1, total / (pieces * kSamplesAPiece));
  for (std::size_t r = 0; r < runs.size(); ++r) {
    for (std::uint64_t i = step / 2; i < ends[r]; i += step) {
      sampled.push_back(runs[r][i]);
    }
  }
  std::sort(sampled.begin(), sampled.end());
  std::vector<Piece> cut(1, Piece{std::vector<std::uint64_t>(runs.size(), 0), ends, 0});
  for (std::uint64_t p = 1; p < pieces && !sampled.empty(); ++p) {
    const Candidate& splitter = sampled[sampled.size() * p / pieces];
    Piece next{std::vector<std::uint64_t>(runs.size()), ends, 0};
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const auto* first = runs[r].data();
      next.begin[r] = static_cast<std::uint64_t>(
          std::lower_bound(first + cut.back().begin[r], first + ends[r], splitter) - first);
      next.rank += next.begin[r];
    }
    if (next.rank == cut.back().rank) {
      continue;  // a splitter equal to the last: an empty piece
    }
    cut.back().end = next.begin;
    cut.push_back(std::move(next));
  }
  return cut;
}

// The ranks [skip, last) by the bucket sort: the ranks below skip too, the first of them dropped.
void sortedInto(Runs runs, std::uint64_t skip, std::uint64_t last, MergedOut out) {
  if (skip == 0) {
    sortSmallest(runs, last, {.indices = out.indices, .candidates = out.candidates});
    return;
  }
  std::vector<Candidate> first(last);
  sortSmallest(runs, last, {.candidates = first.data()});
  for (std::uint64_t rank = skip; rank < last; ++rank) {
    write(out, rank - skip, first[rank]);
  }
}

}  // namespace

std::uint64_t mergeRunsInto(Runs runs, std::uint64_t skip, std::uint64_t count, MergedOut out,
                            std::uint64_t mostSorted) {
  std::uint64_t total = 0;
  for (const std::span<const Candidate> run : runs) {
    total += run.size();
  }
  const std::uint64_t last = std::min(total, skip + count);
  if (last <= skip) {
    return 0;
  }
  if (last <= mostSorted) {
    sortedInto(runs, skip, last, out);
    return last - skip;
  }
  const auto threads = static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
  const std::uint64_t pieces = std::clamp<std::uint64_t>(last / kLeastPiece, 1, 4 * threads);
  const std::vector<Piece> cut = piecesOf(runs, last, pieces);
  tbb::parallel_for(std::size_t{0}, cut.size(), [&](std::size_t p) {
    const std::uint64_t pieceEnd = p + 1 < cut.size() ? cut[p + 1].rank : last;
    if (pieceEnd > skip && cut[p].rank < last) {
      mergePiece(runs, cut[p], skip, std::min(pieceEnd, last), out);
    }
  });
  return last - skip;
}

}  // namespace lotpick::keys
