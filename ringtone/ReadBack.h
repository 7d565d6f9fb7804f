// Reading a written ringtone back, and saying how it differs from the request.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "ConverterProcess.h"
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

// Receives what ffprobe read; nullopt when it could not read it.
using TProbed = std::function<void(std::optional<TProbedAudio>)>;
// Starts ffprobe (a path) on path with process; done follows from the event
// loop once it has ended, unless process is stopped.
void ProbeAudio(TConverterProcess& process, const QString& ffprobe, const QString& path,
                TProbed done);
// The same for an open file, which may have no name yet (ffprobe reads it as
// its descriptor 3).
void ProbeOpenFile(TConverterProcess& process, const QString& ffprobe, int fd, TProbed done);
// ffprobe's answer as JSON (-of json), parsed.
std::optional<TProbedAudio> ParseProbe(const QByteArray& json);

// One line, in Chinese, naming each way got differs from what info asked
// for (its format's container, codec, rate, channels and bit rate within
// 10 %; the duration within 0.1 s); empty when it is what was asked.
// sourceSeconds, when known, tells a ringtone cut short by the end of the song.
QString DescribeDifference(const TCutMp3ThreadInfo& info, const TProbedAudio& got,
                           std::optional<double> sourceSeconds);
