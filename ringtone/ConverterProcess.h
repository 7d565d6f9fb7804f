// One converter process at a time: started with an argument vector (no
// shell), driven by QProcess's signals on the thread that owns it, and
// stoppable.
#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class QProcess;

class TConverterProcess final : public QObject {
  Q_OBJECT
public:
  // Receives the child's stdout as it comes; answering false stops the child.
  using TOutputSink = std::function<bool(std::span<const char>)>;
  // Receives each line the child writes to stderr, without its line end.
  using TLineSink = std::function<void(QByteArrayView)>;
  // Receives the child's exit code, 128 + the signal number when a signal
  // ended it, or -1 when it could not start (StartError() says why).
  using TEndSink = std::function<void(int)>;

  explicit TConverterProcess(QObject* parent = nullptr);
  // A child still running is killed and reaped.
  ~TConverterProcess() override;

  // Starts program (a path; PATH is not searched) in workingDirectory, with
  // stdin from /dev/null, stdout to onOutput (or /dev/null when empty) and
  // stderr to onErrorLine, and returns at once; onEnd follows from the event
  // loop once the child has ended, never from within Start. Not while a
  // child runs, nor from a sink. The child is killed when this process dies,
  // and inherits none of its descriptors but the three. The process's own
  // current directory is never changed. With fd3 set, the child gets that
  // open descriptor as its descriptor 3. An argument naming a file whose
  // name is not UTF-8 (an absolute path, or "file:" and a path) cannot
  // travel as text: the file is opened for reading here and the argument
  // becomes "file:/dev/fd/N", N = 4, 5, ... in the child.
  void Start(const QString& program, const QStringList& arguments, const QString& workingDirectory,
             TEndSink onEnd, TOutputSink onOutput = {}, TLineSink onErrorLine = {}, int fd3 = -1);

  // Kills the running child; no sink hears of it any more, nor of any later
  // Start.
  void Stop();
  bool Stopped() const { return stopped_; }
  // A child was started and has not been reaped yet.
  bool Running() const;

  // Why the last child could not start its program; empty if it did.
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

private:
  struct TRun;
  void Relay(bool final);
  void End(int exitCode);

  std::unique_ptr<TRun> run_;
  bool stopped_ = false;
  QString startError_;
  bool programMissing_ = false;
  bool outputRefused_ = false;
  bool outOfMemory_ = false;
};
