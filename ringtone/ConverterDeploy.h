// Makes the converter reachable as "av" in the work folder.
#pragma once

#include <QString>
#include <optional>

// The ffmpeg on PATH, as an absolute path; empty when there is none.
QString FindConverter();

// Points workFolder + "av" at program. The new link is made under a
// temporary name and renamed over "av", so a converter that is running from
// the folder, or about to start from it, always finds a complete entry.
// Nothing is written into a folder that fails CheckWorkFolder. Answers
// whether "av" is the link afterwards; a failure shows when a save checks
// the converter.
bool DeployConverter(const QString& workFolder, const QString& program);

// What a save needs before it starts: makes the work folder (mode 0700),
// finds ffmpeg when converter is empty, points "av" at it when it is not the
// link already, and answers CheckConverter's verdict.
std::optional<QString> PrepareConverter(const QString& workFolder, QString& converter);

// Whether workFolder + "av" may run: the folder passes CheckWorkFolder and
// "av" is the link to program that DeployConverter makes. nullopt, or why
// not, in Chinese.
std::optional<QString> CheckConverter(const QString& workFolder, const QString& program);
