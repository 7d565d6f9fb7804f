#include "RingtoneFormat.h"

#include <cmath>

#include "NativePath.h"
#include "RingtoneFormats.h"

namespace {

QString Seconds(long long milliseconds) {
  return QString::number(double(milliseconds) / 1000.0, 'f', 3);
}

// Decoding starts this far before the cut, so that the exact cut after the
// decoder never depends on how exactly the input seek lands.
constexpr long long PreRollMs = 1000;

// Reads only the stretch (plus the pre-roll) of the first audio stream.
QStringList InputArguments(const TCutMp3ThreadInfo& info, const std::optional<TDecodeStart>& from) {
  QStringList args{"-nostdin", "-hide_banner", "-nostats"};
  if (from) {
    // Straight to the frame, which is then the input's time 0; the time
    // bound leaves the exact end to the trim.
    const long long end = SampleAtMs(info.StartMs + info.DurationMs, from->SampleRate);
    const double bound = double(end - from->FirstSample) / from->SampleRate + 1.0;
    args << "-skip_initial_bytes" << QString::number(from->Offset) << "-f"
         << "mp3"
         << "-t" << QString::number(bound, 'f', 6);
  } else {
    const long long seek = std::max(0LL, info.StartMs - PreRollMs);
    // Even a seek to 0 would change how a decoder's priming samples (AAC) are
    // dropped; a start within the first second needs none.
    if (seek > 0) args << "-ss" << Seconds(seek);
    args << "-t" << Seconds(info.StartMs - seek + info.DurationMs);
  }
  return args << "-i"
              << ConverterFileArgument(info.SourceFile)
              // First audio stream only: a cover picture must not become a stream.
              << "-map"
              << "0:a:0";
}

// The ringtone's channels and rate, where loudness is measured: a mono or
// 8 kHz result is not as loud as the stereo song it came from.
QString TargetFormat(const TRingtoneFormat& format) {
  QString filter = QStringLiteral("aformat=");
  if (format.SampleRate) filter += QStringLiteral("sample_rates=%1:").arg(format.SampleRate);
  return filter + (format.Channels == 1 ? QStringLiteral("channel_layouts=mono")
                                        : QStringLiteral("channel_layouts=stereo"));
}

// The encoder's part: codec, bit rate, channels, rate, container, where to.
// loudnorm works at 192 kHz; a format that keeps the song's rate gets 44.1 kHz.
QStringList EncoderArguments(const TCutMp3ThreadInfo& info, bool normalised) {
  const TRingtoneFormat& format = FormatOf(info.Kind);
  QStringList args{QStringLiteral("-c:a"), format.Encoder};
  if (format.BitRate) args << "-b:a" << QStringLiteral("%1k").arg(format.BitRate / 1000);
  args << "-ac" << QString::number(format.Channels);
  const int rate = format.SampleRate ? format.SampleRate : normalised ? 44100 : 0;
  if (rate) args << "-ar" << QString::number(rate);
  args << "-f" << format.Muxer;
  switch (ConverterOutputOf(info)) {
    case TConverterOutput::Stdout:
      return args << "pipe:1";
    case TConverterOutput::Descriptor3:
      // /dev/fd/3 opens the job's own file again, whatever its name now is.
      return args << "-y"
                  << "file:/dev/fd/3";
  }
  return args;
}

// The stream begins LoopCrossfadeMs before the stretch: that lead-in is split
// off and cross-faded with equal power under the stretch's end, so the last
// sample runs on into the first one when the phone repeats it. The result is
// as long as the stretch.
QString LoopCrossfade(const std::optional<TDecodeStart>& from) {
  if (from) {
    const long long lead = SampleAtMs(LoopCrossfadeMs, from->SampleRate);
    return QStringLiteral(
               ",asplit[loop][lead];[loop]atrim=start_pts=%1,asetpts=PTS-STARTPTS[body];"
               "[lead]atrim=end_pts=%1[lead];[body][lead]acrossfade=ns=%1:c1=qsin:c2=qsin")
        .arg(lead);
  }
  return QStringLiteral(
             ",asplit[loop][lead];[loop]atrim=start=%1,asetpts=PTS-STARTPTS[body];"
             "[lead]atrim=end=%1[lead];[body][lead]acrossfade=d=%1:c1=qsin:c2=qsin")
      .arg(Seconds(LoopCrossfadeMs));
}

// The exact cut, the fades, then loudness in one linear step, so the fades
// keep their shape and the whole ringtone meets the target.
QString Filters(const TCutMp3ThreadInfo& info, const std::optional<TDecodeStart>& from,
                const QString& loudnorm) {
  QStringList chain;
  // A loop also takes the crossfade's length before its start.
  const long long before = info.Options.Loop ? LoopCrossfadeMs : 0;
  if (from) {
    // In samples from the frame decoding starts with, as the whole song
    // counts them.
    const long long start = SampleAtMs(info.StartMs, from->SampleRate) - from->FirstSample;
    chain << QStringLiteral("atrim=start_pts=%1:end_pts=%2")
                 .arg(start - SampleAtMs(before, from->SampleRate))
                 .arg(start + SampleAtMs(info.DurationMs, from->SampleRate));
  } else {
    const long long seek = std::max(0LL, info.StartMs - PreRollMs);
    // Before the song's first sample there is silence.
    if (info.StartMs - seek < before)
      chain << QStringLiteral("adelay=delays=%1:all=1").arg(before - (info.StartMs - seek));
    chain << QStringLiteral("atrim=start=%1")
                 .arg(Seconds(std::max(info.StartMs - seek, before) - before));
  }
  chain << QStringLiteral("asetpts=PTS-STARTPTS");
  const TRingtoneOptions& o = info.Options;
  // A loop has no start and no end to fade: its crossfade takes their place.
  if (o.Loop) chain.back() += LoopCrossfade(from);
  if (o.FadeInSeconds > 0 && !o.Loop)
    chain << QStringLiteral("afade=t=in:st=0:d=%1").arg(o.FadeInSeconds);
  if (o.FadeOutSeconds > 0 && !o.Loop) {
    const double length = double(info.DurationMs) / 1000.0;
    const double fade = std::min(o.FadeOutSeconds, length);
    chain << QStringLiteral("afade=t=out:st=%1:d=%2").arg(length - fade).arg(fade);
  }
  if (!loudnorm.isEmpty()) chain << TargetFormat(FormatOf(info.Kind)) << loudnorm;
  return chain.join(',');
}

QString LoudnormTarget(double lufs) {
  return QStringLiteral("loudnorm=I=%1:TP=-1:LRA=11").arg(lufs);
}

}  // namespace

