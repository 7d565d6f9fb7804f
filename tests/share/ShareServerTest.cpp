// The share answering the right request: the file's exact bytes, HEAD, byte
// ranges, the headers a phone needs; what Start refuses; how a share ends.
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QUrl>

#include "Processes.h"
#include "ShareFixture.h"

namespace {

constexpr qsizetype FileSize = 300 * 1024 + 17;  // several chunks, not a round number

TEST_F(ShareTest, ServesTheExactBytesWithThePhoneHeaders) {
  Share(RandomBytes(FileSize, 1));
  EXPECT_TRUE(Server.Serving());
  const QUrl url = Server.Url();
  EXPECT_EQ(url.scheme(), "http");
  EXPECT_EQ(url.host(), "127.0.0.1");
  EXPECT_EQ(url.port(), Server.Port());
  // "/" + at least 128 bits of base64url + "/ring.mp3"
  const QList<QByteArray> parts = Target.split('/');
  // Splitting "/token/ring.mp3" on '/' gives an empty part, the token and the name.
  ASSERT_EQ(parts.size(), 3);
  // 22 base64url characters carry 22 × 6 = 132 bits, the fewest that hold 128.
  EXPECT_GE(parts[1].size(), 22);
  EXPECT_EQ(parts[2], "ring.mp3");

  const TReply reply = Get(Request(Target));
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(Sha256(reply.Body), Sha256(Content));
  // Content-Length is the file size, 307217 bytes.
  EXPECT_EQ(reply.Header("content-length"), QByteArray::number(FileSize));
  EXPECT_EQ(reply.Header("content-type"), "audio/mpeg");
  EXPECT_EQ(reply.Header("accept-ranges"), "bytes");
  // The name is given both quoted and as percent-encoded UTF-8.
  EXPECT_EQ(reply.Header("content-disposition"),
            "attachment; filename=\"ring.mp3\"; filename*=UTF-8''ring.mp3");
  EXPECT_EQ(reply.Header("cache-control"), "no-store");
  EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff");
  // The server closes the connection after the body.
  EXPECT_TRUE(reply.Closed);

  // A second fetch (browsers make two) and an HTTP/1.0 client get it too.
  ExpectServes();
  // An HTTP/1.0 request, without a Host header, still gets the file.
  const TReply old = Get("GET " + Target + " HTTP/1.0\r\n\r\n");
  EXPECT_EQ(old.Status, 200);
  EXPECT_EQ(Sha256(old.Body), Sha256(Content));
}

TEST_F(ShareTest, HeadSendsTheHeadersAlone) {
  Share(RandomBytes(FileSize, 2));
  const TReply reply = Get(Request(Target, {}, "HEAD"));
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Header("content-length"), QByteArray::number(FileSize));
  // The body is empty even though Content-Length gives the full size.
  EXPECT_TRUE(reply.Body.isEmpty());
}

