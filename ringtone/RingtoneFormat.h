// The converter's arguments for each ringtone format, and what it reports.
#pragma once

#include <QByteArrayView>
#include <QStringList>
#include <optional>

#include "CutMp3ThreadInfo.h"

// ffmpeg's argument vector for the stretch of info. The converter writes the
// result to stdout, for the job to put into the file it created itself:
//   Mp3: the encoded MP3 stream;
//   Amr: 8000 Hz mono s16le PCM, which the job encodes (this ffmpeg has no
//        AMR-NB encoder).
// Its progress report ("key=value" lines) and its errors go to stderr.
QStringList ConverterArguments(const TCutMp3ThreadInfo& info);

// The microseconds of output a progress line ("out_time_us=...") reports;
// nullopt for any other line.
std::optional<long long> ProgressOutTimeUs(QByteArrayView line);
// Whether a line of the converter's stderr belongs to its progress report
// rather than being a message.
bool IsProgressLine(QByteArrayView line);
