// The checkpointed random envelope against a plain walk that keeps every
// column, as the envelope was first made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RandomEnvelope.h"

namespace {

constexpr std::int32_t Ceiling = 44;  // a surface 152 rows high

// The walk column by column, from generator state state.
class TPlainWalk {
public:
  explicit TPlainWalk(std::uint32_t state) : state_(state) {}
  std::int32_t Next() {
    state_ = state_ * 134775813u + 1u;
    std::int32_t step =
        static_cast<std::int32_t>((static_cast<std::uint64_t>(state_) * 20) >> 32) - 10;
    if (height_ > Ceiling) step = -std::abs(step);
    if (height_ < 20) step = std::abs(step);
    height_ += step;
    return height_;
  }
  std::uint32_t State() const { return state_; }

private:
  std::uint32_t state_;
  std::int32_t height_ = 50;
};

std::vector<std::int32_t> Window(const TRandomEnvelope& envelope, std::int64_t first, int count) {
  std::vector<std::int32_t> heights(count);
  envelope.Heights(first, heights);
  return heights;
}

TEST(RandomEnvelope, SkippingStatesEqualsDrawingThem) {
  for (const std::uint32_t start : {0u, 1u, 0xDEADBEEFu}) {
    std::uint32_t state = start;
    std::uint64_t drawn = 0;
    for (const std::uint64_t steps : {0ull, 1ull, 2ull, 3ull, 4095ull, 4096ull, 123'457ull}) {
      for (; drawn < steps; ++drawn) state = NextRandomState(state);
      EXPECT_EQ(SkipRandomStates(start, steps), state) << start << " + " << steps;
    }
  }
}

// Windows read in any order, across checkpoints or not, give the columns of
// the plain walk.
TEST(RandomEnvelope, WindowsEqualThePlainWalk) {
  constexpr std::int32_t Columns = 100'000;
  TRandomEnvelope envelope;
  envelope.Reset(12345u, Columns, Ceiling);
  TPlainWalk walk(12345u);
  std::vector<std::int32_t> plain(Columns);
  for (std::int32_t& height : plain) height = walk.Next();

  const struct {
    std::int64_t first;
    int count;
  } windows[] = {
      {70'000, 2048}, {0, 1},      {4095, 2}, {4096, 1},
      {8190, 5000},   {99'999, 1}, {3, 4093}, {0, Columns},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(w.first);
    EXPECT_EQ(
        Window(envelope, w.first, w.count),
        std::vector<std::int32_t>(plain.begin() + w.first, plain.begin() + w.first + w.count));
  }
  EXPECT_EQ(envelope.At(4097), plain[4097]);
}

// A billion columns cost a checkpoint per 4096 of them, and only as far as
// they have been read; the far end is the plain walk's.
TEST(RandomEnvelope, ABillionColumnsKeepOnlyCheckpoints) {
  constexpr std::int32_t Columns = 1'000'000'001;
  TRandomEnvelope envelope;
  envelope.Reset(7u, Columns, Ceiling);
  EXPECT_EQ(envelope.Columns(), Columns);
  EXPECT_EQ(envelope.Checkpoints(), 1u);

  const std::int64_t starts[] = {0, 499'999'000, Columns - 2048};  // the last ends at column 10^9
  const std::vector<std::int32_t> farEnd = Window(envelope, starts[2], 2048);
  EXPECT_LE(envelope.Checkpoints(), std::size_t{Columns / TRandomEnvelope::CheckpointColumns + 1});
  EXPECT_GE(envelope.Checkpoints(), std::size_t{Columns / TRandomEnvelope::CheckpointColumns});

  TPlainWalk walk(7u);
  std::vector<std::vector<std::int32_t>> plain(3);
  std::int64_t column = 0;
  for (int i = 0; i < 3; ++i) {
    for (; column < starts[i]; ++column) walk.Next();
    for (; column < starts[i] + 2048; ++column) plain[i].push_back(walk.Next());
  }
  EXPECT_EQ(farEnd, plain[2]);
  EXPECT_EQ(Window(envelope, starts[1], 2048), plain[1]);
  EXPECT_EQ(Window(envelope, starts[0], 2048), plain[0]);
  EXPECT_EQ(SkipRandomStates(7u, Columns), walk.State());

  envelope.Reset(7u, 10, Ceiling);  // a new timeline lets the old checkpoints go
  EXPECT_EQ(envelope.Checkpoints(), 1u);
}

}  // namespace