TEST_F(ShareTest, AnswersByteRanges) {
  Share(RandomBytes(FileSize, 3));
  const qint64 size = FileSize;
  // Each case gives the Range value, the expected status and the inclusive bounds of the body.
  // Every 200 case gets the whole file.
  struct Case {
    const char* range;
    int status;
    qint64 first, last;  // of the body, inclusive
  } cases[] = {
      {"bytes=0-0", 206, 0, 0},
      {"bytes=100-4099", 206, 100, 4099},
      {"bytes=1000-", 206, 1000, size - 1},
      {"bytes=-500", 206, size - 500, size - 1},
      {"bytes=-999999999", 206, 0, size - 1},                // suffix longer than the file
      {"bytes=10-99999999999999999999", 206, 10, size - 1},  // end past the file
      {"bytes= 5 - 9 ", 206, 5, 9},
      {"bytes=0-1,5-6", 200, 0, size - 1},  // several ranges: the whole file
      {"bytes=9-5", 200, 0, size - 1},      // does not parse: ignored
      {"lines=1-2", 200, 0, size - 1},
      {"bytes=x-", 200, 0, size - 1},
  };
  // The body and Content-Length must match the bounds; for example, "bytes=100-4099" gives 4000
  // bytes from offset 100. A 206 also carries "bytes first-last/size".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const TReply reply = Get(Request(Target, QByteArray("Range: ") + c.range + "\r\n"));
    EXPECT_EQ(reply.Status, c.status);
    EXPECT_EQ(reply.Body, Content.mid(c.first, c.last - c.first + 1));
    EXPECT_EQ(reply.Header("content-length"), QByteArray::number(c.last - c.first + 1));
    if (c.status == 206) {
      EXPECT_EQ(reply.Header("content-range"), "bytes " + QByteArray::number(c.first) + '-' +
                                                   QByteArray::number(c.last) + '/' +
                                                   QByteArray::number(size));
    }
  }
  for (const char* unsatisfiable : {"bytes=307217-", "bytes=999999-1000000", "bytes=-0"}) {
    SCOPED_TRACE(unsatisfiable);
    const TReply reply = Get(Request(Target, QByteArray("Range: ") + unsatisfiable + "\r\n"));
    EXPECT_EQ(reply.Status, 416);
    EXPECT_EQ(reply.Header("content-range"), "bytes */" + QByteArray::number(size));
    EXPECT_FALSE(reply.Raw.contains(Content.left(64)));
  }
}

TEST_F(ShareTest, ConnectionsReadAtOffsetsOfTheirOwn) {
  // A 2 MiB file, so neither transfer fits in a few reads.
  Share(RandomBytes(2 * 1024 * 1024, 4));
  const quint16 port = Server.Port();
  // Two downloads of the one descriptor, read in turns.
  const auto [first, second] = WhileServing([&] {
    TClient a(port), b(port);
    a.Send(Request(Target));
    b.Send(Request(Target, "Range: bytes=1000-\r\n"));
    QByteArray ra, rb;
    bool aClosed = false, bClosed = false;
    // Reads of 16 KiB alternate between the two, so each connection's reads must keep their own
    // position. There are at most 2000 rounds, and the loop stops once both are closed.
    for (int i = 0; i < 2000 && !(aClosed && bClosed); ++i) {
      if (!aClosed) ra += a.ReadSome(16 * 1024, 2000, &aClosed);
      if (!bClosed) rb += b.ReadSome(16 * 1024, 2000, &bClosed);
    }
    // Both raw streams are parsed only after both have closed.
    return std::pair(ParseReply(ra), ParseReply(rb));
  });
  EXPECT_EQ(Sha256(first.Body), Sha256(Content));
  // The second body must start at offset 1000 of the file.
  EXPECT_EQ(Sha256(second.Body), Sha256(Content.mid(1000)));
}

TEST_F(ShareTest, ServesTheFileOpenedAtStartWhateverItsNameLeadsToLater) {
  Share(RandomBytes(FileSize, 5));
  const QString other = QString::fromStdString(Folder.File("other.mp3"));
  ASSERT_TRUE(WriteAll(other, RandomBytes(FileSize, 6)));

  // After the file is moved away, the share must still serve its original bytes.
  ASSERT_TRUE(QFile::rename(Path, Path + ".moved"));
  ExpectServes();
  // A symlink at the old path now leads to other.mp3, whose bytes differ; ExpectServes still
  // compares against the original bytes.
  ASSERT_EQ(::symlink(other.toUtf8().constData(), Path.toUtf8().constData()), 0);
  ExpectServes();
  // Replaced by another file under the same name, as a new save does.
  ASSERT_TRUE(QFile::remove(Path));
  ASSERT_TRUE(QFile::copy(other, Path));
  // A new file at the same path must not change what is served.
  ExpectServes();
}

