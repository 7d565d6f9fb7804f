// The work folder: where the converter link lives and runs. On a machine
// that other users share, it must be the user's own, or another user could
// put a program of theirs where the converter is looked for.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The user's private temporary directory, ending with '/': $XDG_RUNTIME_DIR
// when it is a directory of the user's with no access for others, otherwise
// the system's temporary directory (TMPDIR, never empty or "/").
QString PrivateTempDirectory();

// Creates folder (mode 0700) when it is missing; then CheckWorkFolder.
std::optional<QString> MakeWorkFolder(const QString& folder);
// Checked without following links: a real directory, owned by this user,
// that no group or other user can write. nullopt, or why not, in Chinese,
// naming the folder.
std::optional<QString> CheckWorkFolder(const QString& folder);

// Where the work folder goes in tempDir, in the order they are tried: the
// usual tempDir + "Korvexa/", then tempDir + "Korvexa-<uid>/". In a shared
// temporary directory another user may have made the first one before us.
QStringList WorkFolderCandidates(const QString& tempDir);

struct TWorkFolderChoice {
  QString Folder;                  // ending with '/'; when none will do, the one a save names
  std::optional<QString> Refusal;  // why none will do, as MakeWorkFolder says it
};
// Makes and checks the first candidate; when it is there but not safe to
// use (not ours, a link, writable by others), the second, made with mode
// 0700 and checked the same way. Quiet unless neither will do.
TWorkFolderChoice ChooseWorkFolder(const QString& tempDir = PrivateTempDirectory());
