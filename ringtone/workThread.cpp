#include "workThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>

#include "AmrNbEncoder.h"
#include "ConverterDeploy.h"
#include "ReadBack.h"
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

// The thread apart from the job, so that what Qt does with it after the body
// has returned never touches the job.
class TJobThread final : public QThread {
public:
  explicit TJobThread(std::function<void()> body) : body_(std::move(body)) {}

private:
  void run() override { body_(); }
  std::function<void()> body_;
};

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
}

TCutMp3Thread::~TCutMp3Thread() {
  Stop();
  if (!thread_) return;
  thread_->wait();
  process_.TakeOver();
}

void TCutMp3Thread::start() {
  if (thread_) return;
  thread_ = std::make_unique<TJobThread>([this] {
    run();
    process_.HandOver();
  });
  thread_->start();
}

void TCutMp3Thread::Stop() {
  stopped_ = true;
  process_.Stop();
}

void TCutMp3Thread::UpdateStatus(const QString& text) {
  if (!stopped_) emit StatusChanged(text);
}

void TCutMp3Thread::run() {
  progressClock_.start();
  UpdateStatus(ConvertingTextFor(JobInfo.Kind));
  UpdateStatus(GeneratingText(JobInfo.TargetFile));
  const std::optional<QString> failure = Convert();
  if (!stopped_) {
    UpdateStatus(failure ? FailedText : CompletedText);
    emit Finished({!failure, JobInfo.TargetFile, failure.value_or(QString()), difference_,
                   failure && targetExists_});
  }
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

std::optional<QString> TCutMp3Thread::MeasureLoudness(const std::optional<TDecodeStart>& from,
                                                      std::optional<TLoudnessMeasure>& measure) {
  QByteArray log;
  const int rc = process_.RunAndWait(
      QDir(workFolder_).filePath(QStringLiteral("av")), LoudnessMeasureArguments(JobInfo, from),
      workFolder_, {}, [&](QByteArrayView line) {
        if (log.size() < (1 << 20)) log.append(line.toByteArray()).append('\n');
        if (!IsProgressLine(line) && !line.startsWith("[Parsed_ebur128") && !line.startsWith(" "))
          lastErrorLine_ = MessageLine(line);
      });
  if (rc != 0) return ConverterFailure(rc);
  // Silence has no loudness to bring to the target; it is left as it is.
  measure = ParseLoudnessMeasure(log);
  return std::nullopt;
}

std::optional<QString> TCutMp3Thread::Convert() {
  // Asked again here: the folder may have changed hands since the save began.
  if (std::optional<QString> unsafe = CheckConverter(workFolder_, converter_)) return unsafe;

  const std::optional<TDecodeStart> from =
      FindDecodeStart(JobInfo, [this] { return stopped_.load(); });
  std::optional<TLoudnessMeasure> measure;
  if (JobInfo.Options.LoudnessLufs)
    if (std::optional<QString> failure = MeasureLoudness(from, measure)) return failure;

  TTempTarget temp(JobInfo.TargetFile, JobInfo.Replace);
  if (!temp.Create()) return temp.ErrorString();
  auto toFile = [&temp](std::span<const char> bytes) { return temp.Write(bytes); };
  const bool amr = JobInfo.Kind == TRingtoneKind::Amr;
  TAmrNbEncoder encoder(toFile);
  if (amr && !encoder.Start())
    return encoder.EncoderFailed()
               ? QCoreApplication::translate("Ringtone", "无法启动 AMR-NB 编码器。")
               : temp.ErrorString();

  // ffmpeg exits 0 also when nothing was left to encode (a start past the
  // end of the song); its progress report tells how much it wrote.
  long long outTimeUs = 0;
  lastErrorLine_.clear();
  outputError_.clear();
  const int rc = process_.RunAndWait(
      QDir(workFolder_).filePath(QStringLiteral("av")), ConverterArguments(JobInfo, measure, from),
      workFolder_,
      [&](std::span<const char> bytes) { return amr ? encoder.Write(bytes) : toFile(bytes); },
      [&](QByteArrayView line) {
        if (const std::optional<long long> us = ProgressOutTimeUs(line)) {
          outTimeUs = std::max(outTimeUs, *us);
          ReportProgress(outTimeUs);
        } else if (!IsProgressLine(line)) {
          lastErrorLine_ = MessageLine(line);
          if (outputError_.isEmpty() && IsOutputError(line)) outputError_ = lastErrorLine_;
        }
      },
      JobInfo.Kind == TRingtoneKind::M4r ? temp.Descriptor() : -1);
  if (stopped_) return QCoreApplication::translate("Ringtone", "已停止。");
  if (process_.OutputRefused())
    return encoder.EncoderFailed()
               ? QCoreApplication::translate("Ringtone", "AMR-NB 编码器在第 %1 帧出错。")
                     .arg(encoder.Frames())
               : temp.ErrorString();
  if (std::optional<QString> failure = ConverterFailure(rc)) return failure;
  if (!outputError_.isEmpty())
    return QCoreApplication::translate("Ringtone", "转换失败：%1").arg(outputError_);
  if (amr && !encoder.Finish())
    return encoder.EncoderFailed() ? QCoreApplication::translate("Ringtone", "AMR-NB 编码器出错。")
                                   : temp.ErrorString();
  if ((amr ? encoder.Frames() == 0 : outTimeUs <= 0) || temp.Size() == 0)
    return NoAudioText(JobInfo);
  // Before the file takes the target's name: one that cannot be read back
  // must not take the old ringtone's place.
  if (std::optional<QString> failure = ReadBack(temp.Descriptor(), amr ? encoder.Frames() : -1))
    return failure;
  if (stopped_) return QCoreApplication::translate("Ringtone", "已停止。");
  if (!temp.Commit()) {
    targetExists_ = temp.TargetExists();
    return temp.ErrorString();
  }
  return std::nullopt;
}

std::optional<QString> TCutMp3Thread::ReadBack(int fd, long long amrFrames) {
  QString ffprobe = QFileInfo(converter_).dir().filePath(QStringLiteral("ffprobe"));
  if (!QFileInfo(ffprobe).isExecutable())
    ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
  if (ffprobe.isEmpty()) return std::nullopt;
  std::optional<TProbedAudio> got = ProbeOpenFile(ffprobe, fd);
  if (!got)
    return QCoreApplication::translate("Ringtone",
                                       "写出的铃声无法读回（可能已损坏），%1 保持原样。")
        .arg(JobInfo.TargetFile);
  // ffprobe guesses an AMR file's length from a nominal bit rate; the frames
  // the job wrote are 20 ms each.
  if (amrFrames >= 0) got->DurationSeconds = double(amrFrames) * 0.020;
  if (got->DurationSeconds >= 0 && got->DurationSeconds < ShortestSeconds)
    return NoAudioText(JobInfo);
  std::optional<double> sourceSeconds;
  if (std::optional<TProbedAudio> source = ProbeAudio(ffprobe, JobInfo.SourceFile);
      source && source->DurationSeconds >= 0)
    sourceSeconds = source->DurationSeconds;
  difference_ = DescribeDifference(JobInfo, *got, sourceSeconds);
  return std::nullopt;
}

std::optional<QString> TCutMp3Thread::ConverterFailure(int exitCode) const {
  if (exitCode == 0) return std::nullopt;
  const QString program = QDir(workFolder_).filePath(QStringLiteral("av"));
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

TConversionResult RunConversionJob(const TCutMp3ThreadInfo& info, const QString& workFolder,
                                   const QString& converter,
                                   const std::function<void(const QString&)>& onStatus) {
  TCutMp3Thread job(info, workFolder, converter);
  TConversionResult result;
  QEventLoop loop;
  QObject::connect(&job, &TCutMp3Thread::StatusChanged, &loop, [&](const QString& status) {
    if (onStatus) onStatus(status);
  });
  QObject::connect(&job, &TCutMp3Thread::Finished, &loop, [&](const TConversionResult& r) {
    result = r;
    loop.quit();
  });
  job.start();
  loop.exec();
  return result;
}