TEST_F(ShareTest, ContentDispositionKeepsAwkwardNamesInsideTheHeader) {
  // The name holds non-ASCII characters, a space, quotes, a backslash and a percent sign.
  Share(RandomBytes(1000, 7), Local(), QString::fromUtf8("铃声 \"a\\b\" 100%.m4r"));
  const TReply reply = Get(Request(Target));
  ASSERT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Header("content-type"), "audio/mp4");
  // In the quoted filename each non-ASCII character, quote and backslash becomes '_', while the
  // space and the % stay. filename* percent-encodes the name's UTF-8 bytes in full.
  EXPECT_EQ(reply.Header("content-disposition"),
            "attachment; filename=\"__ _a_b_ 100%.m4r\"; "
            "filename*=UTF-8''%E9%93%83%E5%A3%B0%20%22a%5Cb%22%20100%25.m4r");
  // The URL's last segment decodes back to the exact name.
  EXPECT_EQ(QUrl::fromPercentEncoding(Target.split('/').last()),
            QString::fromUtf8("铃声 \"a\\b\" 100%.m4r"));
}

TEST_F(ShareTest, StartRefusesWhatItCannotShare) {
  const QString song = QString::fromStdString(Folder.File("song.mp3"));
  const QString empty = QString::fromStdString(Folder.File("empty.mp3"));
  // song.mp3 holds only three bytes; only the address in each case makes Start refuse it.
  ASSERT_TRUE(WriteAll(song, "ID3"));
  ASSERT_TRUE(WriteAll(empty, {}));
  const auto with = [](QHostAddress address) {
    TShareOptions options = Local();
    options.Address = address;
    return options;
  };
  // Wildcard, broadcast, multicast, null and foreign addresses are refused, as are a missing file,
  // a folder and an empty file.
  struct Case {
    const char* what;
    QString path;
    TShareOptions options;
  } cases[] = {
      {"any IPv4", song, with(QHostAddress(QHostAddress::AnyIPv4))},
      {"any IPv6", song, with(QHostAddress(QHostAddress::AnyIPv6))},
      {"any", song, with(QHostAddress(QHostAddress::Any))},
      {"broadcast", song, with(QHostAddress(QHostAddress::Broadcast))},
      {"multicast", song, with(QHostAddress(QStringLiteral("224.0.0.1")))},
      {"no address", song, with(QHostAddress())},
      {"an address not of this machine", song, with(QHostAddress(QStringLiteral("192.0.2.1")))},
      {"missing file", QString::fromStdString(Folder.File("missing.mp3")), Local()},
      {"folder", QString::fromStdString(Folder.Path().string()), Local()},
      {"empty file", empty, Local()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QSignalSpy ended(&Server, &TShareServer::Ended);
    // An empty optional means Start succeeded; a value is the refusal message.
    const std::optional<QString> refusal = Server.Start(c.path, c.options);
    ASSERT_TRUE(refusal);
    EXPECT_FALSE(refusal->isEmpty());
    // The message must fit on one line.
    EXPECT_FALSE(refusal->contains('\n'));
    EXPECT_FALSE(Server.Serving());
    EXPECT_TRUE(Server.Url().isEmpty());
    // No share was running, so a refused Start must emit no Ended.
    EXPECT_EQ(ended.count(), 0);
  }
}

// The listening socket as ss sees it: the address given, not a wildcard.
TEST_F(ShareTest, ListensOnTheGivenAddressAlone) {
  // Share restarts the server for each loopback address in turn.
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    TShareOptions options = Local();
    options.Address = QHostAddress(QString::fromLatin1(host));
    Share(RandomBytes(1000, 8), options);
    const QByteArray port = QByteArray::number(Server.Port());
    // ss -ltnH lists listening TCP sockets without a header line; the fourth field is the local
    // address and port.
    const TRun ss = RunProgram({"ss", "-ltnH"}, 10000);
    ASSERT_EQ(ss.exitCode, 0) << ss.err;
    QByteArrayList locals;
    for (const QByteArray& line : QByteArray::fromStdString(ss.out).split('\n')) {
      const QByteArrayList fields = line.simplified().split(' ');
      // Keeps only the local endpoints that end in this share's port.
      if (fields.size() >= 4 && fields[3].endsWith(':' + port)) locals << fields[3];
    }
    const QByteArray expected =
        QByteArray(host) == "::1" ? "[::1]:" + port : QByteArray(host) + ':' + port;
    // Exactly one listener must match, on the given address and not a wildcard.
    EXPECT_EQ(locals, QByteArrayList{expected});
    // Reached at its address, and not at the other loopback one.
    const quint16 p = Server.Port();
    const char* other = QByteArray(host) == "::1" ? "127.0.0.1" : "::1";
    const auto [reply, elsewhere] = WhileServing([&] {
      // The share answers at its own address, while a connection to the other loopback address
      // must fail.
      return std::pair(Exchange(p, Request(Target), 5000, host), TClient(p, other).Connected());
    });
    EXPECT_EQ(Sha256(reply.Body), Sha256(Content));
    EXPECT_FALSE(elsewhere);
  }
}

