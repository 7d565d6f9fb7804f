// Where an exact cut may start decoding, on byte fixtures: the frame found
// and its place in the song, and the files whose frames cannot be counted.
#include "DecodeStart.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

constexpr std::size_t Frame = 417;  // bytes of Mpeg1Layer3Header's frames
constexpr std::int64_t Delay = 576 + 529;

TBytes Frames(std::size_t count) { return FrameStream(Mpeg1Layer3Header, Frame, Frame * count); }

// An Info header frame counting `counted` frames with a LAME delay of 576,
// then `present` audio frames.
TBytes LameFile(std::uint32_t counted, std::size_t present) {
  TBytes bytes = Frames(present + 1);
  Put(bytes, 36, {'I', 'n', 'f', 'o'});
  PutBigEndian32(bytes, 40, 0x1);
  PutBigEndian32(bytes, 44, counted);
  Put(bytes, 48, {'L', 'A', 'M', 'E', '3', '.', '1', '0', '0'});
  Put(bytes, 48 + 21, {576 >> 4, (576 & 0xF) << 4, 0});
  return bytes;
}

struct TCase {
  const char* name;
  std::function<TBytes()> make;
  std::optional<std::int64_t> offset;  // of the frame found; empty: none
  std::int64_t firstSample = 0;
};

// Cutting from 1 s to 2 s: the chain has to reach sample 132300 (a second
// past the end), frame 115 without a delay.
const TCase Cases[] = {
    {"plain frames", [] { return Frames(200); }, 38 * Frame, 38 * 1152},
    {"after an ID3v2 tag and a LAME header",
     [] { return ID3v2Header(100) + TBytes(100, 0) + LameFile(200, 200); },
     110 + Frame + 39 * Frame, 39 * 1152 - Delay},
    {"frames ending too soon after the cut", [] { return Frames(110); }, {}},
    {"a header counting fewer frames than the cut needs", [] { return LameFile(100, 200); }, {}},
    {"a Xing header that counts nothing",
     [] {
       TBytes bytes = Frames(200);
       Put(bytes, 36, {'X', 'i', 'n', 'g', 0, 0, 0, 0});
       return bytes;
     },
     {}},
    {"damage before the cut",
     [] {
       TBytes bytes = Frames(200);
       Put(bytes, 10 * Frame, {0, 0, 0, 0});
       return bytes;
     },
     {}},
    {"a change of sample rate",
     [] {
       TBytes bytes = Frames(200);
       PutBigEndian32(bytes, 50 * Frame, Mpeg1Layer3Header ^ 0x00000400);  // 48 kHz
       return bytes;
     },
     {}},
    {"a change of channel mode",
     [] {
       TBytes bytes = Frames(200);
       PutBigEndian32(bytes, 50 * Frame, Mpeg1Layer3Header | 0x000000C0);
       return bytes;
     },
     {}},
    {"free format",
     [] { return FrameStream(Mpeg1Layer3Header & ~0xF000u, Frame, Frame * 200); },
     {}},
    {"Layer II",
     [] { return FrameStream(Mpeg1Layer3Header ^ 0x00060000, Frame, Frame * 200); },
     {}},
    {"a start frame a decoder would take for a header",
     [] {
       TBytes bytes = Frames(200);
       Put(bytes, 38 * Frame + 36, {'X', 'i', 'n', 'g', 0, 0, 0, 1, 0, 0, 0, 9});
       return bytes;
     },
     {}},
    {"not MPEG audio", [] { return Junk(Frame * 200); }, {}},
};

TEST(DecodeStart, FindsTheFrameOrRefuses) {
  TTempDir dir;
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.File("song.mp3"), c.make());
    TFileReader file;
    ASSERT_EQ(file.Open(dir.File("song.mp3")), 0);
    const std::optional<TDecodeStart> start = FindDecodeStart(file, 1000, 2000);
    ASSERT_EQ(start.has_value(), c.offset.has_value());
    if (!start) continue;
    EXPECT_EQ(start->Offset, *c.offset);
    EXPECT_EQ(start->FirstSample, c.firstSample);
    EXPECT_EQ(start->SampleRate, 44100);
  }
}

TEST(DecodeStart, AStopEndsTheWalk) {
  TTempDir dir;
  WriteFile(dir.File("song.mp3"), Frames(20000));
  TFileReader file;
  ASSERT_EQ(file.Open(dir.File("song.mp3")), 0);
  EXPECT_TRUE(FindDecodeStart(file, 400000, 401000, [] { return false; }).has_value());
  EXPECT_FALSE(FindDecodeStart(file, 400000, 401000, [] { return true; }).has_value());
}

TEST(DecodeStart, RoundsHalfASampleUp) {
  EXPECT_EQ(SampleAtMs(9505, 44100), 419171);  // 419170.5
  EXPECT_EQ(SampleAtMs(4321, 44100), 190556);
  EXPECT_EQ(SampleAtMs(1, 8000), 8);
}

}  // namespace
