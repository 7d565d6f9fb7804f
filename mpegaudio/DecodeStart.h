// Where a decoder can start reading an MP3 so that a cut late in a long song
// needs no reading of everything before it. ffmpeg's own exact seek in an MP3
// reads every packet up to the seek point (the stream has no index), which
// costs a third of a second at the end of a 3-hour file.
//
// Samples are counted as ffmpeg counts them when it decodes the whole file:
// a LAME, Lavf or Lavc header's encoder delay (and the decoder's 529) is
// dropped at the start, so song sample 0 is the first one it outputs.
#pragma once

#include "FileReader.h"

#include <cstdint>
#include <functional>
#include <optional>

struct TDecodeStart {
  std::int64_t Offset = 0;       // of a frame header
  std::int64_t FirstSample = 0;  // song sample of the frame's first decoded sample
  std::int32_t SampleRate = 0;
};

// The sample at a time in milliseconds, rounded half up as ffmpeg rounds.
std::int64_t SampleAtMs(std::int64_t milliseconds, std::int32_t sampleRate);

// The last frame that starts at or before fromMs, when the file is an
// unbroken run of Layer III frames of one version, sample rate and channel
// count from its first frame to at least a second past throughMs, so that
// counting frames gives every frame's exact place in the song. Empty for any
// other file (another format, damage, free format, a change of rate, a
// selection near the end, where the encoder's padding matters): the caller
// lets the decoder seek by itself then. Empty too once stopped() answers
// true: it is asked every few thousand frames, as the walk may read hundreds
// of megabytes from a slow disk.
std::optional<TDecodeStart> FindDecodeStart(TFileReader& file, std::int64_t fromMs,
                                            std::int64_t throughMs,
                                            const std::function<bool()>& stopped = {});
