#include "TempFolder.h"

#include <stdlib.h>
#include <stdexcept>

TTempFolder::TTempFolder(const std::string& prefix) {
  // temp_directory_path follows $TMPDIR, which the test launcher points at a
  // folder of the test program's own.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder: " + pattern);
  path_ = pattern;
}

TTempFolder::~TTempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
