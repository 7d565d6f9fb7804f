// The window's chorus finder, over an analyser and a search the tests
// control: H and the menu item, the ringtone length in the menu, the status
// line in Chinese and English, Esc, and the ruler's flags.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include "FakeChorus.h"
#include "FakeMediaPlayer.h"
#include "FakeServices.h"
#include "Language.h"
#include "RealEnvelope.h"
#include "SongSession.h"
#include "UserSettings.h"
#include "WaveRender.h"
#include "WindowFixture.h"
#include "mainunit.h"

namespace {

// The exact pixel value the ruler's flags are drawn in; pixels are compared with it for equality.
constexpr QRgb FlagColor = 0xFFFF8000;

struct ChorusFixture : ::testing::Test {
  ChorusFixture() { TUserSettings().Clear(); }
  // The window is destroyed first, then the language goes back to Chinese and the settings are
  // cleared, so the clearing comes after the window.
  ~ChorusFixture() override {
    form.reset();
    ApplyLanguage(TUserSettings::Chinese);
    TUserSettings().Clear();
  }

  TFakeMediaPlayer player;
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
  TFakeAnalyser analyser;
  TFakeSearch search;
  std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>(player, dialogs, desktop);

  // Runs before each test body and puts the fake analyser and search into the form's session, so
  // each test chooses what they return.
  void SetUp() override { UseFakes(form->Session(), analyser, search); }

  // The fake player's length is set before the open, so every song opened here has the same
  // length; a failed open or load stops the test.
  void OpenSong(const QString& path = QStringLiteral("/music/song.wav")) {
    player.length = 120000;
    ASSERT_TRUE(form->OpenFile(path));
    ASSERT_TRUE(WaitForTheSong(*form));
  }
  QString Status() const { return form->sb_status->text(); }
  // Polls until the status text matches exactly or ChorusWaitMs runs out; false lets the caller
  // fail and print the status it saw.
  bool WaitForStatus(const QString& text) {
    return QTest::qWaitFor([&] { return Status() == text; }, ChorusWaitMs);
  }
  // Only the text before a tab is compared, because items carry their shortcut after it, as in
  // "自动选取副歌\tH". A missing item records a failure and yields null.
  QAction* MenuItem(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
      if (action->text().section('\t', 0, 0) == text) return action;
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
  }
  // Triggers an item of the menu, or of its submenu; the handler runs once
  // the menu would have closed.
  void Choose(const QString& text, const QString& submenu = {}) {
    QMenu menu;
    form->BuildContextMenu(menu);
    QAction* item = MenuItem(submenu.isEmpty() ? menu : *MenuItem(menu, submenu)->menu(), text);
    if (item) item->trigger();
    // The handler is posted rather than run by trigger, so posted events are sent before the
    // caller checks its effect.
    QCoreApplication::sendPostedEvents();
  }
  // The timeline's pixels from its first column, as the view draws them.
  QImage Timeline(int width = 400) {
    QImage image(width, form->imgWave->height(), QImage::Format_RGB32);
    // Painting starts at column 0 into an image as tall as the wave view; columns past the width
    // are not drawn.
    form->WaveRender()->PaintColumns(image, 0);
    return image;
  }
  // Only the top 16 rows are counted, where the tests look for the flags.
  static int FlagPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == FlagColor;
    return count;
  }
};

// Without a song H starts no analysis. Then H and the menu item share one cycle over three
// candidates: the fourth step wraps back to candidate 1. Each selects 30000 ms from its start,
// with the cursor at the start column. One analyser call for all steps shows the candidates are
// kept and reused.
TEST_F(ChorusFixture, HAndTheMenuItemStepThroughTheCandidates) {
  ShowActive(*form);
  QTest::keyClick(form.get(), Qt::Key_H);
  // A short wait gives an analysis, had H started one, time to reach the fake analyser.
  QTest::qWait(20);
  EXPECT_EQ(analyser.calls, 0) << "no song open";

  OpenSong();
  const TTimelineModel& timeline = form->Session().Timeline();
  const struct {
    const char* how;
    QString status;
    std::int64_t startMs;
  } steps[] = {
      {"H", QStringLiteral("副歌候选 1/3"), 62500},
      {"H", QStringLiteral("副歌候选 2/3"), 10250},
      {"menu", QStringLiteral("副歌候选 3/3"), 91000},
      {"H", QStringLiteral("副歌候选 1/3"), 62500},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.status.toStdString());
    if (QLatin1String(step.how) == QLatin1String("H"))
      QTest::keyClick(form.get(), Qt::Key_H);
    else
      Choose(QStringLiteral("自动选取副歌"));
    ASSERT_TRUE(WaitForStatus(step.status)) << Status().toStdString();
    EXPECT_EQ(timeline.FineStartMs(), step.startMs);
    EXPECT_EQ(timeline.FineEndMs(), step.startMs + 30000);
    EXPECT_EQ(timeline.CursorCol(), ColumnOfMs(step.startMs));
  }
  EXPECT_EQ(analyser.calls, 1);
  // The selected candidate's start is in view.
  const int scrolled = form->ScrollBoxWave->horizontalScrollBar()->value();
  // The scroll position is at or before the start column and the viewport reaches past it, so the
  // start is visible.
  EXPECT_LE(scrolled, timeline.StartCol());
  EXPECT_GT(scrolled + form->ScrollBoxWave->viewport()->width(), timeline.StartCol());
}

