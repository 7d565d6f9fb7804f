// Requests the share must turn away without a byte of the file, the limits
// that keep a client from holding it, and a fuzzer; after each the right
// request is still served.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <random>

#include "ShareFixture.h"

namespace {

// The file's first 32 bytes are the marker that no turned-away reply may contain.
constexpr qsizetype FileSize = 200 * 1024;

// One bad request and the status it must get.
struct RequestCase {
  const char* what;
  QByteArray request;
  int status;  // 0: dropped without an answer
};

TEST_F(ShareTest, TurnsAwayEveryOtherRequest) {
  // Target is "/token/name", so splitting on '/' gives an empty part, then the token, then the
  // name.
  Share(RandomBytes(FileSize, 21));
  const QByteArray token = Target.split('/')[1];
  const QByteArray name = Target.split('/')[2];
  QByteArray wrongToken = token;
  // Swapping the first character for B if it is A, and for A otherwise, always gives a token of
  // the same length that differs.
  wrongToken[0] = wrongToken[0] == 'A' ? 'B' : 'A';
  // A 3000-character name makes the request line long enough to be refused with 414.
  const QByteArray longLine = Request("/" + token + "/" + QByteArray(3000, 'a'));
  // A single header of over 9000 bytes, like 65 headers, must be refused with 431.
  const QByteArray longHeader = Request(Target, "X-Long: " + QByteArray(9000, 'h') + "\r\n");
  QByteArray manyHeaders;
  // Each of the 65 headers is a short "X-<i>: 1" line, so only their count can trip the limit.
  for (int i = 0; i < 65; ++i) manyHeaders += "X-" + QByteArray::number(i) + ": 1\r\n";

  // Paths that are not the exact one get 404. Methods other than GET and HEAD get 405, including
  // lower-case "get", so methods are matched case-sensitively. A version other than HTTP/1.x gets
  // 505, broken syntax gets 400, and the size limits get 414 or 431.
  const RequestCase cases[] = {
      {"wrong token", Request("/" + wrongToken + "/" + name), 404},
      {"shortened token", Request("/" + token.chopped(1) + "/" + name), 404},
      {"token alone", Request("/" + token), 404},
      {"token and slash", Request("/" + token + "/"), 404},
      {"root", Request("/"), 404},
      {"other name", Request("/" + token + "/other.mp3"), 404},
      {"name without extension", Request("/" + token + "/ring"), 404},
      {"extra segment in front", Request("/x/" + token + "/" + name), 404},
      {"extra segment behind", Request(Target + "/"), 404},
      {"dot dot", Request("/" + token + "/../" + token + "/" + name), 404},
      {"encoded dot dot", Request("/" + token + "/%2e%2e/" + name), 404},
      {"encoded slash", Request("/" + token + "%2F" + name), 404},
      {"encoded slash in name", Request("/" + token + "/x%2f" + name), 404},
      {"broken escape", Request("/" + token + "/ring.mp%3"), 404},
      {"absolute form", Request("http://127.0.0.1" + Target), 404},
      {"asterisk", Request("*"), 404},
      {"POST", Request(Target, "Content-Length: 0\r\n", "POST"), 405},
      {"PUT", Request(Target, "Content-Length: 3\r\n", "PUT") + "abc", 405},
      {"DELETE", Request(Target, {}, "DELETE"), 405},
      {"OPTIONS", Request(Target, {}, "OPTIONS"), 405},
      {"lower-case get", Request(Target, {}, "get"), 405},
      {"HTTP/2.0", "GET " + Target + " HTTP/2.0\r\n\r\n", 505},
      {"no version", "GET " + Target + "\r\n\r\n", 400},
      {"two spaces", "GET  " + Target + " HTTP/1.1\r\n\r\n", 400},
      {"not HTTP", "GET " + Target + " FTP/1.1\r\n\r\n", 400},
      {"header without colon", Request(Target, "Range bytes=0-1\r\n"), 400},
      {"space before colon", Request(Target, "Range : bytes=0-1\r\n"), 400},
      {"folded header", Request(Target, "X-A: 1\r\n  2\r\n"), 400},
      {"control byte in header", Request(Target, "X-A: 1\x01\r\n"), 400},
      {"NUL in target", Request(Target + QByteArray(1, '\0')), 400},
      {"leading empty line", "\r\n" + Request(Target), 400},
      {"over-long request line", longLine, 414},
      {"over-long header", longHeader, 431},
      {"too many headers", Request(Target, manyHeaders), 431},
  };
  // After every case the good request must still be served, so no bad request may leave the server
  // stuck or stopped.
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TReply reply = Get(c.request);
    // Every turned-away request ends with the server closing the connection.
    EXPECT_TRUE(reply.Closed);
    // On failure, the first 200 raw bytes show what came back instead.
    EXPECT_EQ(reply.Status, c.status) << reply.Raw.left(200).constData();
    EXPECT_FALSE(reply.Raw.contains(Content.left(32)));
    // A 405 must also say which methods are allowed.
    if (c.status == 405) {
      EXPECT_EQ(reply.Header("allow"), "GET, HEAD");
    }
    ExpectServes();
  }
}