TConverterOutput ConverterOutputOf(const TCutMp3ThreadInfo& info) {
  return FormatOf(info.Kind).Output;
}

QString ConverterFileArgument(const QString& path) {
  return path.startsWith('/') ? path : QStringLiteral("file:") + path;
}

std::optional<TDecodeStart> FindDecodeStart(const TCutMp3ThreadInfo& info,
                                            const std::function<bool()>& stopped) {
  if (info.StartMs - PreRollMs <= 0) return std::nullopt;
  TFileReader song;
  if (song.Open(NativePath(info.SourceFile).toStdString()) != 0) return std::nullopt;
  return FindDecodeStart(song, info.StartMs - PreRollMs, info.StartMs + info.DurationMs, stopped);
}

QStringList ConverterArguments(const TCutMp3ThreadInfo& info,
                               const std::optional<TLoudnessMeasure>& measure,
                               const std::optional<TDecodeStart>& from) {
  QString loudnorm;
  if (const std::optional<double> target = info.Options.LoudnessLufs) {
    // One linear step keeps the sound as it is; where it would push the true
    // peak over -1 dBTP, loudnorm's own limiter has to do it dynamically.
    const double gain = measure ? *target - measure->IntegratedLufs : 0;
    if (measure && measure->TruePeakDb + gain <= -1)
      loudnorm = QStringLiteral("volume=%1dB").arg(gain, 0, 'f', 2);
    else
      loudnorm = LoudnormTarget(*target);
  }
  // Never ask (a question nobody sees would hang the job), never read our
  // stdin, and print errors only, so stderr's last message is the reason.
  QStringList args{"-loglevel", "error", "-progress", "pipe:2"};
  args << InputArguments(info, from) << "-af"
       << Filters(info, from, loudnorm)
       // The song's tags would tell a phone the song's length (TLEN) and
       // encoder, not the ringtone's.
       << "-map_metadata"
       << "-1";
  // Android's ringtone player repeats an Ogg file that says it loops.
  if (info.Options.Loop && info.Kind == TRingtoneKind::Ogg)
    args << "-metadata"
         << "ANDROID_LOOP=true";
  return args << EncoderArguments(info, !loudnorm.isEmpty());
}

QStringList LoudnessMeasureArguments(const TCutMp3ThreadInfo& info,
                                     const std::optional<TDecodeStart>& from) {
  QStringList args{"-loglevel", "info"};
  args << InputArguments(info, from) << "-af"
       << Filters(info, from, QStringLiteral("ebur128=peak=true")) << "-f"
       << "null"
       << "-";
  return args;
}

std::optional<TLoudnessMeasure> ParseLoudnessMeasure(const QByteArray& stderrText) {
  // ebur128's summary: "I:  -27.7 LUFS" and, under "True peak:", "Peak:  -1.2 dBFS".
  const qsizetype summary = stderrText.lastIndexOf("Summary:");
  if (summary < 0) return std::nullopt;
  const QByteArray text = stderrText.mid(summary);
  auto value = [&](const char* key) -> std::optional<double> {
    const qsizetype at = text.indexOf(key);
    if (at < 0) return std::nullopt;
    bool ok = false;
    const double number = text.mid(at + qstrlen(key)).trimmed().split(' ').value(0).toDouble(&ok);
    // "-inf" (or "-70.0" below the gate) for silence: nothing to normalise.
    if (!ok || !std::isfinite(number) || number <= -70) return std::nullopt;
    return number;
  };
  const std::optional<double> integrated = value("I:"), peak = value("Peak:");
  if (!integrated || !peak) return std::nullopt;
  return TLoudnessMeasure{*integrated, *peak};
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
