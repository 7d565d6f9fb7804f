// The conversion job: cuts the selected stretch out of the song and encodes
// it as an MP3 or AMR ringtone on a thread of its own, with the converter
// "av" in the work folder as a separate process. It reports through signals
// with copied values and knows nothing of windows or dialogs.
#pragma once

#include <QMetaType>
#include <QString>
#include <QThread>
#include <atomic>
#include <optional>

#include "ConverterProcess.h"
#include "CutMp3ThreadInfo.h"

struct TConversionResult {
  bool Succeeded = false;
  QString TargetFile;
  QString FailureReason;  // one line, in Chinese, when it failed
};
Q_DECLARE_METATYPE(TConversionResult)

class TCutMp3Thread final : public QThread {
  Q_OBJECT
 public:
  // Copies info. workFolder holds the "av" link to converter (CheckConverter
  // is asked again right before it runs). Call start() to begin.
  TCutMp3Thread(const TCutMp3ThreadInfo& info, const QString& workFolder, const QString& converter,
                QObject* parent = nullptr);
  // Stops the converter and waits for the thread: an interrupted conversion
  // leaves the target as it was and no temporary file.
  ~TCutMp3Thread() override;

  // Any thread: the converter is killed, and neither a status nor Finished
  // is reported any more.
  void Stop();

  // Status texts, in the order they appear.
  static const QString ConvertingText;                   // "Converting Mp3 Ringtone ... "
  static QString GeneratingText(const QString& target);  // "Generating <target> ..."
  static const QString CompletedText;                    // "Completed."
  static const QString FailedText;                       // "Conversion failed."

 signals:
  void StatusChanged(const QString& text);
  // The last report: CompletedText or FailedText has been reported before it.
  void Finished(const TConversionResult& result);

 protected:
  void run() override;  // Execute

 private:
  void UpdateStatus(const QString& text);
  // nullopt on success, else the reason in one line for the error box.
  std::optional<QString> Convert();
  std::optional<QString> ConverterFailure(int exitCode) const;

  const TCutMp3ThreadInfo JobInfo;
  const QString workFolder_;
  const QString converter_;
  TConverterProcess process_;
  QString lastErrorLine_;
  std::atomic<bool> stopped_{false};
};
