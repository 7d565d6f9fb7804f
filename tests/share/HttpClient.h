// A blocking HTTP client for the share's tests: plain POSIX sockets with
// deadlines, run on a thread of its own while the server's loop runs.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <map>
#include <string>

struct TReply {
  bool Connected = false;
  bool Closed = false;  // the server closed (or reset) the connection in time
  QByteArray Raw;
  int Status = 0;                             // 0: no status line arrived
  std::map<std::string, QByteArray> Headers;  // names in lower case
  QByteArray Body;

  QByteArray Header(const std::string& name) const;
};

// The status, headers and body of raw.
TReply ParseReply(const QByteArray& raw);

class TClient {
public:
  explicit TClient(quint16 port, const char* host = "127.0.0.1");
  ~TClient();
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool Send(QByteArrayView bytes);
  void ShutdownWrite();
  // Up to max bytes, waiting at most timeoutMs; empty on close or timeout.
  QByteArray ReadSome(qsizetype max, int timeoutMs, bool* closed = nullptr);
  // Everything until the server closes, or what came within timeoutMs.
  QByteArray ReadToEnd(int timeoutMs, bool* closed = nullptr);

private:
  int fd_ = -1;
};

// Connects, sends request whole, reads until the server closes.
TReply Exchange(quint16 port, QByteArrayView request, int timeoutMs = 5000,
                const char* host = "127.0.0.1");

// "METHOD target HTTP/1.1" with a Host header, extra headers (each ending in
// CRLF) and the empty line.
QByteArray Request(QByteArrayView target, QByteArrayView extraHeaders = {},
                   QByteArrayView method = "GET");
