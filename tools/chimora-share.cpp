// chimora-share: one ringtone to a phone on the local network, by the QR code
// of its address printed in the terminal.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <variant>

#include "LocalAddress.h"
#include "NativePath.h"
#include "QrCode.h"
#include "ShareServer.h"

namespace {

// The upper limit for --minutes, one day; both Usage and Parse show it through arg().
constexpr double LongestMinutes = 24 * 60;

// The parsed command line. When an option is absent, Port stays 0, Minutes stays 10 and Address
// stays empty.
struct TShareCommand {
  QString File;
  std::optional<QHostAddress> Address;
  quint16 Port = 0;
  double Minutes = 10;
  bool Help = false;
};

QString Usage() {
  return QStringLiteral(
             "usage: chimora-share FILE [--address ADDR] [--port N] [--minutes N]\n"
             "\n"
             "Shares FILE (a ringtone) with a phone on the same network: prints the address\n"
             "to open and its QR code, then serves that one file over HTTP until a phone\n"
             "has downloaded it (and 30 s more for the browser's second fetch) or the time\n"
             "runs out. The address carries a random token; nothing else is served. What\n"
             "is served is the file as opened at the start, whatever its name later leads to.\n"
             "\n"
             "  --address ADDR  the local address to listen on (default: the first one a\n"
             "                  phone can reach, the default route's interface first);\n"
             "                  never 0.0.0.0 or ::\n"
             "  --port N        the port (default 0: a free one)\n"
             "  --minutes N     how long the share lasts at most (default 10; fractions\n"
             "                  allowed, at most %1)\n"
             "  --help          this text\n"
             "\n"
             "Downloads are reported on standard output; on a terminal the progress\n"
             "follows on standard error. Ctrl+C (SIGINT) or SIGTERM ends the share.\n"
             "Exit status: 0 the file was downloaded, 1 the share ended unused, 2 bad\n"
             "usage or the share could not start.\n")
      .arg(LongestMinutes);
}

// Returns either the command or an error message, which main prints with the usage. Exactly one
// file is required unless --help was seen. When an option is repeated, the later value overwrites
// the earlier one.
std::variant<TShareCommand, QString> Parse(const QStringList& arguments) {
  TShareCommand command;
  QStringList files;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString argument = arguments[i];
    // Arguments without a leading '-', a lone "-", and everything after "--" are all collected as
    // file names.
    if (optionsEnded || !argument.startsWith('-') || argument == QLatin1String("-")) {
      files << argument;
      continue;
    }
    if (argument == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
      command.Help = true;
      continue;
    }
    QString value;
    // "--port=8080" splits at the first '=' into "--port" and "8080". The equals > 0 test keeps an
    // argument that starts with "=" whole. An unknown option without '=' keeps an empty value and
    // falls through to the "unknown option" error.
    if (const qsizetype equals = argument.indexOf('='); equals > 0) {
      value = argument.mid(equals + 1);
      argument.truncate(equals);
    } else if (argument == QLatin1String("--address") || argument == QLatin1String("--port") ||
               argument == QLatin1String("--minutes")) {
      // The next argument is taken as the value even if it starts with '-'. For example, "--port
      // --help" fails with "--port takes 0 to 65535, not --help".
      if (++i == arguments.size()) return QStringLiteral("%1 needs a value").arg(argument);
      value = arguments[i];
    }
    if (argument == QLatin1String("--address")) {
      QHostAddress address;
      if (!address.setAddress(value)) return QStringLiteral("not an address: %1").arg(value);
      command.Address = address;
    } else if (argument == QLatin1String("--port")) {
      bool ok = false;
      const uint port = value.toUInt(&ok);
      // toUInt rejects signs and non-digits, and the 65535 bound keeps the narrowing cast below
      // lossless.
      if (!ok || port > 65535) return QStringLiteral("--port takes 0 to 65535, not %1").arg(value);
      command.Port = static_cast<quint16>(port);
    } else if (argument == QLatin1String("--minutes")) {
      bool ok = false;
      const double minutes = value.toDouble(&ok);
      if (!ok || !std::isfinite(minutes) || minutes <= 0 || minutes > LongestMinutes)
        return QStringLiteral("--minutes takes more than 0 and at most %1, not %2")
            .arg(LongestMinutes)
            .arg(value);
      command.Minutes = minutes;
    } else {
      return QStringLiteral("unknown option %1").arg(argument);
    }
  }
  // Help is checked before the file checks, so "--help" alone succeeds and any file arguments are
  // ignored.
  if (command.Help) return command;
  if (files.isEmpty()) return QStringLiteral("no file to share");
  if (files.size() > 1) return QStringLiteral("one file at a time, not %1").arg(files.size());
  command.File = files.front();
  return command;
}

// Every diagnostic goes to standard error, prefixed with the program name.
void Say(const QString& text) { std::fprintf(stderr, "chimora-share: %s\n", qPrintable(text)); }

// SIGINT and SIGTERM reach the event loop through a socket pair: a handler may
// only write(), and the loop stops the share from there.
int signalPipe[2] = {-1, -1};

// This runs in signal context, so it only writes one byte; the event loop does the real work.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
}

