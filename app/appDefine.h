// Program-wide state: the work folder, the conversion-busy flag and the
// application information read from config.ini.
#pragma once

#include <QString>
#include <atomic>

struct TApplicationInfo {
  QString Homepage;
};

// Absolute, always ending with '/'. Empty until the main window is created.
extern QString WorkFolder;
// True while a conversion job exists.
extern std::atomic<bool> IsConverting;
extern TApplicationInfo AppInfo;

extern const QString DefaultHomepage;

// The user's private temporary directory, ending with '/'; never empty or "/".
QString GetTempDirectory();
// The usual work folder: tempDir + "Korvexa/", with exactly one separator
// between them (ChooseWorkFolder says which folder is used).
QString WorkFolderFor(const QString& tempDir);
// Reads section "ApplicationInfo", key "Homepage" of an INI file; a missing,
// unreadable or malformed file, section or key gives DefaultHomepage, and so
// does anything but a regular file of at most 1 MiB (a FIFO, a device).
TApplicationInfo ReadApplicationInfo(const QString& iniPath);
// config.ini beside the running executable.
QString ConfigIniPath();
