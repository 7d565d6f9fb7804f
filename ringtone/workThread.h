// The conversion job: cuts the selected stretch out of the song and encodes
// it as a ringtone, with the converter "av" in the work folder as a separate
// process. It lives on the thread that made it and never blocks it: the
// converter reports through QProcess's signals, the frame walk to a late
// start runs on a thread of its own that reports its end by a signal. It
// reports through signals with copied values and knows nothing of windows
// or dialogs.
#pragma once

#include <QElapsedTimer>
#include <QMetaType>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "ConverterProcess.h"
#include "CutMp3ThreadInfo.h"
#include "ReadBack.h"
#include "RingtoneFormat.h"
#include "RingtoneFormats.h"

class TAmrNbEncoder;
class TTempTarget;

struct TConversionResult {
  bool Succeeded = false;
  QString TargetFile;
  QString FailureReason;  // one line, in Chinese, when it failed
  // One line, in Chinese, when what was written differs from what was asked
  // (read back from the file): e.g. shorter, because the selection ran past
  // the end of the song.
  QString Difference;
  // It failed because the target exists and the request did not replace it.
  bool TargetExists = false;
};
Q_DECLARE_METATYPE(TConversionResult)

class TCutMp3Thread final : public QObject {
  Q_OBJECT
public:
  // Copies info. workFolder holds the "av" link to converter (CheckConverter
  // is asked again right before it runs). The result is read back with the
  // ffprobe beside converter. Call start() to begin.
  TCutMp3Thread(const TCutMp3ThreadInfo& info, const QString& workFolder, const QString& converter,
                QObject* parent = nullptr);
  // Stops the job: an interrupted conversion leaves the target as it was and
  // no temporary file.
  ~TCutMp3Thread() override;

  // Begins the conversion from the event loop; once. Every report comes
  // from the event loop, none from within start().
  void start();

  // The converter is killed, and neither a status nor Finished is reported
  // any more.
  void Stop();

  // Status texts, in the order they appear.
  // "Converting Mp3 Ringtone ... ", "Converting iPhone Ringtone ... ": the format's own.
  static QString ConvertingTextFor(TRingtoneKind kind) { return FormatOf(kind).ConvertingText; }
  static const QString ConvertingText;                   // ConvertingTextFor(TRingtoneKind::Mp3)
  static QString GeneratingText(const QString& target);  // "Generating <target> ..."
  // "Generating <target> ... 45%", at most four times a second.
  static QString ProgressText(const QString& target, int percent);
  static constexpr long long ProgressIntervalMs = 250;
  static const QString CompletedText;  // "Completed."
  static const QString FailedText;     // "Conversion failed."

signals:
  void StatusChanged(const QString& text);
  // The last report: CompletedText or FailedText has been reported before it.
  void Finished(const TConversionResult& result);
  // From the frame walk's thread, as its last act.
  void FrameWalkEnded(QPrivateSignal);

private:
  void run();  // Execute
  void UpdateStatus(const QString& text);
  bool Stopped() const { return stopped_; }
  // The steps, each started by the end of the one before.
  void DecodeStartFound();
  void Measured(int exitCode);
  void Encode();
  void Encoded(int exitCode);
  // Reads the written file back before it takes the target's name: one that
  // cannot be read back must not take the old ringtone's place.
  void ReadBack();
  void ReadBackGot(std::optional<TProbedAudio> got, const QString& ffprobe);
  void Commit();
  // The last step: the temporary file is gone or has become the target.
  void End(const std::optional<QString>& failure);
  std::optional<QString> ConverterFailure(int exitCode) const;
  void ReportProgress(long long outTimeUs);
  QString Converter() const;

  const TCutMp3ThreadInfo JobInfo;
  const QString workFolder_;
  const QString converter_;
  std::atomic<bool> stopped_{false};  // asked by the frame walk too
  bool started_ = false;
  bool ended_ = false;
  // Joined when it has said it ended, or by the destructor.
  std::thread frameWalk_;
  std::optional<TDecodeStart> from_;  // the walk's answer, read after the join
  std::optional<TLoudnessMeasure> measure_;
  QByteArray loudnessLog_;
  std::unique_ptr<TTempTarget> temp_;
  std::unique_ptr<TAmrNbEncoder> encoder_;  // writes into temp_
  // Declared after temp_: a child writing into it is killed first.
  TConverterProcess process_;
  long long outTimeUs_ = 0;
  QString lastErrorLine_;
  QString outputError_;  // the first message saying the output was not written whole
  bool targetExists_ = false;
  QString difference_;
  QElapsedTimer progressClock_;
  long long lastProgressMs_ = -ProgressIntervalMs;
  int lastPercent_ = 0;  // 0 % is never shown
};
