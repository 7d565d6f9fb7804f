// chimora-share as a process: its usage errors, a share that expires unused,
// a download through 127.0.0.1, a signal; its address and QR code printed.
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>

#include "QrCode.h"
#include "ShareFixture.h"

namespace {

// The tool's path comes from a build-time macro, so each test runs the binary the build produced.
const QString Tool = QStringLiteral(CHIMORA_SHARE_PATH);

// The URL line of the tool's output, read while it runs.
QByteArray WaitForUrl(QProcess& tool, QByteArray& out) {
  QElapsedTimer clock;
  clock.start();
  // The whole wait is capped at 10 s. A line counts only once its newline is also in out, so a URL
  // that arrived half-way is never returned.
  while (clock.elapsed() < 10000) {
    for (const QByteArray& line : out.split('\n'))
      if (line.startsWith("http://") && out.contains(line + '\n')) return line;
    // A one-second wait with nothing new ends the loop only if the tool has already exited; a tool
    // still running but silent is polled again until the 10 s run out.
    if (!tool.waitForReadyRead(1000) && tool.state() == QProcess::NotRunning) break;
    out += tool.readAllStandardOutput();
  }
  // Empty means no complete URL line came before the limit or the tool's exit.
  return {};
}

// The code's text blocks as the tool prints them: those of its URL.
void ExpectQrOf(const QByteArray& out, const QByteArray& url) {
  // The same URL is encoded here, and the output must hold exactly that code's terminal text, so a
  // code printed for any other text fails; a URL too long to encode fails the assertion first.
  const std::optional<TQrCode> code = EncodeQr(url);
  ASSERT_TRUE(code);
  EXPECT_TRUE(QString::fromUtf8(out).contains(QrTerminalText(*code))) << out.constData();
}

class ShareToolTest : public ShareTest {
protected:
  void SetUp() override {
    // 100 KiB of random bytes are written as the shared file; Content is kept so a download can be
    // compared by hash.
    song = QString::fromStdString(Folder.File("ring.mp3"));
    Content = RandomBytes(100 * 1024, 31);
    ASSERT_TRUE(WriteAll(song, Content));
  }
  QString song;
};

TEST_F(ShareToolTest, RefusesBadUsage) {
  const QString missing = QString::fromStdString(Folder.File("missing.mp3"));
  const QString l = QStringLiteral("127.0.0.1");
  // Every case below must end with status 2. They cover no arguments, an unknown option, two
  // files, a missing file, a folder, an invalid address, wildcard addresses, an option without its
  // value, ports out of range or not numeric, minutes that are zero, negative, not finite or 1441,
  // and a non-numeric value given with "=".
  const QStringList cases[] = {
      {},
      {"--bogus", song},
      {song, song},
      {missing, "--address", l},
      {QString::fromStdString(Folder.Path().string()), "--address", l},
      {song, "--address", "300.1.1.1"},
      {song, "--address", "0.0.0.0"},
      {song, "--address", "::"},
      {song, "--address"},
      {song, "--address", l, "--port", "70000"},
      {song, "--address", l, "--port", "-1"},
      {song, "--address", l, "--port", "http"},
      {song, "--address", l, "--minutes", "0"},
      {song, "--address", l, "--minutes", "-3"},
      {song, "--address", l, "--minutes", "nan"},
      {song, "--address", l, "--minutes", "inf"},
      {song, "--address", l, "--minutes", "1441"},
      {song, "--address", l, "--minutes=soon"},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(qPrintable(args.join(' ')));
    const TChildRun run = RunChild(Tool, args, 20000);
    // A usage error must exit 2, prefix stderr with the tool's name and never print a share URL.
    EXPECT_EQ(run.exitCode, 2) << run.err.constData();
    EXPECT_TRUE(run.err.startsWith("chimora-share: ")) << run.err.constData();
    EXPECT_FALSE(run.out.contains("http://"));
  }
  // Help is not an error: it exits 0 and prints the usage on standard output.
  const TChildRun help = RunChild(Tool, {"--help"}, 20000);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains("usage: chimora-share FILE"));
  EXPECT_TRUE(help.out.contains("Exit status"));
}

TEST_F(ShareToolTest, ExpiresUnusedWithStatusOne) {
  // 0.01 minutes is 0.6 s, so the share lapses with no client, which must give status 1 and
  // "expired" on stderr.
  const TChildRun run =
      RunChild(Tool, {"--address", "127.0.0.1", "--minutes", "0.01", song}, 20000);
  EXPECT_EQ(run.exitCode, 1) << run.err.constData();
  const qsizetype at = run.out.indexOf("http://127.0.0.1:");
  ASSERT_GE(at, 0) << run.out.constData();
  // The URL runs from its scheme to the end of its line.
  const QByteArray url = run.out.mid(at, run.out.indexOf('\n', at) - at);
  EXPECT_TRUE(url.endsWith("/ring.mp3"));
  ExpectQrOf(run.out, url);
  EXPECT_TRUE(run.err.contains("expired")) << run.err.constData();
}

TEST_F(ShareToolTest, ExitsZeroAfterADownload) {
  QProcess tool;
  // Port 0 lets the system pick the port, and 0.05 minutes leaves 3 s to download. The tool must
  // therefore be read while it runs rather than waited for.
  tool.start(Tool, {"--address", "127.0.0.1", "--port", "0", "--minutes=0.05", song});
  ASSERT_TRUE(tool.waitForStarted(10000));
  QByteArray out;
  const QByteArray url = WaitForUrl(tool, out);
  ASSERT_FALSE(url.isEmpty()) << out.constData();
  const QUrl parsed = QUrl::fromEncoded(url);
  // The request goes to the printed port and path, with a phone's user agent, so the tool's report
  // can name the device.
  const TReply reply =
      Exchange(static_cast<quint16>(parsed.port()),
               Request(parsed.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority),
                       "User-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 17_1)\r\n"));
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(Sha256(reply.Body), Sha256(Content));
  // After one download the tool must stop by itself with status 0, and its report must name the
  // client taken from the user agent.
  ASSERT_TRUE(tool.waitForFinished(15000));
  out += tool.readAllStandardOutput();
  EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
  EXPECT_TRUE(out.contains("downloaded by iPhone")) << out.constData();
  ExpectQrOf(out, url);
}

TEST_F(ShareToolTest, EndsOnASignal) {
  // The signal is sent only after the URL is printed, so the server is already up. Each signal
  // must give a normal exit with status 1 and "stopped" on stderr.
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    QProcess tool;
    tool.start(Tool, {"--address", "127.0.0.1", song});
    ASSERT_TRUE(tool.waitForStarted(10000));
    QByteArray out;
    ASSERT_FALSE(WaitForUrl(tool, out).isEmpty()) << out.constData();
    ::kill(static_cast<pid_t>(tool.processId()), signal);
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_TRUE(tool.readAllStandardError().contains("stopped"));
  }
}

}  // namespace
