/*
 * A small blocking HTTP/1.1 client for tests. TClient opens a TCP connection to a numeric IPv4 or
 * IPv6 address, sends bytes, and reads until the peer closes or a deadline passes. ParseReply
 * splits those bytes into a status, lower-cased headers and a body. Exchange runs one request per
 * connection through these. Request builds the request text with a fixed Host header.
 */
#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QList>
#include <cerrno>
#include <cstring>

QByteArray TReply::Header(const std::string& name) const {
  const auto found = Headers.find(name);
  return found == Headers.end() ? QByteArray() : found->second;
}

TReply ParseReply(const QByteArray& raw) {
  TReply reply;
  reply.Raw = raw;
  const qsizetype headEnd = raw.indexOf("\r\n\r\n");
  // Without the "HTTP/1.1 " prefix or a blank line after the head, only Raw is kept.
  if (!raw.startsWith("HTTP/1.1 ") || headEnd < 0) return reply;
  const QList<QByteArray> lines = raw.left(headEnd).split('\n');
  // The status comes from the three characters after the prefix, so "HTTP/1.1 404 Not Found" gives
  // 404.
  reply.Status = lines[0].mid(9, 3).toInt();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
      reply.Headers[line.left(colon).toLower().toStdString()] = line.mid(colon + 1).trimmed();
  }
  reply.Body = raw.mid(headEnd + 4);
  return reply;
}

TClient::TClient(quint16 port, const char* host) {
  // A colon in host chooses IPv6.
  const bool v6 = std::strchr(host, ':') != nullptr;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_storage address{};
  socklen_t length;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    ::inet_pton(AF_INET6, host, &in6->sin6_addr);
    length = sizeof(sockaddr_in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    ::inet_pton(AF_INET, host, &in4->sin_addr);
    length = sizeof(sockaddr_in);
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return;
  }
  // A server that stops reading must not hang the test in send().
  const timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // fd_ is set only after connect succeeds.
  fd_ = fd;
}

TClient::~TClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool TClient::Send(QByteArrayView bytes) {
  qsizetype done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error rather than a SIGPIPE. An EINTR
    // retries the same bytes.
    const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += sent;
  }
  return fd_ >= 0;
}

void TClient::ShutdownWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

QByteArray TClient::ReadSome(qsizetype max, int timeoutMs, bool* closed) {
  if (closed) *closed = false;
  if (fd_ < 0) return {};
  pollfd wait{fd_, POLLIN, 0};
  const int ready = ::poll(&wait, 1, timeoutMs);
  // On a timeout or a poll error, closed stays false.
  if (ready <= 0) return {};
  QByteArray bytes(max, Qt::Uninitialized);
  const ssize_t got = ::recv(fd_, bytes.data(), max, 0);
  // Zero means the peer closed, and a negative value is a receive error. Both set closed.
  if (got <= 0) {
    if (closed) *closed = true;
    return {};
  }
  bytes.truncate(got);
  return bytes;
}

QByteArray TClient::ReadToEnd(int timeoutMs, bool* closed) {
  QByteArray all;
  QElapsedTimer clock;
  clock.start();
  bool ended = false;
  while (!ended && clock.elapsed() < timeoutMs) {
    // Each read is given only the time left, so the whole call keeps to timeoutMs.
    all += ReadSome(256 * 1024, static_cast<int>(timeoutMs - clock.elapsed()), &ended);
  }
  if (closed) *closed = ended;
  return all;
}

TReply Exchange(quint16 port, QByteArrayView request, int timeoutMs, const char* host) {
  TClient client(port, host);
  // A failed connection gives a default reply.
  if (!client.Connected()) return {};
  client.Send(request);
  bool closed = false;
  TReply reply = ParseReply(client.ReadToEnd(timeoutMs, &closed));
  reply.Connected = true;
  reply.Closed = closed;
  return reply;
}

QByteArray Request(QByteArrayView target, QByteArrayView extraHeaders, QByteArrayView method) {
  return method.toByteArray() + ' ' + target.toByteArray() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         extraHeaders.toByteArray() + "\r\n";
}