// This must succeed before main builds the notifier on signalPipe[0]. It returns false if the
// socket pair or either handler cannot be set up. SA_RESTART resumes system calls that the signal
// interrupted.
bool CatchSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // As bytes: QCoreApplication::arguments() would lose those that are not UTF-8.
  QStringList arguments;
  // argv[0] is skipped, and each argument is converted from its native bytes.
  for (int i = 1; i < argc; ++i) arguments << PathFromNative(argv[i]);
  const auto parsed = Parse(arguments);
  if (const QString* error = std::get_if<QString>(&parsed)) {
    Say(*error);
    std::fputs(qPrintable(Usage()), stderr);
    return 2;
  }
  // Only the command alternative can remain here, because the error alternative has already
  // returned.
  const TShareCommand& command = std::get<TShareCommand>(parsed);
  if (command.Help) {
    std::fputs(qPrintable(Usage()), stdout);
    return 0;
  }

  TShareOptions options;
  QString where;
  if (command.Address) {
    options.Address = *command.Address;
    where = options.Address.toString();
  } else {
    // When no --address is given, the first reachable address is used, and its interface name is
    // shown in the "Sharing" line.
    const std::vector<TLocalAddress> addresses = PhoneReachableAddresses();
    if (addresses.empty()) {
      Say(
          QStringLiteral("no network address a phone could reach (only loopback is up); "
                         "connect to the phone's network or give --address"));
      return 2;
    }
    options.Address = addresses.front().Address;
    where = QStringLiteral("%1 (%2)").arg(options.Address.toString(), addresses.front().Interface);
  }
  options.Port = command.Port;
  // Minutes are converted to rounded milliseconds. For example, 10 gives 600000 ms, and 0.000001
  // gives 0.06, which rounds to 0 and is raised to the 1 ms minimum.
  options.Lifetime = std::max(std::chrono::milliseconds(1),
                              std::chrono::milliseconds(std::llround(command.Minutes * 60000)));

  // Handlers are installed before the server starts, so Ctrl+C during the share goes through Stop
  // rather than killing the process.
  if (!CatchSignals()) {
    Say(QStringLiteral("cannot catch signals"));
    return 2;
  }
  TShareServer server;
  if (const std::optional<QString> refusal = server.Start(command.File, options)) {
    Say(*refusal);
    return 2;
  }

  const QByteArray url = server.Url().toEncoded();
  // If QR encoding fails, only the URL text is printed.
  const std::optional<TQrCode> code = EncodeQr(url);
  std::printf("Open on the phone, or scan the code:\n%s\n\n", url.constData());
  if (code) std::printf("%s\n", qPrintable(QrTerminalText(*code)));
  std::printf("Sharing %s on %s for %s min.\n", qPrintable(DisplayPath(command.File)),
              qPrintable(where), qPrintable(QString::number(command.Minutes)));
  // The flush makes the URL appear at once even when stdout is a pipe or file and therefore
  // buffered.
  std::fflush(stdout);

  // Progress relies on carriage returns and escape codes, so it is drawn only when stderr is a
  // terminal.
  const bool terminal = ::isatty(2);
  bool progressShown = false;
  int downloads = 0;
  // "\r\033[K" erases the progress line, so the next message starts on a clean line.
  const auto clearProgress = [&] {
    if (progressShown) std::fprintf(stderr, "\r\033[K");
    progressShown = false;
  };
  QObject::connect(&server, &TShareServer::Progress, &server,
                   [&](const QString& device, qint64 sent, qint64 size) {
                     if (!terminal) return;
                     // Progress is shown as a percentage: 512 of 2048 bytes shows 25%, and a size
                     // of 0 shows 100% to avoid dividing by zero.
                     std::fprintf(stderr, "\r%s: %lld%%\033[K", qPrintable(device),
                                  size > 0 ? static_cast<long long>(sent * 100 / size) : 100LL);
                     progressShown = true;
                   });
  QObject::connect(&server, &TShareServer::Downloaded, &server, [&](const QString& device) {
    clearProgress();
    ++downloads;
    std::printf("downloaded by %s\n", qPrintable(device));
    std::fflush(stdout);
  });
  // The exit status is 0 if any download was reported and 1 otherwise. End reasons other than
  // Expired and Stopped print nothing.
  QObject::connect(&server, &TShareServer::Ended, &server, [&](TShareServer::TEnd why) {
    clearProgress();
    if (why == TShareServer::TEnd::Expired)
      Say(QStringLiteral("the share expired without a download"));
    else if (why == TShareServer::TEnd::Stopped)
      Say(QStringLiteral("stopped"));
    QCoreApplication::exit(downloads > 0 ? 0 : 1);
  });
  // The notifier fires when OnSignal writes its byte.
  QSocketNotifier signalled(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalled, &QSocketNotifier::activated, &server, [&] {
    char byte;
    // Reading the byte drains the socket, so the notifier does not fire again for the same signal.
    [[maybe_unused]] const ssize_t ignored = ::read(signalPipe[0], &byte, 1);
    server.Stop();
  });
  // exec returns the status passed to QCoreApplication::exit in the Ended handler.
  return app.exec();
}