TEST_F(ShareTest, ReportsProgressAndTheDownloadWithTheDevice) {
  Share(RandomBytes(FileSize, 9));
  QSignalSpy progress(&Server, &TShareServer::Progress);
  QSignalSpy downloaded(&Server, &TShareServer::Downloaded);
  // A phone's User-Agent, which must name the device "Pixel 7".
  const QByteArray pixel =
      "User-Agent: Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 Chrome/120\r\n";
  EXPECT_EQ(Get(Request(Target, pixel)).Status, 200);
  // One download, reported with the device name.
  ASSERT_EQ(downloaded.count(), 1);
  EXPECT_EQ(downloaded[0][0].toString(), "Pixel 7");
  ASSERT_GE(progress.count(), 1);
  // Each Progress emission carries device, bytes sent and total; at the end both counts equal the
  // file size.
  const QList<QVariant> last = progress.last();
  EXPECT_EQ(last[0].toString(), "Pixel 7");
  EXPECT_EQ(last[1].toLongLong(), FileSize);
  EXPECT_EQ(last[2].toLongLong(), FileSize);
  // No emission may report more than the file size.
  for (const QList<QVariant>& p : progress) EXPECT_LE(p[1].toLongLong(), FileSize);

  // Without a User-Agent the phone is its address.
  EXPECT_EQ(Get(Request(Target)).Status, 200);
  ASSERT_EQ(downloaded.count(), 2);
  // Without a User-Agent the device is the peer's address.
  EXPECT_EQ(downloaded[1][0].toString(), "127.0.0.1");
}

// What counts as a download: a body that ends with the file's last byte.
TEST_F(ShareTest, OnlyAResponseWithTheLastByteIsADownload) {
  Share(RandomBytes(FileSize, 10));
  QSignalSpy downloaded(&Server, &TShareServer::Downloaded);
  // HEAD, a range that stops before the last byte, a 416 and a 404 must none of them count as a
  // download.
  EXPECT_EQ(Get(Request(Target, {}, "HEAD")).Status, 200);
  EXPECT_EQ(Get(Request(Target, "Range: bytes=0-99\r\n")).Status, 206);
  EXPECT_EQ(Get(Request(Target, "Range: bytes=999999-\r\n")).Status, 416);
  EXPECT_EQ(Get(Request(Target + "x")).Status, 404);
  EXPECT_EQ(downloaded.count(), 0);
  // The last 10 bytes include the final byte, so this one counts.
  EXPECT_EQ(Get(Request(Target, "Range: bytes=-10\r\n")).Status, 206);
  EXPECT_EQ(downloaded.count(), 1);
}

