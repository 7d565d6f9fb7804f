// The converter's arguments for each ringtone format, and what it reports.
#pragma once

#include <QByteArrayView>
#include <QStringList>
#include <optional>

#include "CutMp3ThreadInfo.h"
#include "DecodeStart.h"
#include "RingtoneFormats.h"

// What a loudness measuring pass found: integrated loudness (LUFS) and true
// peak (dBTP) of the stretch as the ringtone will carry it.
struct TLoudnessMeasure {
  double IntegratedLufs = 0;
  double TruePeakDb = 0;
};

// A path as ffmpeg takes it: "name:rest" would be read as a protocol and
// "-x" as an option; an absolute path is neither and keeps messages plain.
// A name that is not UTF-8 stays as it is: TConverterProcess hands such a
// file over as a descriptor.
QString ConverterFileArgument(const QString& path);

// Where the converter puts info's ringtone: its format's place, except that a
// looped MP3 goes into the job's own file (descriptor 3).
TConverterOutput ConverterOutputOf(const TCutMp3ThreadInfo& info);

// Where the converter can start decoding info's song for an exact cut
// without reading all that comes before it: an MP3 whose frames can be
// counted. Empty for a cut within the first second and for other songs,
// which the converter seeks itself. Reads the song up to the cut, asking
// stopped() now and then.
std::optional<TDecodeStart> FindDecodeStart(const TCutMp3ThreadInfo& info,
                                            const std::function<bool()>& stopped = {});

// ffmpeg's argument vector for the stretch of info. The input is read from
// `from`, or sought to one second before the start, and cut exactly after
// decoding, so a late cut is as fast as an early one. The encoder's part and
// where the result goes are the format's (RingtoneFormats.h): stdout, for the
// job to put into the file it created itself (for AMR, PCM that the job
// encodes), or descriptor 3, the job's own temporary file, for a container
// that needs to seek.
// Its progress report ("key=value" lines) and its errors go to stderr.
// With options.LoudnessLufs set, measure is what the measuring pass found.
QStringList ConverterArguments(const TCutMp3ThreadInfo& info,
                               const std::optional<TLoudnessMeasure>& measure = std::nullopt,
                               const std::optional<TDecodeStart>& from = std::nullopt);
// The measuring pass of loudness normalisation: prints ebur128's summary
// (integrated loudness, true peak) on stderr and writes nothing.
QStringList LoudnessMeasureArguments(const TCutMp3ThreadInfo& info,
                                     const std::optional<TDecodeStart>& from = std::nullopt);
// The summary in the measuring pass's stderr; nullopt when it has none.
std::optional<TLoudnessMeasure> ParseLoudnessMeasure(const QByteArray& stderrText);

// The microseconds of output a progress line ("out_time_us=...") reports;
// nullopt for any other line.
std::optional<long long> ProgressOutTimeUs(QByteArrayView line);
// Whether a line of the converter's stderr belongs to its progress report
// rather than being a message.
bool IsProgressLine(QByteArrayView line);
