// Runs one conversion job to its end in a test, turning the event loop
// meanwhile as the window's would.
#pragma once

#include <QTest>
#include <functional>
#include <optional>

#include "workThread.h"

// onStatus sees each status text. A job still running after timeoutMs is
// stopped and answers a failure that says so.
inline TConversionResult RunJobToEnd(const TCutMp3ThreadInfo& info, const QString& workFolder,
                                     const QString& converter,
                                     const std::function<void(const QString&)>& onStatus = {},
                                     int timeoutMs = 120000) {
  TCutMp3Thread job(info, workFolder, converter);
  std::optional<TConversionResult> result;
  QObject::connect(&job, &TCutMp3Thread::StatusChanged, [&](const QString& status) {
    if (onStatus) onStatus(status);
  });
  QObject::connect(&job, &TCutMp3Thread::Finished,
                   [&](const TConversionResult& finished) { result = finished; });
  job.start();
  if (!QTest::qWaitFor([&] { return result.has_value(); }, timeoutMs)) {
    result.emplace();
    result->TargetFile = info.TargetFile;
    result->FailureReason = QStringLiteral("still running after %1 ms").arg(timeoutMs);
  }
  return *result;
}
