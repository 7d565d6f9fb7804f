// The conversion request: what the save request hands to the job, checked
// once by PrepareCutInfo before anything runs.
#pragma once

#include <QString>
#include <optional>

enum class TRingtoneKind {
  Mp3,  // MP3, 64 kbit/s, two channels
  Amr,  // AMR narrow-band, 8000 Hz, one channel
  M4r,  // iPhone: AAC-LC in an MPEG-4 ringtone container, 44.1 kHz stereo
  Ogg,  // Android: Ogg Vorbis, 44.1 kHz stereo
};

// What the user can add to any ringtone; all off by default.
struct TRingtoneOptions {
  double FadeInSeconds = 0;
  double FadeOutSeconds = 0;
  std::optional<double> LoudnessLufs;  // EBU R128 integrated target, true peak ≤ -1 dBTP
  // A ringtone that a phone repeats without a click: the caller has made its
  // length whole bars; its last LoopCrossfadeMs are cross-faded into what
  // leads up to its start, in place of the fades.
  bool Loop = false;
  bool operator==(const TRingtoneOptions&) const = default;
};

inline constexpr long long LoopCrossfadeMs = 30;

struct TCutMp3ThreadInfo {
  QString SourceFile;  // absolute path of the song to cut
  QString TargetFile;  // absolute path of the ringtone to write
  TRingtoneKind Kind = TRingtoneKind::Mp3;
  long long StartMs = 0;     // never negative
  long long DurationMs = 0;  // more than zero
  TRingtoneOptions Options;
  // The user agreed to replace the target; otherwise a target that exists
  // when the ringtone is done (also one made meanwhile) is kept and the job
  // fails.
  bool Replace = false;
};

// "01:02:05" as ffmpeg reads a time, with ".250" when not a whole second
// (ClockText's two-digit hours).
QString ConverterTimeText(long long milliseconds);
