// Where the program keeps its working files, for the window's start-up
// globals: the user's private temporary directory and the work folder in it.
#pragma once

#include <QString>

// $XDG_RUNTIME_DIR when it is the user's and closed to others, else the
// system's temporary directory; ending with '/'.
QString UserTempDirectory();
// tempDir + "Korvexa/": the work folder a save uses while it is safe.
QString FirstWorkFolder(const QString& tempDir);
