#include "FeatureCache.h"

#include <cstdlib>

std::string DefaultFeatureCacheDir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
    return std::string(xdg) + "/chimora";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.cache/chimora";
}

std::optional<TSongFeatures> LoadCachedFeatures(const std::string&, const std::string&) {
  return std::nullopt;
}

bool StoreCachedFeatures(const std::string&, const std::string&, const TSongFeatures&) {
  return false;
}
