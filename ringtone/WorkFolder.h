// The work folder: where the converter link lives and runs. On a machine
// that other users share, it must be the user's own, or another user could
// put a program of theirs where the converter is looked for.
#pragma once

#include <QString>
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
