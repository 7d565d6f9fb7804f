// The user's own choices, kept between runs in the user's configuration
// folder ($XDG_CONFIG_HOME/chimora/chimora.ini). config.ini beside the
// program stays read only and is not this.
#pragma once

#include <QSettings>
#include <QStringList>

class TUserSettings {
public:
  TUserSettings();
  // Another file, for tests.
  explicit TUserSettings(const QString& iniPath);

  // Off by default.
  bool RealWaveform() const;
  void SetRealWaveform(bool on);

  // Most recent first, each once, at most MaxRecentFiles.
  QStringList RecentFiles() const;
  void AddRecentFile(const QString& path);
  void RemoveRecentFile(const QString& path);
  static constexpr int MaxRecentFiles = 8;

  // Back to the defaults.
  void Clear();
  QString FileName() const { return settings_.fileName(); }

private:
  mutable QSettings settings_;
};
