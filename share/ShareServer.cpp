#include "ShareServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "NativePath.h"

namespace {

constexpr qsizetype MaxRequestLine = 2048;  // "GET /TOKEN/NAME HTTP/1.1" with its CRLF
constexpr qsizetype MaxHeaderBytes = 8192;  // after the request line, the empty line included
constexpr int MaxHeaderLines = 64;
constexpr qint64 Chunk = 64 * 1024;
constexpr qint64 ProgressEveryMs = 100;
constexpr int TokenBytes = 24;  // 192 bits, 32 characters of base64url
// A client has this long to read the rest of a response and close; closing
// while it still sends would reset the connection and lose the response.
constexpr std::chrono::milliseconds Linger(2000);
// Connections turned away with 503 that may still be closing; past this the
// rest are cut at once.
constexpr int MaxTurnedAway = 16;

struct TRequest {
  QByteArray Method, Target, Version;
  QByteArray Range, UserAgent;
  int RangeHeaders = 0;
};

enum class THead { Incomplete, Complete, LineTooLong, HeadersTooLarge, Bad, BadVersion };

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(QByteArrayView text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

QByteArrayView WithoutCr(QByteArrayView line) {
  return line.endsWith('\r') ? line.chopped(1) : line;
}

// The request line and headers, once the empty line after them is in buffer.
THead ParseHead(const QByteArray& buffer, TRequest& request) {
  const qsizetype lineEnd = buffer.indexOf('\n');
  if (lineEnd < 0) return buffer.size() > MaxRequestLine ? THead::LineTooLong : THead::Incomplete;
  if (lineEnd + 1 > MaxRequestLine) return THead::LineTooLong;
  const QByteArrayView line = WithoutCr(QByteArrayView(buffer).first(lineEnd));

  std::vector<QByteArrayView> headers;
  qsizetype pos = lineEnd + 1;
  for (;;) {
    const qsizetype end = buffer.indexOf('\n', pos);
    if (end + 1 - (lineEnd + 1) > MaxHeaderBytes ||
        (end < 0 && buffer.size() - (lineEnd + 1) > MaxHeaderBytes))
      return THead::HeadersTooLarge;
    if (end < 0) return THead::Incomplete;
    const QByteArrayView header = WithoutCr(QByteArrayView(buffer).sliced(pos, end - pos));
    pos = end + 1;
    if (header.isEmpty()) break;
    if (headers.size() == MaxHeaderLines) return THead::HeadersTooLarge;
    headers.push_back(header);
  }

  const QList<QByteArray> parts = line.toByteArray().split(' ');
  if (parts.size() != 3 || !IsToken(parts[0]) || parts[1].isEmpty()) return THead::Bad;
  for (const char c : parts[1])
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return THead::Bad;
  request.Method = parts[0];
  request.Target = parts[1];
  request.Version = parts[2];
  if (request.Version != "HTTP/1.1" && request.Version != "HTTP/1.0") {
    const QByteArray& v = parts[2];
    const bool httpLike = v.size() == 8 && v.startsWith("HTTP/") && v[6] == '.' &&
                          std::isdigit(static_cast<unsigned char>(v[5])) &&
                          std::isdigit(static_cast<unsigned char>(v[7]));
    return httpLike ? THead::BadVersion : THead::Bad;
  }

  for (const QByteArrayView header : headers) {
    const qsizetype colon = header.indexOf(':');
    // No folded lines and no space before the colon (request smuggling's tools).
    if (colon <= 0 || !IsToken(header.first(colon))) return THead::Bad;
    const QByteArrayView value = header.sliced(colon + 1).trimmed();
    for (const char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return THead::Bad;
    const QByteArrayView name = header.first(colon);
    if (name.compare("Range", Qt::CaseInsensitive) == 0) {
      request.Range = value.toByteArray();
      ++request.RangeHeaders;
    } else if (name.compare("User-Agent", Qt::CaseInsensitive) == 0) {
      request.UserAgent = value.toByteArray();
    }
  }
  return THead::Complete;
}

// Decimal digits to a number; anything too large for a file saturates.
std::optional<qint64> Digits(QByteArrayView text) {
  if (text.isEmpty()) return std::nullopt;
  qint64 value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value > (std::numeric_limits<qint64>::max() - 9) / 10
                ? std::numeric_limits<qint64>::max()
                : value * 10 + (c - '0');
  }
  return value;
}

struct TRange {
  qint64 First = 0, Last = 0;  // inclusive
};
// The one byte range asked for: nullopt for the whole file (no Range, one
// that does not parse, or several ranges, which are ignored as the standard
// allows); an empty range when it cannot be satisfied.
std::optional<std::optional<TRange>> ParseRange(const TRequest& request, qint64 size) {
  if (request.RangeHeaders != 1) return std::nullopt;
  const QByteArrayView range = request.Range;
  if (!range.startsWith("bytes=") || range.contains(',')) return std::nullopt;
  const QByteArrayView spec = range.sliced(6).trimmed();
  const qsizetype dash = spec.indexOf('-');
  if (dash < 0) return std::nullopt;
  const QByteArrayView firstText = spec.first(dash).trimmed();
  const QByteArrayView lastText = spec.sliced(dash + 1).trimmed();
  if (firstText.isEmpty()) {
    const std::optional<qint64> suffix = Digits(lastText);
    if (!suffix) return std::nullopt;
    if (*suffix == 0) return std::optional<TRange>();
    return std::optional<TRange>(TRange{size - std::min(*suffix, size), size - 1});
  }
  const std::optional<qint64> first = Digits(firstText);
  if (!first) return std::nullopt;
  qint64 last = size - 1;
  if (!lastText.isEmpty()) {
    const std::optional<qint64> asked = Digits(lastText);
    if (!asked || *asked < *first) return std::nullopt;
    last = std::min(*asked, size - 1);
  }
  if (*first >= size) return std::optional<TRange>();
  return std::optional<TRange>(TRange{*first, last});
}

// %XX escapes decoded; nullopt when an escape is malformed.
std::optional<QByteArray> PercentDecoded(QByteArrayView text) {
  QByteArray bytes;
  bytes.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])) return std::nullopt;
    const auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    bytes += static_cast<char>(value(text[i + 1]) * 16 + value(text[i + 2]));
    i += 2;
  }
  return bytes;
}

