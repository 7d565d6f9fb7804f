// Songs whose names are not UTF-8 (a Latin-1 name from an old archive): the
// command line and a drop keep the name's bytes, the real player and decoder
// open the file, and the window shows the name with U+FFFD.
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "FakeServices.h"
#include "MediaPlayer.h"
#include "NativePath.h"
#include "RealEnvelope.h"
#include "TestFiles.h"
#include "UserSettings.h"
#include "WaveRender.h"
#include "WindowFixture.h"
#include "mainunit.h"

namespace {

// QTemporaryDir removes by names it has decoded, and misses these.
void RemoveTree(const QByteArray& path) {
  ::nftw(
      path.constData(),
      [](const char* name, const struct stat*, int, FTW*) { return ::remove(name); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// Builds the data of a file manager's drop; the caller owns the result.
std::unique_ptr<QMimeData> UriList(const QByteArray& list) {
  auto mime = std::make_unique<QMimeData>();
  mime->setData(QStringLiteral("text/uri-list"), list);
  return mime;
}

TEST(ByteNames, TheCommandLineAndADropKeepTheNamesBytes) {
  const QString cafe = PathFromNative("/music/caf\xe9.mp3");
  // A plain path, a file URL with the byte percent-encoded, and a path after "--" with ".." in it
  // must all give the same file.
  const std::pair<QStringList, QString> arguments[] = {
      {{cafe}, cafe},
      {{QStringLiteral("file:///music/caf%E9.mp3")}, cafe},
      {{QStringLiteral("--"), PathFromNative("/music/../music/caf\xe9.mp3")}, cafe},
  };
  for (const auto& [args, expected] : arguments) {
    const std::optional<QString> file = TMainForm::CommandLineFile(args);
    ASSERT_TRUE(file.has_value());
    // The native bytes are compared because the bytes are what must survive.
    EXPECT_EQ(NativePath(*file), NativePath(expected));
  }
  // A file manager's drop: text/uri-list with the bytes percent-encoded.
  const std::pair<QByteArray, QString> drops[] = {
      {"file:///music/caf%E9.mp3\r\n", cafe},
      {"file:///music/%E6%AD%8C%20caf%E9.mp3\r\n", PathFromNative("/music/歌 caf\xe9.mp3")},
      {"file:///music/%B8%E8%20song.wav\r\n", PathFromNative("/music/\xb8\xe8 song.wav")},
  };
  for (const auto& [list, expected] : drops) {
    const std::optional<QString> file = TMainForm::DroppedFile(UriList(list).get());
    ASSERT_TRUE(file.has_value()) << list.constData();
    EXPECT_EQ(NativePath(*file), NativePath(expected));
  }
}

// The real player, analyser and waveform decoder on generated files.
class ByteNamedSongs : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Freed in TearDownTestSuite, after RemoveTree has cleared the byte-named files.
    dir_ = new QTemporaryDir;
    Make("plain.mp3", "caf\xe9.mp3",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=7", "-ac", "2", "-ar", "44100", "-c:a",
          "libmp3lame", "-b:a", "128k"});
    Make("plain.wav", "\xb8\xe8 song.wav",  // "歌" in GBK
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=3.5", "-ac", "1"});
  }
  static void TearDownTestSuite() {
    RemoveTree(NativePath(dir_->path()));
    delete dir_;
  }
  // Made under a plain name, then given the name's bytes.
  static void Make(const QString& plain, const QByteArray& name, const QStringList& args) {
    // ffmpeg writes the file under a plain name first; rename then gives it the raw byte name.
    ASSERT_TRUE(MakeWithFfmpeg(dir_->filePath(plain), args));
    ASSERT_EQ(::rename(NativePath(dir_->filePath(plain)).constData(),
                       (NativePath(dir_->path()) + '/' + name).constData()),
              0);
  }
  static QString Path(const QByteArray& name) {
    return PathFromNative(NativePath(dir_->path()) + '/' + name);
  }
  static inline QTemporaryDir* dir_ = nullptr;

  // Settings are cleared before and after each test so no remembered state leaks between tests.
  void SetUp() override { TUserSettings().Clear(); }
  void TearDown() override { TUserSettings().Clear(); }

  // The real player with the sink given here; the dialogs and desktop are fakes, and dialogs.shown
  // collects what was shown, printed when a check fails.
  TMediaPlayer player{"fakesink sync=true"};
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
};

TEST_F(ByteNamedSongs, OpenFromTheCommandLineAndByADrop) {
  TMainForm form(player, dialogs, desktop);
  form.SetRealWaveform(true);
  const QString mp3 = Path("caf\xe9.mp3");
  // The argument goes through the native bytes and back, as it would arrive on a command line.
  const std::optional<QString> argument =
      TMainForm::CommandLineFile({PathFromNative(NativePath(mp3))});
  ASSERT_TRUE(argument.has_value());
  // The file is opened only once the form is shown, which the wait below relies on.
  form.OpenWhenShown(*argument);
  form.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.OpenedFileName.isEmpty(); }, 10000));
  EXPECT_EQ(NativePath(form.OpenedFileName), NativePath(mp3));
  EXPECT_EQ(form.lblFilename->text(), QStringLiteral("文件名: ") + DisplayPath(mp3));
  EXPECT_TRUE(form.lblFilename->text().endsWith(QStringLiteral("/caf\uFFFD.mp3")));
  EXPECT_EQ(form.lblLength->text(), QStringLiteral("持续时间: 0:00:07"));
  EXPECT_EQ(form.lblSampleRate->text(), QStringLiteral("采样率: 44100"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.RealEnvelope().Running(); }, 10000));
  // The entry count and the level check show the envelope came from decoding the file.
  ASSERT_EQ(form.WaveRender()->RealEnvelope().size(), 35u);
  EXPECT_GT(form.WaveRender()->RealEnvelope()[20], 1);  // decoded, not the floor

  const QString wav = Path("\xb8\xe8 song.wav");
  // The URL is built from the native bytes, percent-encoded with '/' kept, as a file manager
  // writes it.
  auto mime = UriList("file://" + NativePath(wav).toPercentEncoding("/") + "\r\n");
  QDragEnterEvent enter(QPoint(100, 300), Qt::CopyAction, mime.get(), Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  // The drag must be accepted on entering, or no drop would follow.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 300), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &drop);
  // The wait ends when the opened name moves away from the mp3.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.OpenedFileName != mp3; }, 10000))
      << dialogs.shown.join('\n').toStdString();
  EXPECT_EQ(NativePath(form.OpenedFileName), NativePath(wav));
  EXPECT_EQ(form.lblFilename->text(), QStringLiteral("文件名: ") + DisplayPath(wav));
  EXPECT_TRUE(form.lblFilename->text().endsWith(QStringLiteral("/\uFFFD\uFFFD song.wav")));
  EXPECT_EQ(form.lblLength->text(), QStringLiteral("持续时间: 3"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.RealEnvelope().Running(); }, 10000));
  ASSERT_EQ(form.WaveRender()->RealEnvelope().size(), 15u);
  EXPECT_GT(form.WaveRender()->RealEnvelope()[10], 1);
  // No dialog shown during the drop may mention an error.
  EXPECT_TRUE(dialogs.shown.filter(QStringLiteral("error")).isEmpty())
      << dialogs.shown.join('\n').toStdString();
}

}  // namespace
