// One file served over HTTP to a phone on the local network: a random token
// in the path, GET and HEAD only, byte ranges, a few connections at once,
// bound to one address, ending by itself. No widgets: the window and
// chimora-share both drive it.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

struct TShareOptions {
  QHostAddress Address;  // listened on alone, never "any"
  quint16 Port = 0;      // 0: a free one
  // From the start, and never longer; after a completed download the share
  // lingers AfterDownload (within the lifetime) for the browser's second
  // fetch, each download starting that wait again.
  std::chrono::milliseconds Lifetime = std::chrono::minutes(10);
  std::chrono::milliseconds AfterDownload = std::chrono::seconds(30);
  int MaxConnections = 4;
  // A connection that sends or takes nothing for this long is dropped, and
  // so is one whose request has not arrived whole by then (slow loris).
  std::chrono::milliseconds IdleTimeout = std::chrono::seconds(15);
};

class TShareServer : public QObject {
  Q_OBJECT
public:
  enum class TEnd { Stopped, Expired, Downloaded };
  Q_ENUM(TEnd)

  explicit TShareServer(QObject* parent = nullptr);
  ~TShareServer() override;

  // Opens path now (what is served is that open file, whatever its name
  // leads to later), makes a new token and listens. A one-line reason when
  // the file cannot be read, is not a regular file or is empty, or the
  // address is "any", broadcast or cannot be bound; a share already running
  // is stopped first.
  std::optional<QString> Start(const QString& path, const TShareOptions& options);
  // Closes the listener and every connection; Ended(Stopped) when one ran.
  void Stop();
  bool Serving() const;
  // http://ADDRESS:PORT/TOKEN/NAME, NAME being the file's name
  // percent-encoded; empty when not serving.
  QUrl Url() const;
  quint16 Port() const;

signals:
  // device: a short name for the phone from its User-Agent ("Android",
  // "iPhone", "Pixel 7"), else the peer's address. bytesSent: the file's
  // bytes this response has handed to the system so far (of a range, from
  // its start); at most every 100 ms per connection, and at its end.
  void Progress(const QString& device, qint64 bytesSent, qint64 fileSize);
  // A response carried the whole file (the last byte of a range included).
  void Downloaded(const QString& device);
  // Once per successful Start, after the listener and the file are closed
  // (Serving() is false): Downloaded when the lifetime or the wait after a
  // download ran out with a download made, Expired without one, Stopped on
  // Stop, a new Start or destruction.
  void Ended(TShareServer::TEnd why);

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

// The MIME type a ringtone is served with, by its extension (audio/mpeg,
// audio/amr, audio/mp4 for .m4r, audio/ogg, ...), application/octet-stream
// for anything else.
QString ShareMimeType(const QString& fileName);
// A short device name from a User-Agent; empty when it names none.
QString DeviceFromUserAgent(const QByteArray& userAgent);
