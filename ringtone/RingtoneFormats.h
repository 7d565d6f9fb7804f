// The ringtone formats, in the order the save dialog offers them: each one's
// extension, how the converter is asked for it, what the written file must
// be and how long the phone takes it. Everything that lists or decides by
// format asks here.
#pragma once

#include <QString>
#include <optional>
#include <span>
#include <string_view>

#include "CutMp3ThreadInfo.h"

// Where the converter puts the ringtone.
enum class TConverterOutput {
  Stdout,       // the stream, which the job writes into its own file
  Descriptor3,  // the muxer seeks in what it writes: the job's file, open as descriptor 3
};

struct TRingtoneFormat {
  TRingtoneKind Kind;
  QLatin1StringView Extension;   // lower case, without the dot
  QLatin1StringView Name;        // for messages in English: "an iPhone ringtone"
  std::string_view FilterEntry;  // the save dialog's entry, its Chinese source text (UTF-8)
  // The sound the converter is asked for and the written file is checked against.
  int SampleRate;  // Hz; 0: the song's (44.1 kHz after loudness normalisation)
  int Channels;
  long long BitRate;          // bit/s; 0: the encoder's own, and not checked
  QLatin1StringView Encoder;  // ffmpeg's -c:a
  QLatin1StringView Muxer;    // ffmpeg's -f
  TConverterOutput Output;
  // What ffprobe reads back: one of the names in its format_name, and the codec.
  QLatin1StringView ProbedFormat;
  QLatin1StringView ProbedCodec;
  std::optional<long long> LongestMs;  // the longest ringtone the phone takes; nullopt: any
  QLatin1StringView ConvertingText;    // the job's first status text
};

const std::span<const TRingtoneFormat> RingtoneFormats();
// Every kind has its format.
const TRingtoneFormat& FormatOf(TRingtoneKind kind);
// By extension ("mp3", without the dot), in any case; nullptr for none of ours.
const TRingtoneFormat* FormatForExtension(QStringView extension);
// By the target's extension, in any case (ring.MP3 is an MP3); nullptr for
// any other extension or none.
const TRingtoneFormat* FormatForTarget(const QString& path);

// The save dialog's filter, its Chinese source text: the entries joined with
// ";;". The window translates it in its context "TMainForm".
QString SaveDialogFilter();

// Whether info asks for more than its format's phone takes.
bool ExceedsFormatLimit(const TCutMp3ThreadInfo& info);
// Shortens info to the longest its format's phone takes; whether it had to.
bool ClampToFormat(TCutMp3ThreadInfo& info);
