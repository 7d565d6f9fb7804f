// The synthetic envelope of a timeline: a random walk of half-heights, one
// step per column, driven by a 32-bit linear congruential generator. A
// timeline may claim a billion columns, so the walk is not stored: the
// generator's state and the walk's value are kept every CheckpointColumns
// columns, and the columns asked for are walked again from the checkpoint
// before them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The generator's next state.
constexpr std::uint32_t NextRandomState(std::uint32_t state) { return state * 134775813u + 1u; }
// A draw in [0, range) from a state just made.
constexpr std::uint32_t ScaledDraw(std::uint32_t state, std::uint32_t range) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * range) >> 32);
}
// The state after steps draws, in O(log steps).
std::uint32_t SkipRandomStates(std::uint32_t state, std::uint64_t steps);

class TRandomEnvelope {
public:
  static constexpr std::int32_t CheckpointColumns = 4096;
  // The walk starts here and turns back where it passes the floor or ceiling.
  static constexpr std::int32_t StartHeight = 50;
  static constexpr std::int32_t Floor = 20;

  // A walk of columns steps that starts from the generator state state (its
  // first draw is NextRandomState(state)). Costs nothing until columns are
  // asked for.
  void Reset(std::uint32_t state, std::int32_t columns, std::int32_t ceiling);
  std::int32_t Columns() const { return columns_; }

  // Columns [first, first + heights.size()), all within [0, Columns()).
  // Walks at most CheckpointColumns - 1 columns before first, plus the ones
  // from the furthest column asked for so far on the first time further.
  void Heights(std::int64_t first, std::span<std::int32_t> heights) const;
  std::int32_t At(std::int64_t column) const;

  // Checkpoints kept: Columns() / CheckpointColumns + 1 at most.
  std::size_t Checkpoints() const { return checkpoints_.size(); }

private:
  struct TCheckpoint {
    std::uint32_t state;  // before the column's draw
    std::int32_t height;  // before the column's step
  };
  // One step of the walk: the bounds turn the direction of the next step
  // only, so a height may overshoot them by up to one step.
  std::int32_t Step(std::uint32_t& state, std::int32_t height) const {
    state = NextRandomState(state);
    std::int32_t step = static_cast<std::int32_t>(ScaledDraw(state, 20)) - 10;
    if (height > ceiling_) step = -(step < 0 ? -step : step);
    if (height < Floor) step = step < 0 ? -step : step;
    return height + step;
  }

  std::int32_t columns_ = 0;
  std::int32_t ceiling_ = 0;
  // Filled as far as columns have been asked for: the walk is the same
  // however it is read, and a view of the start never walks to the end.
  mutable std::vector<TCheckpoint> checkpoints_;
};
