// Reading a written ringtone back, and saying how it differs from the request.
#pragma once

#include <QString>
#include <optional>

#include "CutMp3ThreadInfo.h"

// What ffprobe reads from a file's first audio stream.
struct TProbedAudio {
  QString Format;  // ffprobe's format_name, e.g. "mp3" or "mov,mp4,m4a,3gp,3g2,mj2"
  QString Codec;
  int SampleRate = 0;
  int Channels = 0;
  long long BitRate = 0;        // the stream's, else the container's; 0 when unknown
  double DurationSeconds = -1;  // -1 when unknown
};

// ffprobe on path; nullopt when it cannot read it. ffprobe is a path.
std::optional<TProbedAudio> ProbeAudio(const QString& ffprobe, const QString& path);
// The same for an open file, which may have no name yet (ffprobe reads it as
// its descriptor 3).
std::optional<TProbedAudio> ProbeOpenFile(const QString& ffprobe, int fd);
// ffprobe's answer as JSON (-of json), parsed.
std::optional<TProbedAudio> ParseProbe(const QByteArray& json);

// One line, in Chinese, naming each way got differs from what info asked
// for (its format's container, codec, rate, channels and bit rate within
// 10 %; the duration within 0.1 s); empty when it is what was asked.
// sourceSeconds, when known, tells a ringtone cut short by the end of the song.
QString DescribeDifference(const TCutMp3ThreadInfo& info, const TProbedAudio& got,
                           std::optional<double> sourceSeconds);
