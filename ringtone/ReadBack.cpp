/*
 * Runs ffprobe on a written ringtone, either by name or through descriptor 3, parses its JSON
 * answer, and compares the result with the request. Probe collects stdout into a buffer shared by
 * the output sink and the end sink, and parses it only when ffprobe exits with 0.
 * DescribeDifference checks container, codec, rate, channels and bit rate against the format's
 * entry, and checks the length against a tolerance set by kind and loop. A length message always
 * comes first.
 */
#include "ReadBack.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>
#include <memory>
#include <utility>

#include "ConverterProcess.h"
#include "RingtoneFormat.h"
#include "RingtoneFormats.h"

namespace {

QString OneDecimal(double seconds) { return QString::number(seconds, 'f', 1); }

// How far the written length may be from the asked one, in seconds. A loop
// must be exact to a millisecond or its beat drifts as it repeats; AMR
// counts 20-ms frames, and ffprobe gives an MP3's length in whole frames
// with the encoder's delay and padding (its decoded length is exact).
double AllowedDifference(const TCutMp3ThreadInfo& info) {
  // For example, an Ogg loop of 10.000 s written as 10.002 s is reported, while an unlooped one
  // passes within 0.1 s.
  if (!info.Options.Loop || info.Kind == TRingtoneKind::Mp3) return 0.1;
  return info.Kind == TRingtoneKind::Amr ? 0.0205 : 0.0015;
}

void Probe(TConverterProcess& process, const QString& ffprobe, const QString& path, int fd3,
           TProbed done) {
  auto out = std::make_shared<QByteArray>();
  process.Start(
      ffprobe,
      {"-v", "error", "-select_streams", "a:0", "-show_entries",
       "format=format_name,duration,bit_rate:stream=codec_name,sample_rate,channels,bit_rate",
       "-of", "json", ConverterFileArgument(path)},
      QStringLiteral("/"),
      [out, done = std::move(done)](int rc) { done(rc == 0 ? ParseProbe(*out) : std::nullopt); },
      [out](std::span<const char> bytes) {
        out->append(bytes.data(), qsizetype(bytes.size()));
        // After 1 MiB of output the sink answers false, so the process is killed, the exit code is
        // non-zero, and done receives nullopt.
        return out->size() < (1 << 20);
      },
      {}, fd3);
}

}  // namespace

std::optional<TProbedAudio> ParseProbe(const QByteArray& json) {
  const QJsonObject root = QJsonDocument::fromJson(json).object();
  const QJsonArray streams = root["streams"].toArray();
  // Unparsable JSON yields an empty object, which also has no streams.
  if (streams.isEmpty()) return std::nullopt;
  const QJsonObject stream = streams.first().toObject();
  const QJsonObject format = root["format"].toObject();
  TProbedAudio probed;
  probed.Format = format["format_name"].toString();
  probed.Codec = stream["codec_name"].toString();
  // The rate and bit rate are read as strings and converted; a missing or non-numeric value
  // becomes 0.
  probed.SampleRate = stream["sample_rate"].toString().toInt();
  probed.Channels = stream["channels"].toInt();
  probed.BitRate = stream["bit_rate"].toString().toLongLong();
  // A stream without its own bit rate falls back to the container's.
  if (probed.BitRate == 0) probed.BitRate = format["bit_rate"].toString().toLongLong();
  bool ok = false;
  const double duration = format["duration"].toString().toDouble(&ok);
  // When the duration is absent or not a number, DurationSeconds stays -1.
  if (ok) probed.DurationSeconds = duration;
  return probed;
}

void ProbeAudio(TConverterProcess& process, const QString& ffprobe, const QString& path,
                TProbed done) {
  Probe(process, ffprobe, path, -1, std::move(done));
}

void ProbeOpenFile(TConverterProcess& process, const QString& ffprobe, int fd, TProbed done) {
  // The fd is handed to the child as its descriptor 3, which is the file ffprobe opens.
  Probe(process, ffprobe, QStringLiteral("/dev/fd/3"), fd, std::move(done));
}

QString DescribeDifference(const TCutMp3ThreadInfo& info, const TProbedAudio& got,
                           std::optional<double> sourceSeconds) {
  const TRingtoneFormat& want = FormatOf(info.Kind);
  QStringList differences;
  auto differs = [&](const char* what, const QString& value, const QString& expected) {
    differences << QCoreApplication::translate("Ringtone", "%1为 %2（应为 %3）")
                       .arg(QCoreApplication::translate("Ringtone", what), value, expected);
  };
  // format_name may list several names separated by commas; matching any one of them is enough.
  if (!got.Format.split(',').contains(want.ProbedFormat))
    differs(QT_TRANSLATE_NOOP("Ringtone", "格式"), got.Format, want.ProbedFormat);
  if (got.Codec != want.ProbedCodec)
    differs(QT_TRANSLATE_NOOP("Ringtone", "编码"), got.Codec, want.ProbedCodec);
  // A rate of 0 is the song's, and a bit rate of 0 the encoder's own.
  if (want.SampleRate && got.SampleRate != want.SampleRate)
    differs(QT_TRANSLATE_NOOP("Ringtone", "采样率"), QString::number(got.SampleRate),
            QString::number(want.SampleRate));
  if (got.Channels != want.Channels)
    differs(QT_TRANSLATE_NOOP("Ringtone", "声道数"), QString::number(got.Channels),
            QString::number(want.Channels));
  // Example: with 64000 wanted, 71000 is 7000 off, which is more than 6400, so it is reported.
  if (want.BitRate && std::abs(double(got.BitRate - want.BitRate)) > 0.1 * double(want.BitRate))
    differs(QT_TRANSLATE_NOOP("Ringtone", "位速"),
            QStringLiteral("%1 kbit/s").arg(got.BitRate / 1000),
            QStringLiteral("%1 kbit/s").arg(want.BitRate / 1000));

  const double asked = double(info.DurationMs) / 1000.0;
  QString duration;
  // A DurationSeconds of -1 means the length is unknown, and no length is checked.
  if (got.DurationSeconds >= 0 && std::abs(got.DurationSeconds - asked) > AllowedDifference(info)) {
    const double end = double(info.StartMs + info.DurationMs) / 1000.0;
    // Example: start 170 s and length 20 s end at 190 s; a 180-s song is under 189.9, so the
    // ringtone is explained as cut short by the song's end.
    if (got.DurationSeconds < asked && sourceSeconds && *sourceSeconds < end - 0.1)
      duration = QCoreApplication::translate(
                     "Ringtone", "铃声只有 %1 秒，因为所选片段超出了歌曲的结尾（歌曲长 %2 秒）")
                     .arg(OneDecimal(got.DurationSeconds), OneDecimal(*sourceSeconds));
    else
      duration = QCoreApplication::translate("Ringtone", "铃声长 %1 秒，而所选片段长 %2 秒")
                     .arg(QString::number(got.DurationSeconds, 'f', info.Options.Loop ? 3 : 1),
                          QString::number(asked, 'f', info.Options.Loop ? 3 : 1));
  }
  if (!duration.isEmpty()) differences.prepend(duration);
  if (differences.isEmpty()) return {};
  // A lone length difference gets the short wording; otherwise all differences are joined, length
  // first.
  if (duration.isEmpty() || differences.size() > 1)
    return QCoreApplication::translate("Ringtone", "注意：铃声与要求不符：%1。")
        .arg(differences.join(QCoreApplication::translate("Ringtone", "；")));
  return QCoreApplication::translate("Ringtone", "注意：%1。").arg(duration);
}
