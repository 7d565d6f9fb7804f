#include "workThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <utility>

#include "AmrNbEncoder.h"
#include "ConverterDeploy.h"
#include "TempTarget.h"

namespace {

// One line of the converter's stderr, kept short enough for an error box.
QString MessageLine(QByteArrayView line) {
  return QString::fromLocal8Bit(line.first(std::min<qsizetype>(line.size(), 400)));
}

QString NoAudioText(const TCutMp3ThreadInfo& info) {
  return QCoreApplication::translate("Ringtone", "所选片段中没有音频（从 %1 起，长 %2）：%3")
      .arg(ConverterTimeText(info.StartMs), ConverterTimeText(info.DurationMs), info.SourceFile);
}

// Whether a line of the converter's stderr (errors only) says the ringtone
// was not written whole. ffmpeg exits 0 after some of these: "Error writing
// trailer of file:/dev/fd/3: No space left on device" leaves an MP4 without
// its index. A damaged stretch of the song, which the decoder skips ("Error
// while decoding stream"), still makes a ringtone.
bool IsOutputError(QByteArrayView line) {
  for (const char* system : {"No space left on device", "Disk quota exceeded", "File too large",
                             "Input/output error", "Read-only file system"})
    if (line.contains(system)) return true;
  return line.startsWith("Error ") && !line.startsWith("Error while decoding stream");
}

// A ringtone of less than a twentieth of a second shows as 0.0 s: nothing.
constexpr double ShortestSeconds = 0.05;

}  // namespace

const QString TCutMp3Thread::ConvertingText = QStringLiteral("Converting Mp3 Ringtone ... ");
const QString TCutMp3Thread::CompletedText = QStringLiteral("Completed.");
const QString TCutMp3Thread::FailedText = QStringLiteral("Conversion failed.");

QString TCutMp3Thread::GeneratingText(const QString& target) {
  return QStringLiteral("Generating %1 ...").arg(target);
}

QString TCutMp3Thread::ProgressText(const QString& target, int percent) {
  return QStringLiteral("%1 %2%").arg(GeneratingText(target)).arg(percent);
}

TCutMp3Thread::TCutMp3Thread(const TCutMp3ThreadInfo& info, const QString& workFolder,
                             const QString& converter, QObject* parent)
    : QObject(parent), JobInfo(info), workFolder_(workFolder), converter_(converter) {
  qRegisterMetaType<TConversionResult>();
  connect(
      this, &TCutMp3Thread::FrameWalkEnded, this,
      [this] {
        frameWalk_.join();  // it has nothing left to do
        if (!Stopped()) DecodeStartFound();
      },
      Qt::QueuedConnection);
}

// The frame walk asks Stopped() every few thousand frames; the converter is
// killed and reaped, then the temporary file discarded.
TCutMp3Thread::~TCutMp3Thread() {
  Stop();
  if (frameWalk_.joinable()) frameWalk_.join();
}

void TCutMp3Thread::start() {
  if (std::exchange(started_, true)) return;
  QMetaObject::invokeMethod(this, &TCutMp3Thread::run, Qt::QueuedConnection);
}

void TCutMp3Thread::Stop() {
  stopped_ = true;
  process_.Stop();
}

void TCutMp3Thread::UpdateStatus(const QString& text) {
  if (!Stopped()) emit StatusChanged(text);
}

QString TCutMp3Thread::Converter() const {
  return QDir(workFolder_).filePath(QStringLiteral("av"));
}

void TCutMp3Thread::run() {
  progressClock_.start();
  UpdateStatus(ConvertingTextFor(JobInfo.Kind));
  UpdateStatus(GeneratingText(JobInfo.TargetFile));
  if (Stopped()) return;
  // Asked again here: the folder may have changed hands since the save began.
  if (std::optional<QString> unsafe = CheckConverter(workFolder_, converter_)) return End(unsafe);
  // A late start in an MP3 of hours is found by walking its frames.
  frameWalk_ = std::thread([this] {
    from_ = FindDecodeStart(JobInfo, [this] { return Stopped(); });
    emit FrameWalkEnded(QPrivateSignal());
  });
}

