// A fresh folder under $TMPDIR for one test's files, removed with its contents
// at the end.
#pragma once

#include <filesystem>
#include <string>

class TTempFolder {
public:
  explicit TTempFolder(const std::string& prefix = "chimora-test");
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};
