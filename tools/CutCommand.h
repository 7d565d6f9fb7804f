// chimora-cut's command line: what to cut, from which songs, into what.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "CutMp3ThreadInfo.h"
#include "RingtoneFormats.h"

struct TCutCommand {
  QStringList Songs;
  long long StartMs = 0;
  std::optional<long long> EndMs;  // one of these two is set
  std::optional<long long> LengthMs;
  QString Output;  // -o: one song's target
  QString Folder;  // -d: one target per song, named after it
  // --hook: the song's chorus candidate of rank Rank (1 the best) instead of
  // --start and --end; LengthMs, when set, its length (20..40 s).
  bool Hook = false;
  int Rank = 1;
  // --snap: the start and end on the nearest downbeats of the analysis.
  bool Snap = false;
  // --loop: whole bars (with --snap or --hook from a downbeat) and
  // Options.Loop; without --hook the length the nearest whole bars.
  bool Loop = false;
  int Jobs = 0;  // -j: songs at once; 0: the number of cores
  // --format, for -d: an extension of RingtoneFormats(), lower case.
  QString Format = FormatOf(TRingtoneKind::Mp3).Extension;
  TRingtoneOptions Options;
  bool Force = false;
  bool Help = false;

  // The target for song: -o as given, or the song's name with the format's
  // extension in the folder.
  QString TargetFor(const QString& song) const;
  // The targets of all the songs, in order: TargetFor, except that a name an
  // earlier song of this batch was given gets " (2)", " (3)"... before its
  // extension, so that no ringtone of the batch replaces another.
  QStringList Targets() const;
  // --hook's length in seconds.
  double HookLengthS() const;
  // Whether the song's analysis is needed before its cut.
  bool NeedsAnalysis() const { return Hook || Snap || Loop; }
};

// Seconds ("20", "12.5") or [h:]mm:ss with an optional fraction ("1:05",
// "0:00:20.250"), in milliseconds; nullopt when it is not a time
// (ParseClockText).
std::optional<long long> ParseTime(const QString& text);

// The arguments after the program's name; the command, or a one-line reason
// why they are not one.
std::variant<TCutCommand, QString> ParseCutCommand(const QStringList& arguments);

// The extensions of RingtoneFormats(), in order: "mp3, amr, m4r" then
// lastSeparator and "ogg".
QString RingtoneExtensionList(const QString& lastSeparator);

QString CutUsage();