void TCutMp3Thread::End(const std::optional<QString>& failure) {
  if (std::exchange(ended_, true)) return;
  encoder_.reset();
  temp_.reset();  // discarded unless it became the target
  const TConversionResult result{!failure, JobInfo.TargetFile, failure.value_or(QString()),
                                 difference_, failure && targetExists_};
  // From the event loop: whoever hears Finished may delete the job at once.
  QMetaObject::invokeMethod(
      this,
      [this, result] {
        UpdateStatus(result.Succeeded ? CompletedText : FailedText);
        if (!Stopped()) emit Finished(result);
      },
      Qt::QueuedConnection);
}

void TCutMp3Thread::ReportProgress(long long outTimeUs) {
  const int percent =
      int(std::clamp(outTimeUs / 10 / std::max(1LL, JobInfo.DurationMs), 0LL, 100LL));
  if (percent <= lastPercent_ || progressClock_.elapsed() - lastProgressMs_ < ProgressIntervalMs)
    return;
  lastPercent_ = percent;
  lastProgressMs_ = progressClock_.elapsed();
  UpdateStatus(ProgressText(JobInfo.TargetFile, percent));
}

void TCutMp3Thread::DecodeStartFound() {
  if (!JobInfo.Options.LoudnessLufs) return Encode();
  process_.Start(
      Converter(), LoudnessMeasureArguments(JobInfo, from_), workFolder_,
      [this](int exitCode) { Measured(exitCode); }, {},
      [this](QByteArrayView line) {
        if (loudnessLog_.size() < (1 << 20)) loudnessLog_.append(line.toByteArray()).append('\n');
        if (!IsProgressLine(line) && !line.startsWith("[Parsed_ebur128") && !line.startsWith(" "))
          lastErrorLine_ = MessageLine(line);
      });
}

void TCutMp3Thread::Measured(int exitCode) {
  if (exitCode != 0) return End(ConverterFailure(exitCode));
  // Silence has no loudness to bring to the target; it is left as it is.
  measure_ = ParseLoudnessMeasure(loudnessLog_);
  Encode();
}

void TCutMp3Thread::Encode() {
  temp_ = std::make_unique<TTempTarget>(JobInfo.TargetFile, JobInfo.Replace);
  if (!temp_->Create()) return End(temp_->ErrorString());
  if (JobInfo.Kind == TRingtoneKind::Amr) {
    encoder_ = std::make_unique<TAmrNbEncoder>(
        [temp = temp_.get()](std::span<const char> bytes) { return temp->Write(bytes); });
    if (!encoder_->Start())
      return End(encoder_->EncoderFailed()
                     ? QCoreApplication::translate("Ringtone", "无法启动 AMR-NB 编码器。")
                     : temp_->ErrorString());
  }

  // ffmpeg exits 0 also when nothing was left to encode (a start past the
  // end of the song); its progress report tells how much it wrote.
  outTimeUs_ = 0;
  lastErrorLine_.clear();
  outputError_.clear();
  process_.Start(
      Converter(), ConverterArguments(JobInfo, measure_, from_), workFolder_,
      [this](int exitCode) { Encoded(exitCode); },
      [this](std::span<const char> bytes) {
        return encoder_ ? encoder_->Write(bytes) : temp_->Write(bytes);
      },
      [this](QByteArrayView line) {
        if (const std::optional<long long> us = ProgressOutTimeUs(line)) {
          outTimeUs_ = std::max(outTimeUs_, *us);
          ReportProgress(outTimeUs_);
        } else if (!IsProgressLine(line)) {
          lastErrorLine_ = MessageLine(line);
          if (outputError_.isEmpty() && IsOutputError(line)) outputError_ = lastErrorLine_;
        }
      },
      ConverterOutputOf(JobInfo) == TConverterOutput::Descriptor3 ? temp_->Descriptor() : -1);
}

