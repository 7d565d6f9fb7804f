/*
 * Turns the ringtone cutter's command-line arguments into a TCutCommand, and builds the usage text
 * and each song's target path. ParseCutCommand reads the arguments once, setting fields and
 * rejecting bad values as they appear. It then checks how the options combine and returns either
 * the command or an error message. Targets maps the songs, in order, to target paths and numbers
 * repeated names so that no two songs share one.
 */
#include "CutCommand.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "ClockText.h"
#include "SongHooks.h"

QString RingtoneExtensionList(const QString& lastSeparator) {
  QStringList extensions;
  for (const TRingtoneFormat& format : RingtoneFormats()) extensions << format.Extension;
  // Example: extensions a, b, c with " or " give "a, b or c"; a single extension is returned
  // alone.
  const QString last = extensions.takeLast();
  return extensions.isEmpty() ? last : extensions.join(QLatin1String(", ")) + lastSeparator + last;
}

// %1 is filled with the extensions joined by ", ", and %2 with the Format of a default-constructed
// command, so the help text shows the real default.
QString CutUsage() {
  return QStringLiteral(
             "usage: chimora-cut [options] SONG...\n"
             "  --start TIME      where the ringtone starts (default 0)\n"
             "  --end TIME        where it ends, or\n"
             "  --length TIME     how long it is\n"
             "  --hook            the song's chorus instead of --start and --end; with\n"
             "                    --length S its length, 20 to 40 seconds (default 30)\n"
             "  --rank N          with --hook: the candidate N, 1 (the best), 2 or 3\n"
             "  --snap            move the start and the end to the nearest downbeats\n"
             "  --loop            a ringtone the phone repeats without a click: its\n"
             "                    length whole bars from the start, its last 30 ms\n"
             "                    cross-faded into its opening (in place of --fade-in\n"
             "                    and --fade-out); an Ogg file says ANDROID_LOOP\n"
             "                    --snap and --loop use the song's beats (as --hook)\n"
             "  -o TARGET         the ringtone of one song; its extension (%1)\n"
             "                    chooses the format\n"
             "  -d FOLDER         a ringtone for each song, named after it, in FOLDER\n"
             "                    (another song of the same name gets \"NAME (2).EXT\")\n"
             "  --format EXT      the format for -d (default %2)\n"
             "  --fade-in S       fade in over the first S seconds\n"
             "  --fade-out S      fade out over the last S seconds\n"
             "  --loudness LUFS   bring it to this loudness (EBU R128), e.g. -14\n"
             "  --force           replace a target that exists\n"
             "  -j N              cut up to N songs at once (default: the number of cores)\n"
             "  --help            this text\n"
             "TIME is seconds (20, 12.5) or [h:]mm:ss with an optional fraction (1:05, "
             "0:00:20.250).\n"
             "Exit status: 0 all written, 1 some failed, 2 bad usage.\n")
      .arg(RingtoneExtensionList(QStringLiteral(", ")), TCutCommand().Format);
}

QString TCutCommand::TargetFor(const QString& song) const {
  if (!Output.isEmpty()) return Output;
  // completeBaseName drops only the last suffix: "My.Song.mp3" with Format "m4r" gives
  // "FOLDER/My.Song.m4r".
  return QDir(Folder).filePath(QFileInfo(song).completeBaseName() + '.' + Format);
}

// A given length in milliseconds becomes seconds, e.g. 25000 gives 25.0; otherwise the default
// hook length is used.
double TCutCommand::HookLengthS() const {
  return LengthMs ? double(*LengthMs) / 1000.0 : DefaultHookS;
}

QStringList TCutCommand::Targets() const {
  QStringList targets;
  for (const QString& song : Songs) {
    const QString target = TargetFor(song);
    QString name = target;
    // Strips ".EXT" so that a numbered name keeps its stem. With -o only one song is allowed, so
    // renaming happens only with -d.
    const QString stem = target.chopped(Format.size() + 1);
    // Counts up until the name is unused: a second "x.m4r" becomes "x (2).m4r" and a third becomes
    // "x (3).m4r".
    for (int n = 2; targets.contains(name); ++n)
      name = QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(Format);
    targets << name;
  }
  return targets;
}

// Returns milliseconds, as ParseCutCommand stores the result in its *Ms fields.
std::optional<long long> ParseTime(const QString& text) {
  return ParseClockText(text.toStdString());
}

