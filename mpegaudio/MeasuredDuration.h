// The playing time of the audio that is really in a file. The record's
// duration trusts the second frame's bit rate or a VBR header's frame count;
// a cut-off download or a stream whose rate changes makes either far off.
#pragma once

#include "FileReader.h"

#include <cstdint>

enum class TMeasuredBy {
  None,    // nothing measured: no frame pair
  Xing,    // the frame count of a Xing header, matched by the file's size
  Info,    // the same from a LAME "Info" header (constant bit rate)
  VBRI,    // the frame count of a Fraunhofer VBRI header
  Frames,  // every frame header walked and its samples counted
  CBR,     // frames walked up to the walk's budget, the rest at their byte rate
};

struct TMeasuredDuration {
  std::int64_t Milliseconds = 0;
  TMeasuredBy By = TMeasuredBy::None;
  bool Truncated = false;  // the file ends before the frame count its VBR header gives
};

// "xing", "info", "vbri", "frames", "cbr"; empty for None.
const char* MeasuredByText(TMeasuredBy by);

// Bytes of a file the frame walk reads at most: 16 MiB is over 17 minutes at
// 128 kbit/s, read from the page cache in a few milliseconds; a whole-process
// analysis of an hour-long file stays within 20 ms.
constexpr std::int64_t FrameWalkBudget = std::int64_t{16} << 20;

// Measures the stream that starts with the frame at firstFrame (the first of
// the pair the search found). Leaves the file's position anywhere.
TMeasuredDuration MeasureDuration(TFileReader& file, std::int64_t firstFrame,
                                  std::int64_t walkBudget = FrameWalkBudget);

// Whether a measured time is so far from the record's whole seconds (more
// than 2 s and more than 5 % of the measured time) that the record is
// plainly wrong for this file.
bool FarFromRecord(std::uint16_t recordSeconds, const TMeasuredDuration& measured);