// Compares all of expected whatever given holds, so the time taken does not
// tell how much of a guessed token was right.
bool SameToken(QByteArrayView expected, QByteArrayView given) {
  unsigned difference = expected.size() == given.size() ? 0 : 1;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    const char g = i < given.size() ? given[i] : 0;
    difference |= static_cast<unsigned char>(expected[i] ^ g);
  }
  return difference == 0;
}

QByteArray StatusText(int status) {
  static constexpr std::pair<int, const char*> Texts[] = {
      {200, "OK"},
      {206, "Partial Content"},
      {400, "Bad Request"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {414, "URI Too Long"},
      {416, "Range Not Satisfiable"},
      {431, "Request Header Fields Too Large"},
      {503, "Service Unavailable"},
      {505, "HTTP Version Not Supported"},
  };
  for (const auto& [code, text] : Texts)
    if (code == status) return text;
  return "Error";
}

// Headers every response carries: nothing is cached, nothing sniffed, one
// request per connection.
QByteArray ResponseHead(int status, const QByteArray& headers) {
  return "HTTP/1.1 " + QByteArray::number(status) + ' ' + StatusText(status) + "\r\n" + headers +
         "Cache-Control: no-store\r\n"
         "X-Content-Type-Options: nosniff\r\n"
         "Connection: close\r\n\r\n";
}

QByteArray ErrorResponse(int status, const QByteArray& extraHeaders = {}) {
  const QByteArray body = QByteArray::number(status) + ' ' + StatusText(status) + '\n';
  return ResponseHead(status, extraHeaders +
                                  "Content-Type: text/plain; charset=utf-8\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(body.size()) + "\r\n") +
         body;
}

// filename="..." for old clients (ASCII, no quotes or controls) and
// filename*= with the UTF-8 name for the rest.
QByteArray ContentDisposition(const QString& name) {
  QByteArray ascii;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    ascii += u >= 0x20 && u < 0x7f && u != '"' && u != '\\' ? static_cast<char>(u) : '_';
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" +
         QUrl::toPercentEncoding(name, "!#$&+-.^_`|~");
}

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

// One client's connection: its request read, the response written in chunks
// as the socket takes them, then a short wait for the client to close.
class TShareConnection final : public QObject {
public:
  enum class TState { Reading, Sending, Lingering, Closed };
  TShareConnection(QTcpSocket* socket, bool counted) : Socket(socket), Counted(counted) {
    socket->setParent(this);
    Idle.setSingleShot(true);
  }

  QTcpSocket* Socket;
  const bool Counted;  // false: turned away with 503
  QTimer Idle;
  TState State = TState::Reading;
  QByteArray Buffer;
  QString Device;
  qint64 Next = 0, End = 0;  // the file's bytes still to queue, [Next, End)
  qint64 BodyStart = 0;
  qint64 HeadLength = 0;
  qint64 Written = 0;        // all bytes the socket took, head included
  bool CarriesLast = false;  // a GET whose body ends with the file's last byte
  QElapsedTimer SinceProgress;
};

struct TShareServer::Impl {
  explicit Impl(TShareServer* owner) : q(owner) {
    Lifetime.setSingleShot(true);
    AfterDownload.setSingleShot(true);
  }

  TShareServer* q;
  QTcpServer Server;
  QTimer Lifetime, AfterDownload;
  TShareOptions Options;
  int Fd = -1;
  qint64 Size = 0;
  QByteArray NameBytes;  // the file's name as the system has it
  QByteArray Mime;
  QByteArray Disposition;
  QByteArray Token;
  QUrl Url;
  bool Serving = false;
  bool Downloaded = false;
  std::vector<TShareConnection*> Connections;

  void Accept();
  void ReadRequest(TShareConnection& c);
  void Answer(TShareConnection& c, const TRequest& request);
  void Respond(TShareConnection& c, const QByteArray& head, qint64 first, qint64 end);
  void SendMore(TShareConnection& c);
  void Written(TShareConnection& c, qint64 bytes);
  void Close(TShareConnection& c);
  void Finish(TShareServer::TEnd why);
  bool PathMatches(QByteArrayView target) const;
  void EmitProgress(TShareConnection& c, bool last);
};

void TShareServer::Impl::Accept() {
  while (QTcpSocket* socket = Server.nextPendingConnection()) {
    const auto counted = std::count_if(Connections.begin(), Connections.end(),
                                       [](const TShareConnection* c) { return c->Counted; });
    const bool full = counted >= std::max(1, Options.MaxConnections);
    if (full && static_cast<int>(Connections.size() - counted) >= MaxTurnedAway) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto* c = new TShareConnection(socket, !full);
    c->setParent(q);
    Connections.push_back(c);
    socket->setReadBufferSize(MaxRequestLine + MaxHeaderBytes);
    const QString peer = socket->peerAddress().toString();
    c->Device = peer;
    QObject::connect(socket, &QTcpSocket::readyRead, c, [this, c] { ReadRequest(*c); });
    QObject::connect(socket, &QTcpSocket::bytesWritten, c,
                     [this, c](qint64 bytes) { Written(*c, bytes); });
    QObject::connect(socket, &QTcpSocket::disconnected, c, [this, c] { Close(*c); });
    QObject::connect(&c->Idle, &QTimer::timeout, c, [this, c] { Close(*c); });
    // The whole request must be in by then, however slowly it trickles.
    c->Idle.start(Options.IdleTimeout);
    if (full)
      Respond(*c, ErrorResponse(503, "Retry-After: 5\r\n"), 0, 0);
    else if (socket->bytesAvailable() > 0)
      ReadRequest(*c);
  }
}

void TShareServer::Impl::ReadRequest(TShareConnection& c) {
  if (c.State != TShareConnection::TState::Reading) {
    c.Socket->readAll();  // after the response: whatever comes is dropped
    return;
  }
  c.Buffer += c.Socket->readAll();
  TRequest request;
  switch (ParseHead(c.Buffer, request)) {
    case THead::Incomplete:
      return;
    case THead::LineTooLong:
      return Respond(c, ErrorResponse(414), 0, 0);
    case THead::HeadersTooLarge:
      return Respond(c, ErrorResponse(431), 0, 0);
    case THead::Bad:
      return Respond(c, ErrorResponse(400), 0, 0);
    case THead::BadVersion:
      return Respond(c, ErrorResponse(505), 0, 0);
    case THead::Complete:
      return Answer(c, request);
  }
}

bool TShareServer::Impl::PathMatches(QByteArrayView target) const {
  // A query adds nothing, and some scanning apps append their own; the path
  // alone decides.
  const qsizetype query = target.indexOf('?');
  const QByteArrayView path = query < 0 ? target : target.first(query);
  if (!path.startsWith('/')) return false;
  const qsizetype slash = path.indexOf('/', 1);
  if (slash < 0) return false;
  const QByteArrayView token = path.sliced(1, slash - 1);
  const QByteArrayView name = path.sliced(slash + 1);
  // Clients differ in which characters they escape, so the name is compared
  // decoded; an escaped slash or a further segment never matches.
  const std::optional<QByteArray> decoded = PercentDecoded(name);
  const bool nameMatches = !name.contains('/') && decoded && *decoded == NameBytes;
  return SameToken(Token, token) && nameMatches;
}

void TShareServer::Impl::Answer(TShareConnection& c, const TRequest& request) {
  if (const QString device = DeviceFromUserAgent(request.UserAgent); !device.isEmpty())
    c.Device = device;
  const bool head = request.Method == "HEAD";
  if (!head && request.Method != "GET")
    return Respond(c, ErrorResponse(405, "Allow: GET, HEAD\r\n"), 0, 0);
  if (!PathMatches(request.Target)) return Respond(c, ErrorResponse(404), 0, 0);

  const std::optional<std::optional<TRange>> range = ParseRange(request, Size);
  if (range && !*range)
    return Respond(
        c, ErrorResponse(416, "Content-Range: bytes */" + QByteArray::number(Size) + "\r\n"), 0, 0);
  const qint64 first = range ? (*range)->First : 0;
  const qint64 end = range ? (*range)->Last + 1 : Size;
  QByteArray headers =
      "Content-Type: " + Mime + "\r\nContent-Length: " + QByteArray::number(end - first) + "\r\n";
  if (range)
    headers += "Content-Range: bytes " + QByteArray::number(first) + '-' +
               QByteArray::number(end - 1) + '/' + QByteArray::number(Size) + "\r\n";
  headers += "Accept-Ranges: bytes\r\nContent-Disposition: " + Disposition + "\r\n";
  c.CarriesLast = !head && end == Size;
  Respond(c, ResponseHead(range ? 206 : 200, headers), first, head ? first : end);
}

// Queues head, then the file's bytes [first, end) as the socket takes them.
void TShareServer::Impl::Respond(TShareConnection& c, const QByteArray& head, qint64 first,
                                 qint64 end) {
  c.State = TShareConnection::TState::Sending;
  c.Buffer.clear();
  c.HeadLength = head.size();
  c.BodyStart = c.Next = first;
  c.End = end;
  c.Idle.start(Options.IdleTimeout);
  c.Socket->write(head);
  SendMore(c);
}

void TShareServer::Impl::SendMore(TShareConnection& c) {
  while (c.State == TShareConnection::TState::Sending && c.Next < c.End &&
         c.Socket->bytesToWrite() < Chunk) {
    const qint64 want = std::min(Chunk, c.End - c.Next);
    QByteArray bytes(want, Qt::Uninitialized);
    ssize_t got;
    // pread: every connection keeps its own offset into the one descriptor.
    do got = ::pread(Fd, bytes.data(), static_cast<size_t>(want), c.Next);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return Close(c);  // cut short meanwhile: the response cannot be whole
    if (c.Socket->write(bytes.constData(), got) != got) return Close(c);
    c.Next += got;
  }
}

void TShareServer::Impl::EmitProgress(TShareConnection& c, bool last) {
  if (c.End <= c.BodyStart) return;
  if (!last && c.SinceProgress.isValid() && c.SinceProgress.elapsed() < ProgressEveryMs) return;
  c.SinceProgress.start();
  const qint64 sent = std::clamp<qint64>(c.Written - c.HeadLength, 0, c.End - c.BodyStart);
  emit q->Progress(c.Device, sent, Size);
}

void TShareServer::Impl::Written(TShareConnection& c, qint64 bytes) {
  if (c.State != TShareConnection::TState::Sending) return;
  c.Written += bytes;
  c.Idle.start(Options.IdleTimeout);
  SendMore(c);
  if (c.State != TShareConnection::TState::Sending) return;
  const bool whole = c.Next == c.End && c.Socket->bytesToWrite() == 0;
  if (!whole) return EmitProgress(c, false);

  // All of it is with the system: say so to the client by closing our side,
  // and wait for it to close its own.
  c.State = TShareConnection::TState::Lingering;
  ::shutdown(static_cast<int>(c.Socket->socketDescriptor()), SHUT_WR);
  c.Idle.start(std::min<std::chrono::milliseconds>(Linger, Options.IdleTimeout));
  if (c.Socket->bytesAvailable() > 0) c.Socket->readAll();
  const QString device = c.Device;
  EmitProgress(c, true);
  // A slot of Progress may have stopped the share.
  if (!c.CarriesLast || c.State == TShareConnection::TState::Closed) return;
  Downloaded = true;
  // The share never outlives its lifetime, whatever downloads come late.
  const std::chrono::milliseconds left(std::max(0, Lifetime.remainingTime()));
  AfterDownload.start(std::min(left, Options.AfterDownload));
  emit q->Downloaded(device);
}

void TShareServer::Impl::Close(TShareConnection& c) {
  if (c.State == TShareConnection::TState::Closed) return;
  c.State = TShareConnection::TState::Closed;
  c.Idle.stop();
  c.Socket->disconnect(&c);
  c.Socket->abort();
  std::erase(Connections, &c);
  c.deleteLater();
}

void TShareServer::Impl::Finish(TShareServer::TEnd why) {
  if (!Serving) return;
  Serving = false;
  Lifetime.stop();
  AfterDownload.stop();
  Server.close();
  for (TShareConnection* c : std::vector(Connections)) Close(*c);
  ::close(Fd);
  Fd = -1;
  Token.clear();
  Url.clear();
  emit q->Ended(why);
}

TShareServer::TShareServer(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {
  connect(&d->Server, &QTcpServer::newConnection, this, [this] { d->Accept(); });
  connect(&d->Lifetime, &QTimer::timeout, this,
          [this] { d->Finish(d->Downloaded ? TEnd::Downloaded : TEnd::Expired); });
  connect(&d->AfterDownload, &QTimer::timeout, this, [this] { d->Finish(TEnd::Downloaded); });
}

TShareServer::~TShareServer() {
  // Closed connections awaiting deleteLater are children, deleted after d;
  // they touch nothing of it.
  Stop();
}

std::optional<QString> TShareServer::Start(const QString& path, const TShareOptions& options) {
  Stop();
  const QHostAddress& address = options.Address;
  if (address.isNull())
    return QCoreApplication::translate("TShareServer", "没有给出共享用的本机地址");
  if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 ||
      address == QHostAddress::Any)
    return QCoreApplication::translate("TShareServer",
                                       "不能在所有地址（%1）上共享：请指定手机能访问的一个本机地址")
        .arg(address.toString());
  if (address.isBroadcast() || address.isMulticast())
    return QCoreApplication::translate("TShareServer", "%1 是广播或组播地址，不能用来共享")
        .arg(address.toString());

  const QByteArray native = NativePath(path);
  // O_NONBLOCK: a FIFO with that name must not hold the window up.
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return QCoreApplication::translate("TShareServer", "无法打开 %1：%2")
        .arg(DisplayPath(path), ErrnoText(errno));
  struct stat st {};
  std::optional<QString> refusal;
  if (::fstat(fd, &st) != 0)
    refusal = QCoreApplication::translate("TShareServer", "无法读取 %1：%2")
                  .arg(DisplayPath(path), ErrnoText(errno));
  else if (!S_ISREG(st.st_mode))
    refusal = QCoreApplication::translate("TShareServer", "%1 不是普通文件").arg(DisplayPath(path));
  else if (st.st_size == 0)
    refusal = QCoreApplication::translate("TShareServer", "%1 是空文件").arg(DisplayPath(path));
  else if (!d->Server.listen(address, options.Port))
    refusal = QCoreApplication::translate("TShareServer", "无法在 %1 端口 %2 上共享：%3")
                  .arg(address.toString())
                  .arg(options.Port)
                  .arg(d->Server.errorString());
  if (refusal) {
    ::close(fd);
    return refusal;
  }

  d->Options = options;
  d->Fd = fd;
  d->Size = st.st_size;
  d->NameBytes = native.mid(native.lastIndexOf('/') + 1);
  const QString name = DisplayPath(PathFromNative(d->NameBytes));
  d->Mime = ShareMimeType(name).toLatin1();
  d->Disposition = ContentDisposition(name);
  QByteArray random(TokenBytes, Qt::Uninitialized);
  QRandomGenerator::system()->generate(random.begin(), random.end());
  d->Token = random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  d->Url = QUrl();
  d->Url.setScheme(QStringLiteral("http"));
  d->Url.setHost(address.toString());
  d->Url.setPort(d->Server.serverPort());
  d->Url.setPath(QString::fromLatin1("/" + d->Token + "/" + d->NameBytes.toPercentEncoding()),
                 QUrl::StrictMode);
  d->Downloaded = false;
  d->Serving = true;
  d->Lifetime.start(std::max(options.Lifetime, std::chrono::milliseconds(1)));
  return std::nullopt;
}

void TShareServer::Stop() { d->Finish(TEnd::Stopped); }

bool TShareServer::Serving() const { return d->Serving; }

QUrl TShareServer::Url() const { return d->Url; }

quint16 TShareServer::Port() const { return d->Serving ? d->Server.serverPort() : 0; }

QString ShareMimeType(const QString& fileName) {
  // audio/mp4 for .m4r rather than the unregistered audio/x-m4r: Android's
  // and iOS's type tables know it, and the attachment's file name keeps .m4r,
  // which is what makes iOS offer it as a ringtone.
  static constexpr std::pair<const char*, const char*> Types[] = {
      {"mp3", "audio/mpeg"},
      {"amr", "audio/amr"},
      {"m4r", "audio/mp4"},
      {"ogg", "audio/ogg"},
  };
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
  for (const auto& [known, type] : Types)
    if (extension == QLatin1String(known)) return QString::fromLatin1(type);
  return QStringLiteral("application/octet-stream");
}

QString DeviceFromUserAgent(const QByteArray& userAgent) {
  if (userAgent.contains("iPad")) return QStringLiteral("iPad");
  if (userAgent.contains("iPhone")) return QStringLiteral("iPhone");
  const qsizetype android = userAgent.indexOf("Android");
  if (android < 0) return {};
  // "(Linux; Android 14; Pixel 7)", "(Linux; U; Android 4.0.3; ko-kr;
  // LG-L160L Build/IML74K)", "(Linux; Android 10; K)": the model is the first
  // part after the version that is no locale, no flag and not Chrome's "K".
  const qsizetype close = userAgent.indexOf(')', android);
  const QByteArray inside = userAgent.mid(android, close < 0 ? -1 : close - android);
  const QList<QByteArray> parts = inside.split(';');
  for (qsizetype i = 1; i < parts.size(); ++i) {
    QByteArray part = parts[i].trimmed();
    if (const qsizetype build = part.indexOf(" Build/"); build >= 0) part.truncate(build);
    part = part.trimmed();
    const bool locale = part.size() == 5 && (part[2] == '-' || part[2] == '_');
    if (part.isEmpty() || part == "K" || part == "U" || part == "wv" || part == "Mobile" ||
        part == "Tablet" || part.startsWith("rv:") || locale || part.size() > 40)
      continue;
    // It comes from the network and ends up in the window: printable ASCII only.
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
      continue;
    return QString::fromLatin1(part);
  }
  return QStringLiteral("Android");
}