TEST_F(ChorusFixture, TheMenuItemShowsItsKeyAndTheLengthsAreListed) {
  QMenu menu;
  form->BuildContextMenu(menu);
  EXPECT_EQ(MenuItem(menu, QStringLiteral("自动选取副歌"))->text(),
            QStringLiteral("自动选取副歌\tH"));
  QStringList lengths;
  for (QAction* item : MenuItem(menu, QStringLiteral("铃声长度"))->menu()->actions()) {
    lengths << item->text();
    // Only 30 s is checked, the length a cleared settings file gives.
    EXPECT_EQ(item->isChecked(), item->text() == QStringLiteral("30 秒"))
        << item->text().toStdString();
  }
  EXPECT_EQ(lengths, (QStringList{"20 秒", "25 秒", "30 秒", "40 秒"}));
}

// The status line as the analysis goes on, and the window answering
// meanwhile; then the texts of every failure.
TEST_F(ChorusFixture, TheStatusLineInEachLanguage) {
  // For each language the same run: menu texts, progress while the analyser is held, the window
  // answering meanwhile, Esc, and a failure.
  const struct {
    QString language, progress, shown, menuItem, length, cancelled, noBeat;
  } languages[] = {
      {TUserSettings::Chinese, QStringLiteral("正在分析歌曲… 45%"), QStringLiteral("副歌候选 1/3"),
       QStringLiteral("自动选取副歌\tH"), QStringLiteral("铃声长度"), QStringLiteral("已取消"),
       QStringLiteral("找不到明显的副歌：没有稳定的节拍")},
      {TUserSettings::English, QStringLiteral("Analysing the song… 45%"),
       QStringLiteral("Chorus candidate 1/3"), QStringLiteral("Find the chorus\tH"),
       QStringLiteral("Ringtone length"), QStringLiteral("Cancelled"),
       QStringLiteral("No clear chorus: no steady beat")},
  };
  ShowActive(*form);
  for (const auto& l : languages) {
    SCOPED_TRACE(l.language.toStdString());
    form->SetLanguage(l.language);
    QMenu menu;
    form->BuildContextMenu(menu);
    EXPECT_TRUE(menu.actions().contains(MenuItem(menu, l.menuItem.section('\t', 0, 0))));
    EXPECT_EQ(MenuItem(menu, l.menuItem.section('\t', 0, 0))->text(), l.menuItem);
    EXPECT_TRUE(MenuItem(menu, l.length));

    // Each language on a song of its own: a fresh analysis.
    OpenSong(QStringLiteral("/music/") + l.language + QStringLiteral(".wav"));
    // A fresh promise each round, as a promise's value can be set only once; the test expects the
    // status to stay at 45% progress until it is set.
    analyser.release = {};
    analyser.released = analyser.release.get_future().share();
    analyser.hold = true;
    QTest::keyClick(form.get(), Qt::Key_H);
    ASSERT_TRUE(WaitForStatus(l.progress)) << Status().toStdString();
    const std::int32_t cursor = form->Session().Timeline().CursorCol();
    QTest::keyClick(form.get(), Qt::Key_Right);
    // The Right key moves the cursor by ColumnsPerSecond while the analysis is still held, so key
    // handling does not wait for it.
    EXPECT_EQ(form->Session().Timeline().CursorCol(), cursor + ColumnsPerSecond)
        << "the window answers while the song is analysed";
    analyser.release.set_value();
    ASSERT_TRUE(WaitForStatus(l.shown)) << Status().toStdString();

    // Esc while the next song is analysed.
    OpenSong(QStringLiteral("/music/") + l.language + QStringLiteral("-2.wav"));
    EXPECT_NE(Status(), l.shown) << "the last song's status goes with it";
    analyser.hold = false;
    analyser.waitForCancel = true;
    QTest::keyClick(form.get(), Qt::Key_H);
    ASSERT_TRUE(WaitForStatus(l.progress));
    QTest::keyClick(form.get(), Qt::Key_Escape);
    // The cancelled text is shown at once after Esc; the wait that follows lets the analyser
    // return before the next song is opened.
    EXPECT_EQ(Status(), l.cancelled);
    ASSERT_TRUE(QTest::qWaitFor([&] { return analyser.returned.load(); }, ChorusWaitMs));
    analyser.waitForCancel = false;

    // A song without a beat: the reason, and the selection as it was.
    OpenSong(QStringLiteral("/music/") + l.language + QStringLiteral("-3.wav"));
    // No candidates and a NoBeat error; the selection is recorded first so the test can show a
    // failure leaves it where it was.
    analyser.result = {{}, TAnalysisError::NoBeat, "no beat"};
    const std::int32_t start = form->Session().Timeline().StartCol();
    const std::int32_t end = form->Session().Timeline().EndCol();
    QTest::keyClick(form.get(), Qt::Key_H);
    ASSERT_TRUE(WaitForStatus(l.noBeat)) << Status().toStdString();
    EXPECT_EQ(form->Session().Timeline().StartCol(), start);
    EXPECT_EQ(form->Session().Timeline().EndCol(), end);
    // The normal result is restored so the next language's round finds candidates again.
    analyser.result = {HandMadeSong(), TAnalysisError::None, {}};
  }
}