// The exact path in other spellings that mean it.
TEST_F(ShareTest, AcceptsTheNameInAnyEscapingAndIgnoresAQuery) {
  Share(RandomBytes(FileSize, 22));
  const QByteArray token = Target.split('/')[1];
  // %72 is 'r' and %2E is '.', so the first target decodes to the exact name. The other two add a
  // query, with and without text, which the server ignores.
  for (const QByteArray& target :
       {"/" + token + "/%72ing%2Emp3", "/" + token + "/ring.mp3?from=scanner",
        "/" + token + "/ring.mp3?"}) {
    SCOPED_TRACE(target.constData());
    const TReply reply = Get(Request(target));
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(Sha256(reply.Body), Sha256(Content));
  }
  // Bare line feeds, as some simple clients send.
  const TReply bare = Get("GET " + Target + " HTTP/1.1\nHost: x\n\n");
  // A request whose lines end in bare LF is served in full, as one ending in CRLF is.
  EXPECT_EQ(bare.Status, 200);
  EXPECT_EQ(Sha256(bare.Body), Sha256(Content));
}

TEST_F(ShareTest, DropsARequestThatTricklesInTooSlowly) {
  TShareOptions options = Local();
  // A 400 ms idle timeout, far below the 3000 ms the test allows before the drop.
  options.IdleTimeout = std::chrono::milliseconds(400);
  Share(RandomBytes(FileSize, 23), options);
  const quint16 port = Server.Port();
  struct Outcome {
    QByteArray received;
    bool closed = false;
    qint64 ms = 0;
  };
  // A byte every 100 ms keeps the connection busy but never completes the
  // request: the deadline counts from the connection, not from the last byte.
  const Outcome trickle = WhileServing([&] {
    Outcome outcome;
    TClient client(port);
    QElapsedTimer clock;
    clock.start();
    const QByteArray request = Request(Target);
    // All bytes but the last are sent one at a time, so the request never completes. After each
    // byte the client waits up to 100 ms for a reply, and it stops once it sees the close.
    for (qsizetype i = 0; i < request.size() - 1 && !outcome.closed; ++i) {
      if (!client.Send(request.mid(i, 1))) break;
      outcome.received += client.ReadSome(1024, 100, &outcome.closed);
      // The 5-second cap keeps the client bounded if the server never drops it.
      if (clock.elapsed() > 5000) break;
    }
    // If the loop ended without seeing the close, the client waits up to 3 seconds more for it.
    if (!outcome.closed) outcome.received += client.ReadToEnd(3000, &outcome.closed);
    outcome.ms = clock.elapsed();
    return outcome;
  });
  // The server must close without sending a byte, within 3 seconds of the connection.
  EXPECT_TRUE(trickle.closed);
  EXPECT_TRUE(trickle.received.isEmpty());
  EXPECT_LT(trickle.ms, 3000);
  ExpectServes();
}

TEST_F(ShareTest, DropsATransferTheClientStopsReading) {
  TShareOptions options = Local();
  options.IdleTimeout = std::chrono::milliseconds(400);
  // Larger than what the socket buffers of both ends hold.
  Share(RandomBytes(48 * 1024 * 1024, 24), options);
  // A transfer that is dropped must not be reported as a download.
  QSignalSpy downloaded(&Server, &TShareServer::Downloaded);
  const quint16 port = Server.Port();
  const auto [received, closed] = WhileServing([&] {
    TClient client(port);
    client.Send(Request(Target));
    // The client reads nothing for 1500 ms, so the server's writes stall past its 400 ms idle
    // timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    bool ended = false;
    // Reading afterwards drains whatever was buffered, then must meet the close.
    const QByteArray bytes = client.ReadToEnd(10000, &ended);
    return std::pair(bytes.size(), ended);
  });
  EXPECT_TRUE(closed);
  EXPECT_LT(received, Content.size());
  EXPECT_EQ(downloaded.count(), 0);
}

TEST_F(ShareTest, TurnsAwayConnectionsBeyondTheLimit) {
  TShareOptions options = Local();
  // Only two connections may be open at once; the 2-second idle timeout bounds how long the two
  // holders last.
  options.MaxConnections = 2;
  options.IdleTimeout = std::chrono::seconds(2);
  Share(RandomBytes(FileSize, 25), options);
  const quint16 port = Server.Port();
  const auto [extra, afterwards] = WhileServing([&] {
    TReply turnedAway;
    {
      // Two connections hold the share with requests not yet whole.
      TClient first(port), second(port);
      // "GET /" has no line end, so each request stays incomplete and its connection takes up one
      // of the two slots.
      first.Send("GET /");
      second.Send("GET /");
      // The pause gives the server time to accept both before the third connection arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // The third connection must get 503 and a close; its client gives up after 1.5 seconds.
      turnedAway = Exchange(port, Request(Target), 1500);
    }
    // Once they are gone the share serves again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Leaving the block closed both holders. After the pause, a fresh exchange must get the file.
    return std::pair(turnedAway, Exchange(port, Request(Target)));
  });
  EXPECT_TRUE(extra.Closed);
  EXPECT_EQ(extra.Status, 503);
  EXPECT_FALSE(extra.Raw.contains(Content.left(32)));
  EXPECT_EQ(afterwards.Status, 200);
  EXPECT_EQ(Sha256(afterwards.Body), Sha256(Content));
}

