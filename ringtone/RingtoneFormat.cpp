#include "RingtoneFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// ffmpeg would read "name:rest" as a protocol and "-x" as an option; an
// absolute path is neither, and keeps its error messages plain.
QString FileUrl(const QString& path) {
  return path.startsWith('/') ? path : QStringLiteral("file:") + path;
}

QString Seconds(long long milliseconds) {
  return QString::number(double(milliseconds) / 1000.0, 'f', 3);
}

// Decoding starts this far before the cut, so that the exact cut after the
// decoder never depends on how exactly the input seek lands.
constexpr long long PreRollMs = 1000;

// Reads only the stretch (plus the pre-roll) of the first audio stream.
QStringList InputArguments(const TCutMp3ThreadInfo& info) {
  const long long seek = std::max(0LL, info.StartMs - PreRollMs);
  return {"-nostdin", "-hide_banner", "-nostats", "-ss", Seconds(seek), "-t",
          Seconds(info.StartMs - seek + info.DurationMs), "-i", FileUrl(info.SourceFile),
          // First audio stream only: a cover picture must not become a stream.
          "-map", "0:a:0"};
}

// The exact cut, then loudness, then the fades, which must stay quiet.
QString Filters(const TCutMp3ThreadInfo& info, const QString& loudnorm) {
  const long long seek = std::max(0LL, info.StartMs - PreRollMs);
  QStringList chain{
      QStringLiteral("atrim=start=%1").arg(Seconds(info.StartMs - seek)),
      QStringLiteral("asetpts=PTS-STARTPTS")};
  if (!loudnorm.isEmpty()) chain << loudnorm;
  const TRingtoneOptions& o = info.Options;
  if (o.FadeInSeconds > 0) chain << QStringLiteral("afade=t=in:st=0:d=%1").arg(o.FadeInSeconds);
  if (o.FadeOutSeconds > 0) {
    const double length = double(info.DurationMs) / 1000.0;
    const double fade = std::min(o.FadeOutSeconds, length);
    chain << QStringLiteral("afade=t=out:st=%1:d=%2").arg(length - fade).arg(fade);
  }
  return chain.join(',');
}

QString LoudnormTarget(double lufs) {
  return QStringLiteral("loudnorm=I=%1:TP=-1:LRA=11").arg(lufs);
}

}  // namespace

QStringList ConverterArguments(const TCutMp3ThreadInfo& info,
                               const std::optional<TLoudnessMeasure>& measure) {
  QString loudnorm;
  if (info.Options.LoudnessLufs) {
    loudnorm = LoudnormTarget(*info.Options.LoudnessLufs);
    if (measure)
      loudnorm += QStringLiteral(
                      ":measured_I=%1:measured_TP=%2:measured_LRA=%3:measured_thresh=%4:"
                      "offset=%5:linear=true")
                      .arg(measure->InputI, measure->InputTP, measure->InputLRA,
                           measure->InputThresh, measure->TargetOffset);
  }
  // Never ask (a question nobody sees would hang the job), never read our
  // stdin, and print errors only, so stderr's last message is the reason.
  QStringList args{"-loglevel", "error", "-progress", "pipe:2"};
  args << InputArguments(info) << "-af" << Filters(info, loudnorm)
       // The song's tags would tell a phone the song's length (TLEN) and
       // encoder, not the ringtone's.
       << "-map_metadata" << "-1";
  // loudnorm works at 192 kHz; the formats that name a rate get it back.
  const QString rate = QStringLiteral("44100");
  switch (info.Kind) {
    case TRingtoneKind::Mp3:
      args << "-c:a" << "libmp3lame" << "-b:a" << "64k" << "-ac" << "2";
      if (!loudnorm.isEmpty()) args << "-ar" << rate;
      args << "-f" << "mp3" << "pipe:1";
      break;
    case TRingtoneKind::Amr:
      args << "-c:a" << "pcm_s16le" << "-ac" << "1" << "-ar" << "8000" << "-f" << "s16le"
           << "pipe:1";
      break;
    case TRingtoneKind::M4r:
      // /dev/fd/3 opens the job's own file again, whatever its name now is.
      args << "-c:a" << "aac" << "-b:a" << "128k" << "-ac" << "2" << "-ar" << rate << "-f"
           << "ipod" << "-y" << "file:/dev/fd/3";
      break;
    case TRingtoneKind::Ogg:
      args << "-c:a" << "libvorbis" << "-b:a" << "128k" << "-ac" << "2" << "-ar" << rate << "-f"
           << "ogg" << "pipe:1";
      break;
  }
  return args;
}

QStringList LoudnessMeasureArguments(const TCutMp3ThreadInfo& info) {
  const double lufs = info.Options.LoudnessLufs.value_or(-14);
  QStringList args{"-loglevel", "info"};
  args << InputArguments(info) << "-af"
       << Filters({info.SourceFile, {}, info.Kind, info.StartMs, info.DurationMs, {}},
                  LoudnormTarget(lufs) + QStringLiteral(":print_format=json"))
       << "-f" << "null" << "-";
  return args;
}

std::optional<TLoudnessMeasure> ParseLoudnessMeasure(const QByteArray& stderrText) {
  const qsizetype open = stderrText.lastIndexOf("{");
  const qsizetype close = stderrText.lastIndexOf("}");
  if (open < 0 || close < open) return std::nullopt;
  const QJsonObject json = QJsonDocument::fromJson(stderrText.mid(open, close - open + 1)).object();
  TLoudnessMeasure m{json["input_i"].toString(), json["input_tp"].toString(),
                     json["input_lra"].toString(), json["input_thresh"].toString(),
                     json["target_offset"].toString()};
  for (const QString* value : {&m.InputI, &m.InputTP, &m.InputLRA, &m.InputThresh, &m.TargetOffset}) {
    bool ok = false;
    const double number = value->toDouble(&ok);
    if (!ok || !std::isfinite(number)) return std::nullopt;  // "-inf" for silence
  }
  return m;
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
