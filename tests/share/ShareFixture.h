// A share of a file made in the test, and blocking clients run on a thread of
// their own while the test's thread runs the server's event loop.
#pragma once

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "HttpClient.h"
#include "ShareServer.h"
#include "TempFolder.h"
#include "TestFiles.h"

// Runs client while this thread's event loop serves; the client's result.
// Every client has deadlines of its own, so the join is bounded.
template <class F>
auto WhileServing(F&& client) {
  using TResult = decltype(client());
  QEventLoop loop;
  std::optional<TResult> result;
  std::thread thread([&] {
    result.emplace(client());
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  QTimer::singleShot(std::chrono::seconds(25), &loop, &QEventLoop::quit);
  loop.exec();
  thread.join();
  return std::move(*result);
}

inline QByteArray Sha256(QByteArrayView bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Bytes that no header or status text contains by chance.
inline QByteArray RandomBytes(qsizetype size, quint32 seed) {
  QRandomGenerator random(seed);
  std::vector<quint32> words(static_cast<std::size_t>(size + 3) / 4);
  random.fillRange(words.data(), static_cast<qsizetype>(words.size()));
  return QByteArray(reinterpret_cast<const char*>(words.data()), size);
}

class ShareTest : public ::testing::Test {
protected:
  static TShareOptions Local() {
    TShareOptions options;
    options.Address = QHostAddress(QHostAddress::LocalHost);
    options.IdleTimeout = std::chrono::seconds(3);
    return options;
  }

  // Shares bytes as name; Target is then the URL's path.
  void Share(const QByteArray& bytes, TShareOptions options = Local(),
             const QString& name = QStringLiteral("ring.mp3")) {
    Content = bytes;
    Path = QString::fromStdString(Folder.File(name.toStdString()));
    ASSERT_TRUE(WriteAll(Path, bytes));
    const std::optional<QString> refusal = Server.Start(Path, options);
    ASSERT_FALSE(refusal) << qPrintable(*refusal);
    Target = Server.Url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
  }

  TReply Get(const QByteArray& request) {
    const quint16 port = Server.Port();
    return WhileServing([&] { return Exchange(port, request); });
  }

  // The good request answers with the whole file.
  void ExpectServes() {
    const TReply reply = Get(Request(Target));
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(Sha256(reply.Body), Sha256(Content));
  }

  TTempFolder Folder{"chimora-share"};
  QString Path;
  QByteArray Content;
  TShareServer Server;
  QByteArray Target;
};