// None gives an empty text in both languages; the static ChorusFailureText follows whichever
// language ApplyLanguage set last.
TEST_F(ChorusFixture, EveryFailureSaysWhyInEachLanguage) {
  const struct {
    TAnalysisError error;
    const char* chinese;
    const char* english;
  } cases[] = {
      {TAnalysisError::None, "", ""},
      {TAnalysisError::Cancelled, "已取消", "Cancelled"},
      {TAnalysisError::NotDecodable, "找不到明显的副歌：无法解码这个文件",
       "No clear chorus: the file cannot be decoded"},
      {TAnalysisError::TooShort, "找不到明显的副歌：歌曲太短",
       "No clear chorus: the song is too short"},
      {TAnalysisError::NoBeat, "找不到明显的副歌：没有稳定的节拍",
       "No clear chorus: no steady beat"},
      {TAnalysisError::NoRepetition, "找不到明显的副歌：没有重复的段落",
       "No clear chorus: no section repeats"},
      {TAnalysisError::ShorterThanLength, "找不到明显的副歌：歌曲比铃声长度短",
       "No clear chorus: the song is shorter than the ringtone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english);
    ASSERT_TRUE(ApplyLanguage(TUserSettings::Chinese));
    EXPECT_EQ(TMainForm::ChorusFailureText(c.error), QString::fromUtf8(c.chinese));
    ASSERT_TRUE(ApplyLanguage(TUserSettings::English));
    EXPECT_EQ(TMainForm::ChorusFailureText(c.error), QString::fromUtf8(c.english));
  }
}

// The status line's longest texts fit beside the bottom edge of the window.
TEST_F(ChorusFixture, TheLongestStatusTextsFitTheWindow) {
  // The status label's left edge plus the text's width must not pass the window's width. The two
  // longest failure texts and the progress text at 100% are checked, with three digits for the
  // percent.
  for (const QString& language : {TUserSettings::Chinese, TUserSettings::English}) {
    ASSERT_TRUE(ApplyLanguage(language));
    const QFontMetrics metrics(form->sb_status->font());
    for (const QString& text : {TMainForm::ChorusFailureText(TAnalysisError::ShorterThanLength),
                                TMainForm::ChorusFailureText(TAnalysisError::NotDecodable),
                                TMainForm::ChorusProgressText(100)})
      EXPECT_LE(form->sb_status->x() + metrics.horizontalAdvance(text), form->width())
          << text.toStdString();
  }
}

TEST_F(ChorusFixture, TheRulerFlagsComeOnlyWithTheAnalysis) {
  OpenSong();
  EXPECT_EQ(FlagPixels(Timeline()), 0);
  form->Session().FindChorus();
  ASSERT_TRUE(WaitForStatus(QStringLiteral("副歌候选 1/3")));
  const QImage flagged = Timeline();
  // Candidate 2 starts in column 51, candidate 1 under the cursor.
  EXPECT_EQ(flagged.pixel(51, 12), FlagColor);
  // The flag under candidate 1 is checked 9 columns to the right of its start and at row 14, so a
  // flag covers more than one column and more than one row.
  EXPECT_EQ(flagged.pixel(ColumnOfMs(62500) + 9, 14), FlagColor);
  EXPECT_GT(FlagPixels(flagged), 30);

  OpenSong(QStringLiteral("/music/other.wav"));
  // The flags and the candidate status belong to the song; opening another drops both.
  EXPECT_EQ(FlagPixels(Timeline()), 0) << "another song has none";
  EXPECT_NE(Status(), QStringLiteral("副歌候选 1/3"));
}

// The waveform and the chorus share the song's one decoding, whichever comes
// first: H while the waveform decodes shows that decoding's progress, and the
// waveform switched on after H shows at once.
TEST_F(ChorusFixture, TheWaveformAndTheChorusDecodeTheSongOnce) {
  const struct {
    const char* name;
    bool waveformFirst;
  } cases[] = {{"waveform on at open, then H", true}, {"H, then the waveform", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShowActive(*form);
    analyser.calls = 0;
    // With hold set the decoding stops at 45% until release is set; the envelope values checked
    // below come from LoudMiddleSignal.
    analyser.signal = LoudMiddleSignal();
    analyser.release = {};
    analyser.released = analyser.release.get_future().share();
    analyser.hold = true;
    form->SetRealWaveform(c.waveformFirst);
    // Each case opens a file of its own name, so the second case cannot reuse the first case's
    // decoding.
    OpenSong(QStringLiteral("/music/%1.wav").arg(c.waveformFirst));
    if (c.waveformFirst) {
      // H pressed while the waveform's decoding is held at 45% shows that same progress, so it
      // joined that decoding rather than starting one.
      ASSERT_TRUE(QTest::qWaitFor([&] { return form->Session().Decoding().Percent() == 45; },
                                  ChorusWaitMs));
      QTest::keyClick(form.get(), Qt::Key_H);
      EXPECT_EQ(Status(), QStringLiteral("正在分析歌曲… 45%"));
      analyser.release.set_value();
    } else {
      QTest::qWait(20);
      EXPECT_EQ(analyser.calls, 0) << "the waveform off, nothing decodes at open";
      QTest::keyClick(form.get(), Qt::Key_H);
      analyser.release.set_value();
    }
    ASSERT_TRUE(WaitForStatus(QStringLiteral("副歌候选 1/3"))) << Status().toStdString();
    if (!c.waveformFirst) {
      // The decoding's peaks are ended before W turns the waveform on, so the envelope has to come
      // from that finished decoding.
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return form->Session().Decoding().PeaksEnded(); }, ChorusWaitMs));
      QTest::keyClick(form.get(), Qt::Key_W);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->RealEnvelope().Running(); }, ChorusWaitMs));
    const std::vector<std::int32_t>& real = form->WaveRender()->RealEnvelope();
    ASSERT_GE(real.size(), 30u);
    EXPECT_EQ(real[5], 38);
    EXPECT_EQ(real[15], 50);
    QTest::qWait(20);
    // After a further wait the analyser has still been called once in this case, so the song was
    // decoded once.
    EXPECT_EQ(analyser.calls, 1);
  }
}