void TCutMp3Thread::Encoded(int exitCode) {
  if (process_.OutputRefused())
    return End(encoder_ && encoder_->EncoderFailed()
                   ? QCoreApplication::translate("Ringtone", "AMR-NB 编码器在第 %1 帧出错。")
                         .arg(encoder_->Frames())
                   : temp_->ErrorString());
  if (std::optional<QString> failure = ConverterFailure(exitCode)) return End(failure);
  if (!outputError_.isEmpty())
    return End(QCoreApplication::translate("Ringtone", "转换失败：%1").arg(outputError_));
  if (encoder_ && !encoder_->Finish())
    return End(encoder_->EncoderFailed()
                   ? QCoreApplication::translate("Ringtone", "AMR-NB 编码器出错。")
                   : temp_->ErrorString());
  if ((encoder_ ? encoder_->Frames() == 0 : outTimeUs_ <= 0) || temp_->Size() == 0)
    return End(NoAudioText(JobInfo));
  ReadBack();
}

void TCutMp3Thread::ReadBack() {
  QString ffprobe = QFileInfo(converter_).dir().filePath(QStringLiteral("ffprobe"));
  if (!QFileInfo(ffprobe).isExecutable())
    ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
  if (ffprobe.isEmpty()) return Commit();
  ProbeOpenFile(process_, ffprobe, temp_->Descriptor(),
                [this, ffprobe](std::optional<TProbedAudio> got) { ReadBackGot(got, ffprobe); });
}

void TCutMp3Thread::ReadBackGot(std::optional<TProbedAudio> got, const QString& ffprobe) {
  if (!got)
    return End(
        QCoreApplication::translate("Ringtone", "写出的铃声无法读回（可能已损坏），%1 保持原样。")
            .arg(JobInfo.TargetFile));
  // ffprobe guesses an AMR file's length from a nominal bit rate; the frames
  // the job wrote are 20 ms each.
  if (encoder_) got->DurationSeconds = double(encoder_->Frames()) * 0.020;
  if (got->DurationSeconds >= 0 && got->DurationSeconds < ShortestSeconds)
    return End(NoAudioText(JobInfo));
  ProbeAudio(process_, ffprobe, JobInfo.SourceFile,
             [this, written = *got](std::optional<TProbedAudio> source) {
               std::optional<double> sourceSeconds;
               if (source && source->DurationSeconds >= 0) sourceSeconds = source->DurationSeconds;
               difference_ = DescribeDifference(JobInfo, written, sourceSeconds);
               Commit();
             });
}

void TCutMp3Thread::Commit() {
  if (!temp_->Commit()) {
    targetExists_ = temp_->TargetExists();
    return End(temp_->ErrorString());
  }
  End(std::nullopt);
}

std::optional<QString> TCutMp3Thread::ConverterFailure(int exitCode) const {
  if (exitCode == 0) return std::nullopt;
  const QString program = Converter();
  if (exitCode == -1) {
    if (process_.ProgramMissing())
      return QCoreApplication::translate("Ringtone", "找不到转换程序 %1（是否已安装 ffmpeg？）")
          .arg(program);
    return QCoreApplication::translate("Ringtone", "无法启动转换程序 %1：%2")
        .arg(program, process_.StartError());
  }
  // Its last line ("Error while processing the decoded data") would not say why.
  if (process_.OutOfMemory())
    return QCoreApplication::translate("Ringtone",
                                       "转换程序用尽了 %1 MiB 的内存上限，已停止：这个文件的"
                                       "头部信息可能有误。")
        .arg(TConverterProcess::ChildAddressSpace() >> 20);
  if (!lastErrorLine_.isEmpty())
    return QCoreApplication::translate("Ringtone", "转换失败：%1").arg(lastErrorLine_);
  if (exitCode > 128)
    return QCoreApplication::translate("Ringtone", "转换程序被信号 %1 终止。").arg(exitCode - 128);
  return QCoreApplication::translate("Ringtone", "转换程序以退出码 %1 结束。").arg(exitCode);
}
