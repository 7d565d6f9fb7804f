// The conversion job: cuts the selected stretch out of the song and encodes
// it as an MP3 or AMR ringtone on a thread of its own, with the converter
// "av" in the work folder as a separate process. It reports through signals
// with copied values and knows nothing of windows or dialogs.
#pragma once

#include <QElapsedTimer>
#include <QMetaType>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "ConverterProcess.h"
#include "CutMp3ThreadInfo.h"
#include "RingtoneFormat.h"
#include "RingtoneFormats.h"

class TJobThread;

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
  // Stops the converter and waits for the thread: an interrupted conversion
  // leaves the target as it was and no temporary file.
  ~TCutMp3Thread() override;

  // Begins the conversion on a thread of its own; once.
  void start();

  // Any thread: the converter is killed, and neither a status nor Finished
  // is reported any more.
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

private:
  void run();  // Execute
  void UpdateStatus(const QString& text);
  // nullopt on success, else the reason in one line for the error box.
  std::optional<QString> Convert();
  std::optional<QString> ConverterFailure(int exitCode) const;
  // nullopt and measure filled, or the failure.
  std::optional<QString> MeasureLoudness(const std::optional<TDecodeStart>& from,
                                         std::optional<TLoudnessMeasure>& measure);
  void ReportProgress(long long outTimeUs);
  // Reads the file open at fd back before it takes the target's name:
  // nullopt and difference_ filled, or why it is no ringtone.
  std::optional<QString> ReadBack(int fd, long long amrFrames);

  const TCutMp3ThreadInfo JobInfo;
  const QString workFolder_;
  const QString converter_;
  TConverterProcess process_;
  QString lastErrorLine_;
  QString outputError_;  // the first message saying the output was not written whole
  bool targetExists_ = false;
  QString difference_;
  QElapsedTimer progressClock_;
  long long lastProgressMs_ = -ProgressIntervalMs;
  int lastPercent_ = 0;  // 0 % is never shown
  std::atomic<bool> stopped_{false};
  std::unique_ptr<TJobThread> thread_;
};

// Runs one job to its end without a window, turning a local event loop
// meanwhile (for command-line tools); onStatus sees each status text.
TConversionResult RunConversionJob(const TCutMp3ThreadInfo& info, const QString& workFolder,
                                   const QString& converter,
                                   const std::function<void(const QString&)>& onStatus = {});
