/*
 * Stores two user choices in an INI file through QSettings: the real-waveform switch and a
 * recent-files list. Every setter writes through with sync at once. The recent-files list is
 * cleaned each time it is read, and each change starts from that cleaned list.
 */
#include "UserSettings.h"

namespace {
const QString RealWaveformKey = QStringLiteral("Timeline/RealWaveform");
const QString RecentFilesKey = QStringLiteral("RecentFiles/Files");
} // namespace

// The INI format in the user scope; the organisation and application names choose the file's
// folder and name.
TUserSettings::TUserSettings()
    : settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("chimora"),
                QStringLiteral("chimora")) {}

TUserSettings::TUserSettings(const QString& iniPath) : settings_(iniPath, QSettings::IniFormat) {}

bool TUserSettings::RealWaveform() const { return settings_.value(RealWaveformKey, false).toBool(); }

// Written through at once: a choice must survive a program that is killed.
void TUserSettings::SetRealWaveform(bool on) {
  settings_.setValue(RealWaveformKey, on);
  settings_.sync();
}

// An empty entry is dropped and only the first of any duplicate is kept, then the list is cut to
// eight. For example, ["a", "", "b", "a"] reads as ["a", "b"].
QStringList TUserSettings::RecentFiles() const {
  QStringList files = settings_.value(RecentFilesKey).toStringList();
  files.removeAll(QString());
  files.removeDuplicates();
  return files.mid(0, MaxRecentFiles);
}

void TUserSettings::AddRecentFile(const QString& path) {
  QStringList files = RecentFiles();
  // A path already in the list moves to the front instead of appearing twice.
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