// Random and mangled requests, none with the right token, then the right one.
TEST_F(ShareTest, SurvivesAThousandMalformedRequests) {
  TShareOptions options = Local();
  // The 300 ms idle timeout ends requests that never complete; 16 slots leave room for connections
  // still closing.
  options.IdleTimeout = std::chrono::milliseconds(300);
  options.MaxConnections = 16;
  Share(RandomBytes(FileSize, 26), options);
  const quint16 port = Server.Port();
  QByteArray wrong = Target;
  // Index 1 is the token's first character, after the leading slash, so every generated target has
  // the wrong token.
  wrong[1] = wrong[1] == 'A' ? 'B' : 'A';
  const QByteArray marker = Content.left(32);

  // requests counts finished exchanges, fileBytes counts replies that carried file bytes or a
  // success status, and served records the final good request.
  struct Result {
    int requests = 0;
    int fileBytes = 0;
    int served = 0;
  };
  const Result result = WhileServing([&] {
    // The fixed seed makes the same sequence of requests on every run.
    std::mt19937 random(20261213);
    // pick(n) maps the next draw to 0..n-1 by its remainder.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const QByteArray methods[] = {"GET", "HEAD", "POST", "G\0T", "GETGETGET", "", "\xff"};
    const QByteArray versions[] = {"HTTP/1.1", "HTTP/1.0", "HTTP/1.", "HTTP/9.9", "", "HTTP/1.1 x"};
    // Range values: open-ended, empty, negative, reversed, overflowing, multiple and malformed.
    const QByteArray ranges[] = {"bytes=0-",
                                 "bytes=-",
                                 "bytes=--1",
                                 "bytes=1-0",
                                 "bytes=99999999999999999999-",
                                 "bytes=-99999999999999999999",
                                 "bytes=0-1,2-3",
                                 "bytes",
                                 "=",
                                 ""};
    Result r;
    QElapsedTimer clock;
    clock.start();
    // The loop stops after 1000 requests or 20 seconds, whichever comes first.
    for (int i = 0; i < 1000 && clock.elapsed() < 20000; ++i) {
      QByteArray request;
      // pick(4) takes cases 0 and 1 a quarter of the time each, and the default half the time.
      switch (pick(4)) {
        case 0:  // noise
          // Noise is 0 to 2999 random bytes.
          request.resize(pick(3000));
          for (char& b : request) b = static_cast<char>(random());
          break;
        case 1: {  // a request line and headers of odd parts
          // A method, a prefix of the wrong target from empty to whole, and a version.
          request = methods[pick(7)] + ' ' + wrong.left(pick(wrong.size() + 1)) + ' ' +
                    versions[pick(6)] + "\r\n";
          // Adds 0 to 7 pairs of a Range header and a User-Agent with up to 99 semicolons.
          for (int h = pick(8); h > 0; --h)
            request += "Range: " + ranges[pick(10)] + "\r\nUser-Agent: (Android " +
                       QByteArray(pick(100), ';') + ")\r\n";
          // Half the time the blank line ending the headers is left off.
          request += pick(2) ? "\r\n" : "";
          break;
        }
        default: {  // the good request with the wrong token, bytes flipped, cut or doubled
          request = Request(wrong, "Range: " + ranges[pick(10)] + "\r\n");
          // Up to 5 random bytes are overwritten. A third of the time the request is cut at a
          // random length, and a fifth of the time it is doubled, so a second request follows the
          // first.
          for (int flips = pick(6); flips > 0; --flips)
            request[pick(request.size())] = static_cast<char>(random());
          if (pick(3) == 0) request.truncate(pick(request.size()));
          if (pick(5) == 0) request += request;
          break;
        }
      }
      TClient client(port);
      // A refused connection is skipped and not counted.
      if (!client.Connected()) continue;
      client.Send(request);
      // Most end at once; those still waiting for their request's end meet
      // the idle timeout.
      client.ShutdownWrite();
      // Waits up to 3 seconds for the server to close.
      const QByteArray reply = client.ReadToEnd(3000);
      ++r.requests;
      // Any success status, or the marker anywhere in the reply, counts as leaked file bytes.
      if (reply.contains(marker) || reply.startsWith("HTTP/1.1 200") ||
          reply.startsWith("HTTP/1.1 206"))
        ++r.fileBytes;
    }
    // After the storm, the exact request must still return the whole file.
    const TReply good = Exchange(port, Request(Target));
    r.served = good.Status == 200 && good.Body == Content;
    return r;
  });
  // At least 900 exchanges must have finished within the 20-second budget.
  EXPECT_GE(result.requests, 900);
  EXPECT_EQ(result.fileBytes, 0);
  EXPECT_TRUE(result.served);
  // The storm must not have ended the share.
  EXPECT_TRUE(Server.Serving());
}

}  // namespace
