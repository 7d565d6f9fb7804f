// A temporary file beside the target that becomes the target only on
// success, so a failed, interrupted or killed conversion never leaves half a
// ringtone nor destroys the file that was there.
#pragma once

#include <QString>
#include <span>

class TTempTarget {
public:
  // While the file exists, a record naming it is kept in workFolder (none
  // when it is empty), so that the next start can remove what a killed run
  // left behind.
  TTempTarget(QString target, QString workFolder);
  ~TTempTarget();  // removes the temporary file unless committed
  TTempTarget(const TTempTarget&) = delete;
  TTempTarget& operator=(const TTempTarget&) = delete;

  // Creates a new, empty, hidden file in the folder of the file the target
  // stands for: a target that is a symbolic link is written through it. The
  // file gets the permissions of the file it replaces, or those a new file
  // gets there.
  bool Create();
  bool Write(std::span<const char> bytes);
  // Syncs the data to disk and renames the file over the target in one step.
  bool Commit();
  void Discard();

  QString Path() const { return path_; }
  // The open temporary file, for a child that must seek in what it writes.
  int Descriptor() const { return fd_; }
  long long Size() const { return size_; }
  // What failed and where, in Chinese, for the error box.
  QString ErrorString() const { return error_; }

  // At start: removes the temporary files whose records no running copy of
  // the program holds any more (it was killed), and those records. Nothing
  // is done in a folder that fails CheckWorkFolder.
  static void RemoveInterrupted(const QString& workFolder);

private:
  bool CreateRecord(const QString& tempPath);
  void DropRecord();
  bool Fail(const QString& what, int error);

  QString target_;
  QString workFolder_;
  QString path_;
  QString recordPath_;
  int fd_ = -1;
  int recordFd_ = -1;
  long long size_ = 0;
  QString error_;
};