static std::optional<double> ParseNumber(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  // Rejects text that does not parse and any non-finite value.
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::variant<TCutCommand, QString> ParseCutCommand(const QStringList& arguments) {
  TCutCommand command;
  bool optionsEnded = false, startGiven = false, rankGiven = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    // After "--", a lone "-" and every word not starting with '-' are all taken as songs.
    if (optionsEnded || !arg.startsWith('-') || arg == QLatin1String("-")) {
      command.Songs << arg;
      continue;
    }
    if (arg == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      command.Help = true;
      continue;
    }
    if (arg == QLatin1String("--force")) {
      command.Force = true;
      continue;
    }
    if (arg == QLatin1String("--hook")) {
      command.Hook = true;
      continue;
    }
    if (arg == QLatin1String("--snap")) {
      command.Snap = true;
      continue;
    }
    if (arg == QLatin1String("--loop")) {
      // Sets both the command's own Loop flag and Options.Loop.
      command.Loop = command.Options.Loop = true;
      continue;
    }
    static const QStringList withValue{"--start",    "--end",    "--length",  "-o",
                                       "-d",         "--format", "--fade-in", "--fade-out",
                                       "--loudness", "--rank",   "-j"};
    // Every flag without a value was handled above, so any other dash word not in this list is an
    // error.
    if (!withValue.contains(arg)) return QStringLiteral("unknown option %1").arg(arg);
    // The next argument is taken as the value even if it starts with '-': "--start -o" reads "-o"
    // as a time.
    if (i + 1 >= arguments.size()) return QStringLiteral("%1 needs a value").arg(arg);
    const QString value = arguments[++i];
    auto time = [&]() -> std::optional<long long> { return ParseTime(value); };
    if (arg == QLatin1String("--start") || arg == QLatin1String("--end") ||
        arg == QLatin1String("--length")) {
      const std::optional<long long> ms = time();
      if (!ms) return QStringLiteral("%1: not a time: %2").arg(arg, value);
      startGiven = startGiven || arg == QLatin1String("--start");
      if (arg == QLatin1String("--start")) command.StartMs = *ms;
      if (arg == QLatin1String("--end")) command.EndMs = *ms;
      if (arg == QLatin1String("--length")) command.LengthMs = *ms;
    } else if (arg == QLatin1String("-o")) {
      command.Output = value;
    } else if (arg == QLatin1String("-d")) {
      command.Folder = value;
    } else if (arg == QLatin1String("--format")) {
      command.Format = value.toLower();
    } else if (arg == QLatin1String("--rank")) {
      rankGiven = true;
      // Only one character whose digit value lies in 1..HookCount is accepted; "10" or "x" give -1
      // and fail.
      command.Rank = value.size() == 1 ? value[0].digitValue() : -1;
      if (command.Rank < 1 || command.Rank > HookCount)
        return QStringLiteral("--rank: 1, 2 or 3, not %1").arg(value);
    } else if (arg == QLatin1String("-j")) {
      const std::optional<int> jobs = ParseJobs(value.toStdString());
      if (!jobs) return QStringLiteral("-j: not a number of jobs: %1").arg(value);
      command.Jobs = *jobs;
    } else {
      const std::optional<double> number = ParseNumber(value);
      const bool fade = arg != QLatin1String("--loudness");
      // Fades must be at least 0, and loudness must lie in [-70, 0]: "--loudness 3" is rejected,
      // while "--fade-in 0" is allowed.
      if (!number || (fade && *number < 0) || (!fade && (*number > 0 || *number < -70)))
        return QStringLiteral("%1: not a usable value: %2").arg(arg, value);
      if (arg == QLatin1String("--fade-in")) command.Options.FadeInSeconds = *number;
      if (arg == QLatin1String("--fade-out")) command.Options.FadeOutSeconds = *number;
      if (!fade) command.Options.LoudnessLufs = *number;
    }
  }
  // Returns before any combination check, so "--help" alone is valid even with no songs.
  if (command.Help) return command;
  if (command.Songs.isEmpty()) return QStringLiteral("no song given");
  if (command.Hook) {
    // startGiven records a given --start, and a set EndMs records --end; either one clashes with
    // --hook.
    if (startGiven || command.EndMs)
      return QStringLiteral("--hook chooses the start and the end; leave out --start and --end");
    // The bounds are in seconds and LengthMs is in milliseconds, hence the factor 1000.
    if (command.LengthMs &&
        (*command.LengthMs < ShortestHookS * 1000 || *command.LengthMs > LongestHookS * 1000))
      return QStringLiteral("--length with --hook: 20 to 40 seconds");
  } else if (rankGiven) {
    return QStringLiteral("--rank goes with --hook");
  } else if (command.EndMs.has_value() == command.LengthMs.has_value()) {
    return QStringLiteral("give either --end or --length");
  }
  // Exactly one of -o and -d is needed.
  if (command.Output.isEmpty() == command.Folder.isEmpty())
    return QStringLiteral("give either -o TARGET or -d FOLDER");
  if (!command.Output.isEmpty() && command.Songs.size() > 1)
    return QStringLiteral("-o takes one song; use -d FOLDER for several");
  // With -o, the target's suffix decides the format and --format is ignored: "-o Tone.OGG" checks
  // "ogg". Format itself was already lowercased when it was read.
  const QString format =
      command.Output.isEmpty() ? command.Format : QFileInfo(command.Output).suffix().toLower();
  if (!FormatForExtension(format))
    return QStringLiteral("unknown ringtone format '%1' (%2)")
        .arg(format, RingtoneExtensionList(QStringLiteral(" or ")));
  return command;
}