TEST_F(ShareTest, ExpiresUnusedAfterItsLifetime) {
  TShareOptions options = Local();
  // 300 ms of lifetime and no request, so the share must end as Expired.
  options.Lifetime = std::chrono::milliseconds(300);
  Share(RandomBytes(1000, 11), options);
  const quint16 port = Server.Port();
  QSignalSpy ended(&Server, &TShareServer::Ended);
  ASSERT_TRUE(ended.wait(5000));
  EXPECT_EQ(ended[0][0].value<TShareServer::TEnd>(), TShareServer::TEnd::Expired);
  EXPECT_FALSE(Server.Serving());
  EXPECT_TRUE(Server.Url().isEmpty());
  // After the end the port no longer accepts connections.
  EXPECT_FALSE(TClient(port).Connected());
}

TEST_F(ShareTest, EndsAfterTheWaitFollowingTheLastDownload) {
  TShareOptions options = Local();
  // The share ends 600 ms after its last download.
  options.AfterDownload = std::chrono::milliseconds(600);
  Share(RandomBytes(FileSize, 12), options);
  QSignalSpy ended(&Server, &TShareServer::Ended);
  ExpectServes();
  // The browser's second fetch within the wait is served and starts it again.
  ExpectServes();
  // Each download restarts the 600 ms wait, so nothing has ended yet.
  EXPECT_EQ(ended.count(), 0);
  ASSERT_TRUE(ended.wait(5000));
  EXPECT_EQ(ended.count(), 1);
  EXPECT_EQ(ended[0][0].value<TShareServer::TEnd>(), TShareServer::TEnd::Downloaded);
  EXPECT_FALSE(Server.Serving());
}

TEST_F(ShareTest, NeverOutlivesItsLifetime) {
  TShareOptions options = Local();
  // A download happens within the 700 ms lifetime, so the end reason is Downloaded. The share must
  // still end well within 5 seconds.
  options.Lifetime = std::chrono::milliseconds(700);
  Share(RandomBytes(1000, 13), options);
  QElapsedTimer clock;
  clock.start();
  QSignalSpy ended(&Server, &TShareServer::Ended);
  ExpectServes();
  ASSERT_TRUE(ended.wait(5000));
  EXPECT_EQ(ended[0][0].value<TShareServer::TEnd>(), TShareServer::TEnd::Downloaded);
  EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(ShareTest, StopRestartAndDestructionEndTheShare) {
  Share(RandomBytes(1000, 14));
  const QByteArray firstTarget = Target;
  QSignalSpy ended(&Server, &TShareServer::Ended);

  // A new Start ends the running share and makes a new token.
  Share(RandomBytes(1000, 15));
  // The running share ended with Stopped when the new one started.
  ASSERT_EQ(ended.count(), 1);
  EXPECT_EQ(ended[0][0].value<TShareServer::TEnd>(), TShareServer::TEnd::Stopped);
  EXPECT_NE(Target, firstTarget);
  // The old token is unknown to the new share.
  EXPECT_EQ(Get(Request(firstTarget)).Status, 404);
  ExpectServes();

  const quint16 port = Server.Port();
  // Stop ends the share with Stopped and closes the port.
  Server.Stop();
  ASSERT_EQ(ended.count(), 2);
  EXPECT_EQ(ended[1][0].value<TShareServer::TEnd>(), TShareServer::TEnd::Stopped);
  EXPECT_FALSE(Server.Serving());
  EXPECT_FALSE(TClient(port).Connected());
  // A second Stop emits nothing more.
  Server.Stop();
  EXPECT_EQ(ended.count(), 2);

  auto server = std::make_unique<TShareServer>();
  TShareOptions options = Local();
  // The spy is attached after Start, so it counts only what destroying a serving server emits: one
  // Ended with Stopped.
  ASSERT_FALSE(server->Start(Path, options));
  QSignalSpy destroyedEnd(server.get(), &TShareServer::Ended);
  server.reset();
  ASSERT_EQ(destroyedEnd.count(), 1);
  EXPECT_EQ(destroyedEnd[0][0].value<TShareServer::TEnd>(), TShareServer::TEnd::Stopped);
}

}  // namespace
