// The conversion request: what the save request hands to the job, checked
// once by PrepareCutInfo before anything runs.
#pragma once

#include <QString>

enum class TRingtoneKind { Mp3, Amr };

struct TCutMp3ThreadInfo {
  QString SourceFile;  // absolute path of the song to cut
  QString TargetFile;  // absolute path of the ringtone to write
  TRingtoneKind Kind = TRingtoneKind::Mp3;
  int StartSecond = 0;      // never negative
  int DurationSeconds = 0;  // at least one
};

// "%.2d:%.2d:%.2d" of whole seconds, as the converter takes its times.
QString ConverterTimeText(int seconds);
