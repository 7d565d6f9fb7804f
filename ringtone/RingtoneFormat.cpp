#include "RingtoneFormat.h"

// ffmpeg would read "name:rest" as a protocol and "-x" as an option; an
// absolute path is neither, and keeps its error messages plain.
static QString FileUrl(const QString& path) {
  return path.startsWith('/') ? path : QStringLiteral("file:") + path;
}

QStringList ConverterArguments(const TCutMp3ThreadInfo& info) {
  // Never ask (a question nobody sees would hang the job), never read our
  // stdin, and print errors only, so stderr's last message is the reason.
  QStringList args{"-nostdin", "-hide_banner", "-nostats", "-loglevel", "error",
                   "-progress", "pipe:2", "-i", FileUrl(info.SourceFile),
                   // After -i: the cut is exact to the sample, also in VBR files.
                   "-ss", ConverterTimeText(info.StartSecond), "-t",
                   ConverterTimeText(info.DurationSeconds),
                   // First audio stream only: a cover picture must not become a stream.
                   "-map", "0:a:0",
                   // The song's tags would tell a phone the song's length (TLEN)
                   // and encoder, not the ringtone's.
                   "-map_metadata", "-1"};
  switch (info.Kind) {
    case TRingtoneKind::Mp3:
      args << "-c:a" << "libmp3lame" << "-b:a" << "64k" << "-ac" << "2" << "-f" << "mp3";
      break;
    case TRingtoneKind::Amr:
      args << "-c:a" << "pcm_s16le" << "-ac" << "1" << "-ar" << "8000" << "-f" << "s16le";
      break;
  }
  args << "pipe:1";
  return args;
}

std::optional<long long> ProgressOutTimeUs(QByteArrayView line) {
  constexpr QByteArrayView key("out_time_us=");
  if (!line.startsWith(key)) return std::nullopt;
  bool ok = false;
  const long long us = line.sliced(key.size()).toByteArray().trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;  // "N/A" before the first packet
  return us;
}

bool IsProgressLine(QByteArrayView line) {
  // Progress keys are lower-case words with digits and underscores.
  qsizetype i = 0;
  while (i < line.size() && ((line[i] >= 'a' && line[i] <= 'z') ||
                             (line[i] >= '0' && line[i] <= '9') || line[i] == '_'))
    ++i;
  return i > 0 && i < line.size() && line[i] == '=';
}
