// The user's own choices, kept between runs in the user's configuration
// folder ($XDG_CONFIG_HOME/chimora/chimora.ini). config.ini beside the
// program stays read only and is not this.
#pragma once

#include <QSettings>
#include <QStringList>
#include <array>

#include "CutMp3ThreadInfo.h"

class TUserSettings {
public:
  TUserSettings();
  // Another file, for tests.
  explicit TUserSettings(const QString& iniPath);

  // Off by default.
  bool RealWaveform() const;
  void SetRealWaveform(bool on);

  // The ringtone options of the right-click menu, all off by default: fades
  // (0.5 s in, 2 s out unless the user set other lengths) and loudness
  // normalisation to -14 LUFS.
  bool Fades() const;
  void SetFades(bool on);
  double FadeInSeconds() const;
  double FadeOutSeconds() const;
  void SetFadeLengths(double inSeconds, double outSeconds);
  bool Loudness() const;
  void SetLoudness(bool on);
  // A ringtone of whole bars whose end runs on into its start.
  bool Loop() const;
  void SetLoop(bool on);
  // Marks move to the song's beats.
  bool SnapToBeat() const;
  void SetSnapToBeat(bool on);
  // What a save applies, from the above.
  TRingtoneOptions RingtoneOptions() const;
  static constexpr double LoudnessTargetLufs = -14;

  // The ringtone length the chorus is found for, one of ChorusLengths
  // (30 s unless the user chose another); none is over an iPhone's 40 s.
  static constexpr std::array<int, 4> ChorusLengths{20, 25, 30, 40};
  int ChorusLength() const;
  void SetChorusLength(int seconds);

  // The window's language, Chinese unless the user chose another.
  static const QString Chinese;
  static const QString English;
  QString Language() const;
  void SetLanguage(const QString& language);

  // Most recent first, each once, at most MaxRecentFiles.
  QStringList RecentFiles() const;
  void AddRecentFile(const QString& path);
  void RemoveRecentFile(const QString& path);
  static constexpr int MaxRecentFiles = 8;

  // Back to the defaults.
  void Clear();
  QString FileName() const { return settings_.fileName(); }

private:
  void Set(const QString& key, const QVariant& value);
  mutable QSettings settings_;
};
