// The size rules of groups: what a GroupSize asks of a group of so many rows, and the refusal of a
// group in a call's order.
#pragma once

#include "weight_facts.h"

#include <lotpick/frontend.h>

#include <cstdint>
#include <optional>

namespace lotpick::frontend {

// A count that stands for "every row": +inf, or a whole k past any count of rows.
inline constexpr std::uint64_t kEveryRow = ~std::uint64_t{0};

// A GroupSize that passed its check: k as a count, or the fraction.
struct SizeRule {
  std::uint64_t k = 0;  // kEveryRow for +inf
  std::optional<double> fraction;
  Rounding rounding = Rounding::HalfEven;
  SmallGroup small = SmallGroup::Refuse;
};

// The rule of a size, or the InputKType refusal of a k that is no count (keys::sampleSizeOf's
// rule) or of a fraction that is negative or NaN.
std::optional<Failure> checkSize(const GroupSize& size, SizeRule& rule);

// The size asked of a group of `rows` rows: k, or the fraction of the rows rounded by the rule
// (kEveryRow past any count; 0 for a group with no rows).
std::uint64_t sizeOf(const SizeRule& rule, std::uint64_t rows);

// The group's count of rows drawn, or its refusal: KTooLarge past its rows under
// SmallGroup::Refuse, else the size (capped at its positive rows under SmallGroup::WholeGroup)
// and the weights' refusal for it in a call's order (weightsRefusalOf).
struct GroupCount {
  std::uint64_t count = 0;
  std::optional<kinds::ErrorKind> refusal;
};
GroupCount countOf(const SizeRule& rule, const WeightFacts& facts);

}  // namespace lotpick::frontend
