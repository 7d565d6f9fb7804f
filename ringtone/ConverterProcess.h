// One converter process at a time: started with an argument vector (no
// shell), waited for, and stoppable from another thread.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

class TConverterProcess {
public:
  // Receives the child's stdout as it comes; answering false stops the child.
  using TOutputSink = std::function<bool(std::span<const char>)>;
  // Receives each line the child writes to stderr, without its line end.
  using TLineSink = std::function<void(QByteArrayView)>;

  // Starts program (a path; PATH is not searched) in workingDirectory, with
  // stdin from /dev/null, stdout to onOutput (or /dev/null when empty) and
  // stderr to onErrorLine, and waits for it to end. The child is killed when
  // this process dies, and inherits none of its descriptors but the three.
  // Answers its exit code, 128 + the signal number when a signal ended it, or
  // -1 when it could not start (StartError() says why) or Stop() came first.
  // The process's own current directory is never changed. With fd3 set, the
  // child gets that open descriptor as its descriptor 3. An argument naming
  // a file whose name is not UTF-8 (an absolute path, or "file:" and a path)
  // cannot travel as text: the file is opened for reading here and the
  // argument becomes "file:/dev/fd/N", N = 4, 5, ... in the child.
  int RunAndWait(const QString& program, const QStringList& arguments,
                 const QString& workingDirectory, const TOutputSink& onOutput = {},
                 const TLineSink& onErrorLine = {}, int fd3 = -1);

  // Any thread: kills the running child and makes every later RunAndWait
  // answer -1 at once.
  void Stop() { stopped_ = true; }
  bool Stopped() const { return stopped_; }

  // Why the last RunAndWait could not start its program; empty if it did.
  QString StartError() const { return startError_; }
  bool ProgramMissing() const { return programMissing_; }
  // The sink answered false.
  bool OutputRefused() const { return outputRefused_; }
  // The child said it could not allocate memory: it reached the address
  // space it is given (ChildAddressSpace(), or less if ours is less).
  bool OutOfMemory() const { return outOfMemory_; }
  // Bytes of address space a child may map: ample for every ringtone from a
  // normal song of hours, and a bound for a file whose header claims absurd
  // rates or lengths that make ffmpeg allocate for them.
  static std::uint64_t ChildAddressSpace();

  // What the thread running this object's children did is handed over to
  // the thread that joins it: HandOver at its end, TakeOver after the join.
  // ThreadSanitizer sees neither QThread's join nor, once a child has been
  // started, anything more of this thread: Qt starts children with vfork
  // semantics, and the child's calls through the sanitizer's hooks leave
  // this thread's bookkeeping switched off. So RunAndWait hands over before
  // each start too.
  void HandOver() { handedOver_.store(true, std::memory_order_release); }
  void TakeOver() const { (void)handedOver_.load(std::memory_order_acquire); }

private:
  std::atomic<bool> handedOver_{false};
  std::atomic<bool> stopped_{false};
  QString startError_;
  bool programMissing_ = false;
  bool outputRefused_ = false;
  bool outOfMemory_ = false;
};