// The length: remembered, read by the next window, a bad value taken for the
// default; chosen after an analysis, the song is searched again at once.
TEST_F(ChorusFixture, TheLengthIsRememberedAndSearchesTheSongAgain) {
  EXPECT_EQ(form->Session().ChorusLength(), 30);
  Choose(QStringLiteral("20 秒"), QStringLiteral("铃声长度"));
  EXPECT_EQ(TUserSettings().ChorusLength(), 20);
  EXPECT_EQ(form->Session().ChorusLength(), 20);
  {
    TMainForm next(player, dialogs, desktop);
    EXPECT_EQ(next.Session().ChorusLength(), 20);
  }
  // Each bad value is written straight into the same ini file under Chorus/LengthSeconds: 35 is
  // not among the offered lengths, -1 is negative and "many" is not a number, and each reads back
  // as 30.
  for (const char* bad : {"35", "-1", "many"}) {
    QSettings(form->Settings().FileName(), QSettings::IniFormat)
        .setValue(QStringLiteral("Chorus/LengthSeconds"), QString::fromLatin1(bad));
    EXPECT_EQ(TUserSettings().ChorusLength(), 30) << bad;
  }
  // The bad values left the file at the default, so 20 is set again before the song is searched.
  form->SetChorusLength(20);

  OpenSong();
  form->FindChorus();
  ASSERT_TRUE(WaitForStatus(QStringLiteral("副歌候选 1/3")));
  // Candidate 1 starts at 62500 ms, so a 20 s length ends the selection at 82500.
  EXPECT_EQ(form->Session().Timeline().FineEndMs(), 62500 + 20000);
  form->FindChorus();
  // The second step needs no wait, as the candidates are already held.
  EXPECT_EQ(Status(), QStringLiteral("副歌候选 2/3"));
  // A new length after an analysis starts the search again at candidate 1 with the new end. The
  // analyser is still called once while the search runs for both 20 and 40, so only the search is
  // repeated.
  Choose(QStringLiteral("40 秒"), QStringLiteral("铃声长度"));
  ASSERT_TRUE(WaitForStatus(QStringLiteral("副歌候选 1/3")));
  EXPECT_EQ(form->Session().Timeline().FineEndMs(), 62500 + 40000);
  EXPECT_EQ(analyser.calls, 1);
  EXPECT_EQ(search.Lengths(), (std::vector<double>{20, 40}));
}

}  // namespace
