/*
 * Reads and writes the user's choices through one QSettings INI file. Each getter falls back to a
 * default when a key is missing or unusable. Every setter writes and then syncs, so each change
 * reaches disk at once. RingtoneOptions folds the fade, loudness and loop choices into what a save
 * applies.
 */
#include "UserSettings.h"

#include <algorithm>

namespace {
const QString RealWaveformKey = QStringLiteral("Timeline/RealWaveform");
const QString RecentFilesKey = QStringLiteral("RecentFiles/Files");
const QString FadesKey = QStringLiteral("Ringtone/Fades");
const QString FadeInKey = QStringLiteral("Ringtone/FadeInSeconds");
const QString FadeOutKey = QStringLiteral("Ringtone/FadeOutSeconds");
const QString LoudnessKey = QStringLiteral("Ringtone/Loudness");
const QString LoopKey = QStringLiteral("Ringtone/Loop");
const QString SnapKey = QStringLiteral("Timeline/SnapToBeat");
const QString LanguageKey = QStringLiteral("Window/Language");
const QString ChorusLengthKey = QStringLiteral("Chorus/LengthSeconds");

// A length from the file, or the default where it is missing or not a
// usable number of seconds.
double Seconds(const QVariant& value, double fallback) {
  bool ok = false;
  const double seconds = value.toDouble(&ok);
  // Accepts only 0 to 60 seconds: "2.5" gives 2.5, while "90" or "abc" gives the fallback.
  return ok && seconds >= 0 && seconds <= 60 ? seconds : fallback;
}
}  // namespace

// Organisation and application are both chimora, so the file sits in the user-scope INI location
// as chimora/chimora.ini.
TUserSettings::TUserSettings()
    : settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("chimora"),
                QStringLiteral("chimora")) {}

TUserSettings::TUserSettings(const QString& iniPath) : settings_(iniPath, QSettings::IniFormat) {}

bool TUserSettings::RealWaveform() const {
  return settings_.value(RealWaveformKey, false).toBool();
}

// Written through at once: a choice must survive a program that is killed.
void TUserSettings::SetRealWaveform(bool on) {
  settings_.setValue(RealWaveformKey, on);
  settings_.sync();
}

QStringList TUserSettings::RecentFiles() const {
  // Cleans what the file holds: empty entries and repeats go, the first of each repeat is kept,
  // and the list is cut to MaxRecentFiles.
  QStringList files = settings_.value(RecentFilesKey).toStringList();
  files.removeAll(QString());
  files.removeDuplicates();
  return files.mid(0, MaxRecentFiles);
}

void TUserSettings::AddRecentFile(const QString& path) {
  // Starting from the cleaned list and removing path before prepending moves an already listed
  // file to the front rather than listing it twice; a ninth entry falls off when the list is cut.
  QStringList files = RecentFiles();
  files.removeAll(path);
  files.prepend(path);
  settings_.setValue(RecentFilesKey, files.mid(0, MaxRecentFiles));
  settings_.sync();
}

void TUserSettings::RemoveRecentFile(const QString& path) {
  QStringList files = RecentFiles();
  files.removeAll(path);
  settings_.setValue(RecentFilesKey, files);
  settings_.sync();
}

void TUserSettings::Clear() {
  settings_.clear();
  settings_.sync();
}

void TUserSettings::Set(const QString& key, const QVariant& value) {
  settings_.setValue(key, value);
  settings_.sync();
}

bool TUserSettings::Fades() const { return settings_.value(FadesKey, false).toBool(); }
void TUserSettings::SetFades(bool on) { Set(FadesKey, on); }
double TUserSettings::FadeInSeconds() const { return Seconds(settings_.value(FadeInKey), 0.5); }
double TUserSettings::FadeOutSeconds() const { return Seconds(settings_.value(FadeOutKey), 2.0); }

void TUserSettings::SetFadeLengths(double inSeconds, double outSeconds) {
  // The first value is only set; Set's sync then writes both together.
  settings_.setValue(FadeInKey, inSeconds);
  Set(FadeOutKey, outSeconds);
}

bool TUserSettings::Loudness() const { return settings_.value(LoudnessKey, false).toBool(); }
void TUserSettings::SetLoudness(bool on) { Set(LoudnessKey, on); }

bool TUserSettings::Loop() const { return settings_.value(LoopKey, false).toBool(); }
void TUserSettings::SetLoop(bool on) { Set(LoopKey, on); }
bool TUserSettings::SnapToBeat() const { return settings_.value(SnapKey, false).toBool(); }
void TUserSettings::SetSnapToBeat(bool on) { Set(SnapKey, on); }

TRingtoneOptions TUserSettings::RingtoneOptions() const {
  TRingtoneOptions options;
  // Fade lengths go in only when fades are on; otherwise the options keep TRingtoneOptions' own
  // values.
  if (Fades()) {
    options.FadeInSeconds = FadeInSeconds();
    options.FadeOutSeconds = FadeOutSeconds();
  }
  if (Loudness()) options.LoudnessLufs = LoudnessTargetLufs;
  options.Loop = Loop();
  return options;
}

const QString TUserSettings::Chinese = QStringLiteral("zh");
const QString TUserSettings::English = QStringLiteral("en");

QString TUserSettings::Language() const {
  const QString language = settings_.value(LanguageKey).toString();
  // Any stored value other than English, a missing one included, reads as Chinese.
  return language == English ? English : Chinese;
}

void TUserSettings::SetLanguage(const QString& language) { Set(LanguageKey, language); }

int TUserSettings::ChorusLength() const {
  bool ok = false;
  const int seconds = settings_.value(ChorusLengthKey).toInt(&ok);
  // A stored length counts only if it is in ChorusLengths: 35 or a non-number gives 30.
  const bool listed =
      std::find(ChorusLengths.begin(), ChorusLengths.end(), seconds) != ChorusLengths.end();
  return ok && listed ? seconds : 30;
}

void TUserSettings::SetChorusLength(int seconds) { Set(ChorusLengthKey, seconds); }
