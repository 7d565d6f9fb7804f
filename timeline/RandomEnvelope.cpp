/*
 * Builds the synthetic walk lazily: SkipRandomStates jumps the generator ahead, and
 * TRandomEnvelope grows its checkpoint list on demand, then replays from the nearest checkpoint.
 */
#include "RandomEnvelope.h"

#include <algorithm>

// Squares the step x -> a x + c while composing the powers that make up steps.
std::uint32_t SkipRandomStates(std::uint32_t state, std::uint64_t steps) {
  std::uint32_t multiplier = 134775813u, increment = 1u;
  std::uint32_t totalMultiplier = 1u, totalIncrement = 0u;
  for (; steps > 0; steps >>= 1) {
    if (steps & 1) {
      totalMultiplier *= multiplier;
      totalIncrement = totalIncrement * multiplier + increment;
    }
    // Applying x -> a x + c twice gives a² x + (a + 1) c, so the increment must use the old
    // multiplier before it is squared.
    increment *= multiplier + 1u;
    multiplier *= multiplier;
  }
  return totalMultiplier * state + totalIncrement;
}

void TRandomEnvelope::Reset(std::uint32_t state, std::int32_t columns, std::int32_t ceiling) {
  columns_ = std::max(columns, 0);
  ceiling_ = ceiling;
  checkpoints_.clear();
  // Frees the list a long earlier walk grew.
  checkpoints_.shrink_to_fit();
  checkpoints_.push_back({state, StartHeight});
}

void TRandomEnvelope::Heights(std::int64_t first, std::span<std::int32_t> heights) const {
  if (heights.empty()) return;
  const auto index = static_cast<std::size_t>(first / CheckpointColumns);
  while (checkpoints_.size() <= index) {
    TCheckpoint next = checkpoints_.back();
    for (std::int32_t i = 0; i < CheckpointColumns; ++i)
      next.height = Step(next.state, next.height);
    checkpoints_.push_back(next);
  }
  std::uint32_t state = checkpoints_[index].state;
  std::int32_t height = checkpoints_[index].height;
  // E.g. first 10000: index 2, so 1808 columns are walked from column 8192 before the first height
  // is written.
  for (std::int64_t column = std::int64_t{CheckpointColumns} * index; column < first; ++column)
    height = Step(state, height);
  for (std::int32_t& out : heights) {
    height = Step(state, height);
    out = height;
  }
}

std::int32_t TRandomEnvelope::At(std::int64_t column) const {
  std::int32_t height = 0;
  Heights(column, {&height, 1});
  return height;
}
