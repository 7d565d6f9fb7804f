/*
 * Forwards to WorkFolder for the temporary directory and the first work-folder candidate.
 */
#include "WorkPlaces.h"

#include "WorkFolder.h"

QString UserTempDirectory() { return PrivateTempDirectory(); }

QString FirstWorkFolder(const QString& tempDir) { return WorkFolderCandidates(tempDir).first(); }
