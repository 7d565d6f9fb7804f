// A temporary file in the target's folder that becomes the target only on
// success, so a failed, interrupted or killed conversion never leaves half a
// ringtone nor destroys the file that was there.
#pragma once

#include <QByteArray>
#include <QString>
#include <span>

class TTempTarget {
public:
  // replace: the user agreed to replace the target (the save dialog's
  // question, --force). Without it the ringtone never takes the place of a
  // file that exists at commit, also one that appeared meanwhile.
  // recordFolder keeps the records of named temporary files (none when it is
  // empty), so that the next start can remove what a killed run left.
  TTempTarget(QString target, bool replace, QString recordFolder = RecordFolder());
  ~TTempTarget();  // removes the temporary file unless committed
  TTempTarget(const TTempTarget&) = delete;
  TTempTarget& operator=(const TTempTarget&) = delete;

  // Creates an empty file without a name in the folder of the file the target
  // stands for (a target that is a symbolic link is written through it, where
  // the kernel's protected_symlinks rule would follow it); a kill leaves
  // nothing. Where the file system has no unnamed files, CreateNamed.
  bool Create();
  // A new, empty, hidden ".NAME.xxxxxxxx.part" beside the target, recorded.
  bool CreateNamed();
  bool Write(std::span<const char> bytes);
  // Syncs the data to disk, gives the file the permissions and owner of the
  // file it replaces, and gives it the target's name in one step: over the
  // target with replace, otherwise only while that name is free.
  bool Commit();
  void Discard();

  // Where the file can be opened while it is written: its temporary name, or
  // /proc/self/fd/N for an unnamed file.
  QString Path() const;
  bool Named() const { return !path_.isEmpty(); }
  // The open temporary file, for a child that must seek in what it writes.
  int Descriptor() const { return fd_; }
  // The bytes in the file, also those a child wrote through Descriptor().
  long long Size() const;
  // What failed and where, in Chinese, for the error box.
  QString ErrorString() const { return error_; }
  // Commit failed because the target exists and replace was not given.
  bool TargetExists() const { return targetExists_; }

  // $XDG_STATE_HOME/chimora/ (~/.local/state/chimora/ by default): records
  // there outlive a logout, as the named files they stand for do.
  static QString RecordFolder();
  // At start: removes the temporary files whose records no running copy of
  // the program holds any more (it was killed), and those records. Nothing
  // is done in a folder that fails CheckWorkFolder.
  static void RemoveInterrupted(const QString& recordFolder = RecordFolder());

private:
  bool Resolve();
  bool OpenNamed();
  bool CreateRecord(const QByteArray& tempPath);
  void DropRecord();
  bool Fail(const QString& what, int error);
  bool LinkUnnamed();
  bool RenameNamed();

  QString target_;
  bool replace_;
  QString recordFolder_;
  QByteArray final_;  // the file the target stands for, as bytes
  QByteArray dir_;    // its folder
  QByteArray path_;   // the named temporary file; empty when unnamed
  QByteArray recordPath_;
  int fd_ = -1;
  int recordFd_ = -1;
  long long size_ = 0;
  bool targetExists_ = false;
  QString error_;
};
