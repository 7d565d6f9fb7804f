// Song features remembered per file (path, size, modification time), so a
// second analysis of the same song, even after a restart, costs a file read.
// An entry that is damaged, foreign or of another song is never trusted.
#pragma once

#include <optional>
#include <string>

#include "MusicAnalysis.h"

// $XDG_CACHE_HOME/chimora, or ~/.cache/chimora.
std::string DefaultFeatureCacheDir();

// The features stored for songPath when its size and modification time are
// still those stored with them.
std::optional<TSongFeatures> LoadCachedFeatures(const std::string& cacheDir,
                                                const std::string& songPath);
// Written under a temporary name and renamed; the folder is made (0700).
bool StoreCachedFeatures(const std::string& cacheDir, const std::string& songPath,
                         const TSongFeatures& features);
