#include "workThread.h"

#include <QDir>
#include <QFileInfo>

#include "AmrNbEncoder.h"
#include "ConverterDeploy.h"
#include "RingtoneFormat.h"
#include "TempTarget.h"

const QString TCutMp3Thread::ConvertingText = QStringLiteral("Converting Mp3 Ringtone ... ");
const QString TCutMp3Thread::CompletedText = QStringLiteral("Completed.");
const QString TCutMp3Thread::FailedText = QStringLiteral("Conversion failed.");

QString TCutMp3Thread::GeneratingText(const QString& target) {
  return QStringLiteral("Generating %1 ...").arg(target);
}

TCutMp3Thread::TCutMp3Thread(const TCutMp3ThreadInfo& info, const QString& workFolder,
                             const QString& converter, QObject* parent)
    : QThread(parent), JobInfo(info), workFolder_(workFolder), converter_(converter) {
  qRegisterMetaType<TConversionResult>();
}

TCutMp3Thread::~TCutMp3Thread() {
  Stop();
  wait();
}

void TCutMp3Thread::Stop() {
  stopped_ = true;
  process_.Stop();
}

void TCutMp3Thread::UpdateStatus(const QString& text) {
  if (!stopped_) emit StatusChanged(text);
}

void TCutMp3Thread::run() {
  UpdateStatus(ConvertingText);
  UpdateStatus(GeneratingText(JobInfo.TargetFile));
  const std::optional<QString> failure = Convert();
  if (stopped_) return;
  UpdateStatus(failure ? FailedText : CompletedText);
  emit Finished({!failure, JobInfo.TargetFile, failure.value_or(QString())});
}

std::optional<QString> TCutMp3Thread::Convert() {
  // Asked again here: the folder may have changed hands since the save began.
  if (std::optional<QString> unsafe = CheckConverter(workFolder_, converter_)) return unsafe;

  TTempTarget temp(JobInfo.TargetFile, workFolder_);
  if (!temp.Create()) return temp.ErrorString();
  auto toFile = [&temp](std::span<const char> bytes) { return temp.Write(bytes); };
  TAmrNbEncoder amr(toFile);
  if (JobInfo.Kind == TRingtoneKind::Amr && !amr.Start())
    return amr.EncoderFailed() ? QStringLiteral("无法启动 AMR-NB 编码器。") : temp.ErrorString();

  // ffmpeg exits 0 also when nothing was left to encode (a start past the
  // end of the song); its progress report tells how much it wrote.
  long long outTimeUs = 0;
  lastErrorLine_.clear();
  const int rc = process_.RunAndWait(
      QDir(workFolder_).filePath(QStringLiteral("av")), ConverterArguments(JobInfo), workFolder_,
      [&](std::span<const char> bytes) {
        return JobInfo.Kind == TRingtoneKind::Amr ? amr.Write(bytes) : toFile(bytes);
      },
      [&](QByteArrayView line) {
        if (const std::optional<long long> us = ProgressOutTimeUs(line))
          outTimeUs = std::max(outTimeUs, *us);
        else if (!IsProgressLine(line))
          lastErrorLine_ = QString::fromLocal8Bit(line.first(std::min<qsizetype>(line.size(), 400)));
      });
  if (stopped_) return QStringLiteral("已停止。");
  if (process_.OutputRefused())
    return amr.EncoderFailed() ? QStringLiteral("AMR-NB 编码器在第 %1 帧出错。").arg(amr.Frames())
                               : temp.ErrorString();
  if (std::optional<QString> failure = ConverterFailure(rc)) return failure;
  if (JobInfo.Kind == TRingtoneKind::Amr && !amr.Finish())
    return amr.EncoderFailed() ? QStringLiteral("AMR-NB 编码器出错。") : temp.ErrorString();
  const bool noAudio = JobInfo.Kind == TRingtoneKind::Amr ? amr.Frames() == 0 : outTimeUs <= 0;
  if (noAudio)
    return QStringLiteral("所选片段中没有音频（从 %1 起，长 %2）：%3")
        .arg(ConverterTimeText(JobInfo.StartSecond), ConverterTimeText(JobInfo.DurationSeconds),
             JobInfo.SourceFile);
  if (!temp.Commit()) return temp.ErrorString();
  return std::nullopt;
}

std::optional<QString> TCutMp3Thread::ConverterFailure(int exitCode) const {
  if (exitCode == 0) return std::nullopt;
  const QString program = QDir(workFolder_).filePath(QStringLiteral("av"));
  if (exitCode == -1) {
    if (process_.ProgramMissing())
      return QStringLiteral("找不到转换程序 %1（是否已安装 ffmpeg？）").arg(program);
    return QStringLiteral("无法启动转换程序 %1：%2").arg(program, process_.StartError());
  }
  if (!lastErrorLine_.isEmpty()) return QStringLiteral("转换失败：%1").arg(lastErrorLine_);
  if (exitCode > 128) return QStringLiteral("转换程序被信号 %1 终止。").arg(exitCode - 128);
  return QStringLiteral("转换程序以退出码 %1 结束。").arg(exitCode);
}
