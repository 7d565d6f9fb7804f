// The window beside its buttons: keys, wheel, rapid clicks, drops, the
// command line, the right-click menu with its recent files, and the decoded
// waveform, with the fake player (and the real decoder on generated files).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>

#include "FakeChorus.h"
#include "FakeMediaPlayer.h"
#include "FakeServices.h"
#include "ModelRender.h"
#include "RealEnvelope.h"
#include "SongSession.h"
#include "TestFiles.h"
#include "UserSettings.h"
#include "WindowFixture.h"
#include "appDefine.h"
#include "mainunit.h"

namespace {

using Log = std::vector<std::string>;

// Settings live in the test's own home; every test starts from the defaults
// and leaves them so.
struct CleanSettings {
  // Clearing in both the constructor and the destructor means a test neither sees choices saved by
  // an earlier test nor leaves its own for the next.
  CleanSettings() { TUserSettings().Clear(); }
  ~CleanSettings() { TUserSettings().Clear(); }
};

// Member order matters here. clean comes first, so the settings are cleared before the window is
// built and cleared again only after it is destroyed. player, dialogs and desktop come before
// form, so they are built before it and outlive it.
struct InputFixture : ::testing::Test {
  CleanSettings clean;
  TFakeMediaPlayer player;
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
  // Each test gets a fresh window over the three fakes. Tests that need a second window replace or
  // reset this pointer, and the new window reads whatever settings the old one stored.
  std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>(player, dialogs, desktop);

  void OpenFake(const QString& path, std::int32_t lengthMs) {
    // The fake player reports this length once the file opens, so it must be set first. At 60000
    // ms the tests below see a 300-column timeline, which is 200 ms per column.
    player.length = lengthMs;
    // An ASSERT in a void helper only leaves the helper, so after a failed open the test records
    // the failure and carries on.
    ASSERT_TRUE(form->OpenFile(path));
    ASSERT_TRUE(WaitForTheSong(*form));
  }
  // The menu as the window would pop it up from a right click on widget.
  QStringList MenuFrom(QWidget* widget) {
    QStringList texts;
    // Replacing PopupMenu means nothing really pops up. The hook only records each action's text,
    // with separators giving empty strings, so an empty list means no menu was offered.
    form->PopupMenu = [&](QMenu& menu, const QPoint&) {
      for (QAction* action : menu.actions()) texts << action->text();
    };
    // The right click lands at (2, 2) inside the widget, with the matching global position, as a
    // real mouse right click would deliver it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                            widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &event);
    return texts;
  }
  QAction* MenuItem(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
      if (action->text().section('\t', 0, 0) == text) return action;
    // A missing item fails the test without stopping it, and null is returned.
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
  }
  // Triggers a menu item; its handler runs once the menu would have closed.
  void Choose(const QString& text) {
    QMenu menu;
    // A fresh menu is built on every call, so its checked states reflect the settings at that
    // moment.
    form->BuildContextMenu(menu);
    if (QAction* action = MenuItem(menu, text)) action->trigger();
    // Flushing posted events here is what lets the caller check the handler's effects as soon as
    // Choose returns.
    QCoreApplication::sendPostedEvents();
  }
};

// Each step sets the player's mode, presses one key, and checks what the player was told and the
// three marks. The steps run in order, so each one starts from the marks the previous step left.
TEST_F(InputFixture, KeysDoWhatTheButtonsDo) {
  ShowActive(*form);
  struct Step {
    const char* name;
    TMPModes mode;
    int key;
    Qt::KeyboardModifiers modifiers;
    Log told;
    int start, end, cursor;
  };
  const auto none = Qt::NoModifier, shift = Qt::ShiftModifier;
  // With no file open the keys are ignored: nothing reaches the player and the default marks stay
  // (start 100, end 150, cursor 20).
  const Step before[] = {
      {"no file open: Space", TMPModes::mpNotReady, Qt::Key_Space, none, {}, 100, 150, 20},
      {"no file open: I", TMPModes::mpNotReady, Qt::Key_I, none, {}, 100, 150, 20},
      {"no file open: End", TMPModes::mpNotReady, Qt::Key_End, none, {}, 100, 150, 20},
  };
  // Worked numbers at 200 ms per column: cursor 20 is 4000 ms, and start 100 to end 150 is 20000
  // to 30000 ms. One second is 5 columns, so Right takes the cursor from 20 to 25, and while
  // playing from 25 to 30, which is the 6000 ms seek. End reaches column 300, which is 60000 ms.
  const Step after[] = {
      {"Space plays from the cursor's second",
       TMPModes::mpStopped,
       Qt::Key_Space,
       none,
       {"TimeFormat=ms", "StartPos=4000", "Play"},
       100,
       150,
       20},
      {"Space pauses while playing",
       TMPModes::mpPlaying,
       Qt::Key_Space,
       none,
       {"Stop"},
       100,
       150,
       20},
      {"P plays the selection",
       TMPModes::mpStopped,
       Qt::Key_P,
       none,
       {"Open", "TimeFormat=ms", "StartPos=20000", "EndPos=30000", "Play"},
       100,
       150,
       20},
      {"Right moves the cursor a second on",
       TMPModes::mpStopped,
       Qt::Key_Right,
       none,
       {},
       100,
       150,
       25},
      {"Right while playing seeks",
       TMPModes::mpPlaying,
       Qt::Key_Right,
       none,
       {"Stop", "Position=6000", "Play"},
       100,
       150,
       30},
      {"Left moves it back", TMPModes::mpStopped, Qt::Key_Left, none, {}, 100, 150, 25},
      {"I marks the start at the cursor", TMPModes::mpStopped, Qt::Key_I, none, {}, 25, 150, 25},
      {"Shift+Left widens to the left", TMPModes::mpStopped, Qt::Key_Left, shift, {}, 20, 150, 25},
      {"Shift+Right widens to the right",
       TMPModes::mpPaused,
       Qt::Key_Right,
       shift,
       {},
       20,
       155,
       25},
      {"End goes to the timeline's end", TMPModes::mpStopped, Qt::Key_End, none, {}, 20, 155, 300},
      {"Right stops at the end", TMPModes::mpStopped, Qt::Key_Right, none, {}, 20, 155, 300},
      {"O marks the end at the cursor", TMPModes::mpStopped, Qt::Key_O, none, {}, 20, 300, 300},
      {"Home goes to the start", TMPModes::mpStopped, Qt::Key_Home, none, {}, 20, 300, 0},
      {"Left stops at the start", TMPModes::mpStopped, Qt::Key_Left, none, {}, 20, 300, 0},
      {"O left of the start: one column", TMPModes::mpStopped, Qt::Key_O, none, {}, 0, 1, 0},
  };
  // One step of the table. The scoped trace names the failing step, because every step checks the
  // same fields.
  const auto run = [&](const Step& s) {
    SCOPED_TRACE(s.name);
    // The mode is set before the key because the same key acts by mode: Space plays when stopped
    // and stops when playing.
    player.mode = s.mode;
    // The log is cleared so that each step's expected list holds only what that one key caused.
    player.log.clear();
    QTest::keyClick(form.get(), static_cast<Qt::Key>(s.key), s.modifiers);
    LetThePlayerAnswer();
    EXPECT_EQ(player.log, s.told);
    EXPECT_EQ(form->Session().Timeline().StartCol(), s.start);
    EXPECT_EQ(form->Session().Timeline().EndCol(), s.end);
    EXPECT_EQ(form->Session().Timeline().CursorCol(), s.cursor);
  };
  for (const Step& s : before) run(s);
  // The file is opened only after the no-file steps. Its 60000 ms make the 300 columns that End
  // and Right stop at.
  OpenFake(QStringLiteral("/music/song.wav"), 60000);
  for (const Step& s : after) run(s);
}

// Shift+, and Shift+. come as < and > on a US keyboard, as Shift+, and
// Shift+. where the layout says so: both move the end.
TEST_F(InputFixture, CommaAndPeriodNudgeTheMarksAndThePanelShowsMilliseconds) {
  ShowActive(*form);
  struct Step {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    int times;
    std::int64_t startMs, endMs;
    int cursor;
  };
  const auto none = Qt::NoModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
  // Nudges move a mark by 10 ms, or by 100 ms with Alt, and the cursor follows the moved mark to
  // its column. For example, 19990 ms lies in column 99 (19990 / 200 = 99.95) and 20290 ms in
  // column 101. Shift moves the end instead, so 29990 ms puts the cursor in column 149.
  const Step steps[] = {
      {". moves the start on 10 ms", Qt::Key_Period, none, 1, 20010, 30000, 100},
      {", moves it back", Qt::Key_Comma, none, 1, 20000, 30000, 100},
      {", again: before its column", Qt::Key_Comma, none, 1, 19990, 30000, 99},
      {"Alt+. by 100 ms", Qt::Key_Period, alt, 3, 20290, 30000, 101},
      {"Alt+, by 100 ms", Qt::Key_Comma, alt, 1, 20190, 30000, 100},
      {". again", Qt::Key_Period, none, 6, 20250, 30000, 101},
      {"Shift+. moves the end on", Qt::Key_Period, shift, 1, 20250, 30010, 150},
      {"Shift+> as a US keyboard sends it", Qt::Key_Greater, shift, 1, 20250, 30020, 150},
      {"> alone", Qt::Key_Greater, none, 1, 20250, 30030, 150},
      {"Shift+, moves the end back", Qt::Key_Comma, shift, 1, 20250, 30020, 150},
      {"Shift+< as a US keyboard sends it", Qt::Key_Less, shift, 3, 20250, 29990, 149},
      {"Alt+Shift+. by 100 ms", Qt::Key_Period, alt | shift, 1, 20250, 30090, 150},
      {"Alt+Shift+< by 100 ms", Qt::Key_Less, alt | shift, 2, 20250, 29890, 149},
      {"Ctrl+. is no nudge", Qt::Key_Period, Qt::ControlModifier, 1, 20250, 29890, 149},
  };
  // times repeats the key. For example, Alt+. three times from 19990 ms gives 20290 ms.
  const auto run = [&](const Step& s) {
    SCOPED_TRACE(s.name);
    for (int i = 0; i < s.times; ++i)
      QTest::keyClick(form.get(), static_cast<Qt::Key>(s.key), s.modifiers);
    EXPECT_EQ(form->Session().Timeline().CutStartMs(), s.startMs);
    EXPECT_EQ(form->Session().Timeline().CutEndMs(), s.endMs);
    EXPECT_EQ(form->Session().Timeline().CursorCol(), s.cursor);
  };
  // Before any file is open, "." changes nothing. The marks are still the defaults, so a start of
  // 20000 ms is column 100.
  run({"no file open: nothing", Qt::Key_Period, none, 1, 20000, 30000, 20});
  // No millisecond start is recorded yet; the start is still a whole column.
  EXPECT_FALSE(form->Session().Timeline().FineStartMs());
  OpenFake(QStringLiteral("/music/song.wav"), 60000);
  // Stopped, so that key presses only move marks and tell the player nothing.
  player.mode = TMPModes::mpStopped;
  for (const Step& s : steps) run(s);

  // The panel labels are refreshed on idle, so the idle handler is called directly before reading
  // them.
  form->ApplicationEvents1Idle();
  EXPECT_EQ(form->lblBeginPos->text(), QStringLiteral("起始点: 00:00:20.250"));
  EXPECT_EQ(form->lblEndPos->text(), QStringLiteral("结束点: 00:00:29.890"));
  // The length is 29890 − 20250 = 9640 ms, shown to the millisecond because the marks are no
  // longer whole columns.
  EXPECT_EQ(form->lblSelectedLength->text(), QStringLiteral("时长: 00:00:09.640"));

  // I and O set whole columns again, and the panel its seconds.
  QTest::keyClick(form.get(), Qt::Key_I);
  // End moves the cursor to column 300, so the O that follows puts the end at 60000 ms, shown as
  // 1:00.
  QTest::keyClick(form.get(), Qt::Key_End);
  QTest::keyClick(form.get(), Qt::Key_O);
  form->ApplicationEvents1Idle();
  EXPECT_EQ(form->lblBeginPos->text(), QStringLiteral("起始点: 00:00:29"));
  EXPECT_EQ(form->lblEndPos->text(), QStringLiteral("结束点: 00:01:00"));
  EXPECT_EQ(form->lblSelectedLength->text(), QStringLiteral("时长: 00:00:31"));
}

TEST_F(InputFixture, KeysForOpenSaveWaveformAndClose) {
  ShowActive(*form);
  // dialogs.shown records every dialog in order. Ctrl+O must be the first and only one so far.
  QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialogs.shown, QStringList{QStringLiteral("open")});
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(dialogs.shown.last(), QStringLiteral("save"));
  // W toggles the window's flag and the renderer's together, and a second W turns both off.
  QTest::keyClick(form.get(), Qt::Key_W);
  EXPECT_TRUE(form->RealWaveform());
  EXPECT_TRUE(form->WaveRender()->RealEnvelopeShown());
  QTest::keyClick(form.get(), Qt::Key_W);
  EXPECT_FALSE(form->RealWaveform());
  EXPECT_FALSE(form->WaveRender()->RealEnvelopeShown());
  // Ctrl+Q closes the window, leaving it hidden.
  QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(InputFixture, PadTooltipsNameTheirKeysAndTheStatusTextStays) {
  // Each pad button is paired with its expected tooltip; the key that does the same thing is named
  // in parentheses.
  const std::pair<TMouseEffectImage*, const char*> pad[] = {
      {form->btnPlay, "播放 (空格)"},
      {form->MouseEffectImage1, "暂停 (空格)"},
      {form->btnPlaySelected, "播放所选部分 (P)"},
      {form->btnMarkStart, "设指针处为起始点 (I)"},
      {form->btnMarkEnd, "设指针处为结束点 (O)"},
      {form->btnMoveLeft, "向左扩展 (Shift+←)"},
      {form->btnMoveRight, "向右扩展 (Shift+→)"},
  };
  for (const auto& [button, tip] : pad) {
    EXPECT_EQ(button->ToolTipText(), QString::fromUtf8(tip));
    // Moving over each button in turn must leave that button's Hint in the status label.
    form->ControlPadMouseMove(button);
    EXPECT_EQ(form->lbl_status->text(), button->Hint());
  }
  // The Open button carries no tooltip.
  EXPECT_TRUE(form->btnOpen->ToolTipText().isEmpty());
}

// Quick clicks come as press, release, double click, release, ...: each
// release counts, as 25 clicks on extend right widen the selection by 25 s.
TEST_F(InputFixture, RapidClicksOnThePadAllCount) {
  ShowActive(*form);
  OpenFake(QStringLiteral("/music/song.wav"), 60000);
  player.mode = TMPModes::mpStopped;
  int doubleClicks = 0;
  // The counter sees every double click that reaches the button but returns false, so the button
  // still gets the event.
  struct Counter : QObject {
    int* count;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonDblClick) ++*count;
      return false;
    }
  } counter;
  counter.count = &doubleClicks;
  // The filter sits on the button itself, so only double clicks delivered to it are counted.
  form->btnMoveRight->installEventFilter(&counter);
  // Through the window, so that Qt makes double clicks of the pairs.
  const QPoint at = form->btnMoveRight->mapTo(form.get(), QPoint(20, 20));
  // Each mouseDClick is two clicks, which the window turns into press, release, double click,
  // release. Twelve of them plus one click make 25 releases, each widening the end by one second
  // (5 columns): 150 + 125 = 275.
  for (int i = 0; i < 12; ++i) QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, at);
  QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, at);
  // Twelve here confirms that Qt really produced double clicks rather than plain clicks.
  EXPECT_EQ(doubleClicks, 12);
  EXPECT_EQ(form->Session().Timeline().EndCol(), 150 + 25 * 5);
  // The pictures stay as a double click leaves them: normal after each release.
  EXPECT_EQ(form->btnMoveRight->Picture().cacheKey(),
            form->btnMoveRight->OriginPicture().cacheKey());
}

TEST_F(InputFixture, TheWheelScrollsTheTimelineSideways) {
  ShowActive(*form);
  // At 600000 ms the timeline is wide enough to scroll.
  OpenFake(QStringLiteral("/music/long.wav"), 600000);
  QScrollBar* bar = form->ScrollBoxWave->horizontalScrollBar();
  QWidget* viewport = form->ScrollBoxWave->viewport();
  // One notch of movement is the bar's single step times the system's lines per wheel notch.
  const int notch = bar->singleStep() * QApplication::wheelScrollLines();
  struct Case {
    const char* name;
    // pixels is a touchpad's exact delta and angle is the wheel's, where 120 is one notch.
    QPoint pixels, angle;
    int moved;
  };
  // Wheel down, or tilt right (negative angle), scrolls right. When pixels are given they win over
  // the angle, so −7 pixels moves the bar by 7, not by a notch.
  const Case cases[] = {
      {"a notch down scrolls right", {}, {0, -120}, notch},
      {"a notch up scrolls back", {}, {0, 120}, -notch},
      {"a tilt to the right", {}, {-120, 0}, notch},
      {"a touchpad's pixels", {-7, -2}, {-56, -16}, 7},
  };
  // Starting at 500 leaves room to scroll back without being clamped at zero.
  bar->setValue(500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = bar->value();
    QWheelEvent wheel(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), c.pixels, c.angle,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_EQ(bar->value() - before, c.moved);
  }
}

TEST_F(InputFixture, TheMenuComesFromThePicturesNotTheTimeline) {
  // The expected entries in order. Empty strings are separators, and the text after a tab is the
  // shortcut label.
  const QStringList items = {"打开\tCtrl+O",
                             "保存\tCtrl+S",
                             "试听铃声\tR",
                             "发送到手机…\tM",
                             "最近打开的文件",
                             "",
                             "显示真实波形\tW",
                             "",
                             "淡入淡出",
                             "淡入淡出时长…",
                             "响度标准化",
                             "无缝循环",
                             "",
                             "语言 / Language",
                             "",
                             "设定起止时间…\tT",
                             "吸附到节拍",
                             "自动选取副歌\tH",
                             "铃声长度",
                             "",
                             "关于",
                             "退出\tCtrl+Q"};
  // Right clicks on pictures, labels and buttons all give the same menu, even before a file is
  // open.
  for (QWidget* widget : std::initializer_list<QWidget*>{
           form->imgBack, form->imgAd, form->lblFilename, form->btnPlay, form->lblAbout}) {
    SCOPED_TRACE(widget->objectName().toStdString());
    EXPECT_EQ(MenuFrom(widget), items);
  }
  OpenFake(QStringLiteral("/music/song.wav"), 60000);
  // Once a file is open, the waveform picture and the scroll viewport offer no menu, while the
  // background still does.
  EXPECT_TRUE(MenuFrom(form->imgWave).isEmpty());
  EXPECT_TRUE(MenuFrom(form->ScrollBoxWave->viewport()).isEmpty());
  EXPECT_EQ(MenuFrom(form->imgBack), items);
}

// Fades and loudness: off by default, switched in the menu, remembered, and
// carried by the next save.
TEST_F(InputFixture, RingtoneOptionsReachTheSave) {
  OpenFake(QStringLiteral("/music/song.wav"), 60000);
  // Each save answers the save dialog with a path under /nonexistent. Only the options that the
  // save carried are looked at.
  auto saveAndWait = [&] {
    dialogs.saveAnswers.push_back(QStringLiteral("/nonexistent/ring.mp3"));
    form->btnSaveClick();
    // Polls IsConverting until it turns false, for up to 30 s.
    EXPECT_TRUE(QTest::qWaitFor([] { return !IsConverting; }, 30000));
    return form->CutInfo.Options;
  };
  // With both options off, the save carries default-constructed options.
  EXPECT_EQ(saveAndWait(), TRingtoneOptions{});

  Choose(QStringLiteral("淡入淡出"));
  Choose(QStringLiteral("响度标准化"));
  // With both options on, the save carries fade lengths of 0.5 and 2, as the fade dialog reports
  // them below, and −14.0 as the third value.
  EXPECT_EQ(saveAndWait(), (TRingtoneOptions{0.5, 2, -14.0}));

  // This is what the fake fade-length dialog will answer.
  dialogs.fadeAnswer = std::pair{1.5, 3.0};
  Choose(QStringLiteral("淡入淡出时长…"));
  // The dialog opens with the current lengths, 0.5 and 2, and is answered with 1.5 and 3.
  EXPECT_EQ(dialogs.shown.last(), QStringLiteral("fades: 0.5 2"));
  dialogs.fadeAnswer.reset();  // cancelled: the lengths stay
  Choose(QStringLiteral("淡入淡出时长…"));
  // The second opening shows 1.5 and 3, so the accepted answer was kept.
  EXPECT_EQ(dialogs.shown.last(), QStringLiteral("fades: 1.5 3"));

  // A new window reads the choices back.
  form = std::make_unique<TMainForm>(player, dialogs, desktop);
  QMenu menu;
  form->BuildContextMenu(menu);
  EXPECT_TRUE(MenuItem(menu, QStringLiteral("淡入淡出"))->isChecked());
  EXPECT_TRUE(MenuItem(menu, QStringLiteral("响度标准化"))->isChecked());
  OpenFake(QStringLiteral("/music/song.wav"), 60000);
  Choose(QStringLiteral("响度标准化"));
  // Switching 响度标准化 off empties the third value, while the fade lengths are remembered.
  EXPECT_EQ(saveAndWait(), (TRingtoneOptions{1.5, 3, std::nullopt}));
}

TEST_F(InputFixture, MenuItemsRunTheButtonsHandlers) {
  // The window is shown but not made active, because Choose drives the handlers directly.
  form->show();
  Choose(QStringLiteral("打开"));
  EXPECT_EQ(dialogs.shown, QStringList{QStringLiteral("open")});
  Choose(QStringLiteral("保存"));
  EXPECT_EQ(dialogs.shown.last(), QStringLiteral("save"));
  {
    QMenu menu;
    form->BuildContextMenu(menu);
    QAction* wave = MenuItem(menu, QStringLiteral("显示真实波形"));
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(wave->isCheckable());
    EXPECT_FALSE(wave->isChecked());
  }
  // Choosing the checkable item toggles the real waveform on, and the next menu shows it checked.
  Choose(QStringLiteral("显示真实波形"));
  EXPECT_TRUE(form->RealWaveform());
  {
    QMenu menu;
    form->BuildContextMenu(menu);
    EXPECT_TRUE(MenuItem(menu, QStringLiteral("显示真实波形"))->isChecked());
  }
  // 退出 hides the window just as Ctrl+Q does.
  Choose(QStringLiteral("退出"));
  EXPECT_FALSE(form->isVisible());
}

TEST_F(InputFixture, TheRealWaveformChoiceIsRememberedAndOffByDefault) {
  EXPECT_FALSE(form->RealWaveform());
  EXPECT_FALSE(form->WaveRender()->RealEnvelopeShown());
  // The choice is stored in the settings. form.reset() destroys that window, so next is the only
  // one.
  form->SetRealWaveform(true);
  form.reset();
  TMainForm next(player, dialogs, desktop);
  EXPECT_TRUE(next.RealWaveform());
  EXPECT_TRUE(next.WaveRender()->RealEnvelopeShown());
  // The settings file lives under ~/.config in the test's home, which CleanSettings clears.
  EXPECT_TRUE(next.Settings().FileName().startsWith(QDir::homePath() + QStringLiteral("/.config/")))
      << next.Settings().FileName().toStdString();
}

// The recent files: last opened first, eight at most, each once; one that
// has gone since is dropped with a word.
TEST_F(InputFixture, RecentFiles) {
  // These must be real, empty files, because a recent entry whose file has gone is dropped.
  QTemporaryDir dir;
  QStringList paths;
  for (int i = 0; i < 10; ++i) {
    paths << dir.filePath(QStringLiteral("song %1.wav").arg(i));
    QFile file(paths.last());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Ten opens in order, then paths[4] again. It moves to the front rather than appearing twice,
  // and the list keeps eight entries, so paths[1] and paths[0], the oldest, fall off.
  for (const QString& path : paths) OpenFake(path, 30000);
  OpenFake(paths[4], 30000);
  const QStringList expected = {paths[4], paths[9], paths[8], paths[7],
                                paths[6], paths[5], paths[3], paths[2]};
  EXPECT_EQ(form->Settings().RecentFiles(), expected);
  {
    QMenu menu;
    form->BuildContextMenu(menu);
    // The submenu hangs off the item, and each of its actions holds its path in data().
    QMenu* recent = MenuItem(menu, QStringLiteral("最近打开的文件"))->menu();
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->actions().size(), 8);
    // Index 1 is paths[9], because the reopened paths[4] is first.
    EXPECT_EQ(recent->actions()[1]->data().toString(), paths[9]);
    player.log.clear();
    recent->actions()[1]->trigger();
    // The open is queued, so posted events are flushed first and then the test waits for the song.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(WaitForTheSong(*form));
    // The reopen tells the player only the name and then Open, since the log was cleared just
    // before.
    EXPECT_EQ(player.log, (Log{"FileName=" + paths[9].toStdString(), "Open"}));
    EXPECT_EQ(form->OpenedFileName, paths[9]);
  }
  // Deleting the file turns paths[7] into a recent entry whose file has gone.
  QFile::remove(paths[7]);
  player.log.clear();
  // Opening it never reaches the player. Instead it shows the missing-file message and drops the
  // entry, taking the list from 8 to 7.
  form->OpenRecentFile(paths[7]);
  EXPECT_TRUE(player.log.empty());
  EXPECT_EQ(dialogs.shown.last(),
            QStringLiteral("message: ") + TMainForm::MissingRecentFileText.arg(paths[7]));
  EXPECT_FALSE(form->Settings().RecentFiles().contains(paths[7]));
  EXPECT_EQ(form->Settings().RecentFiles().size(), 7);
  // Nothing opened yet: the submenu is there, greyed.
  form->Settings().Clear();
  QMenu menu;
  form->BuildContextMenu(menu);
  EXPECT_FALSE(MenuItem(menu, QStringLiteral("最近打开的文件"))->isEnabled());
}

// Returns a new QMimeData that the caller must own; the test cases wrap it in unique_ptr, and the
// drop lambda takes it over.
QMimeData* Urls(const QList<QUrl>& urls) {
  auto* mime = new QMimeData;
  mime->setUrls(urls);
  return mime;
}

// DroppedFile gives a path only for exactly one URL naming a local file, and that file need not
// exist, since 歌.mp3 is never created. A text payload, two URLs, a directory, a remote URL or no
// URLs give nullopt.
TEST(DroppedFile, OnlyOneLocalFileCounts) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("歌.mp3"));
  auto text = std::make_unique<QMimeData>();
  text->setText(file);
  // The pairs are const, so the loop below binds them by reference and the unique_ptrs are never
  // moved out.
  const std::pair<std::unique_ptr<QMimeData>, std::optional<QString>> cases[] = {
      {std::unique_ptr<QMimeData>(Urls({QUrl::fromLocalFile(file)})), file},
      {std::move(text), std::nullopt},
      {std::unique_ptr<QMimeData>(
           Urls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(file + "2")})),
       std::nullopt},
      {std::unique_ptr<QMimeData>(Urls({QUrl::fromLocalFile(dir.path())})), std::nullopt},
      {std::unique_ptr<QMimeData>(Urls({QUrl(QStringLiteral("https://example.net/a.mp3"))})),
       std::nullopt},
      {std::unique_ptr<QMimeData>(Urls({})), std::nullopt},
  };
  for (const auto& [mime, expected] : cases)
    EXPECT_EQ(TMainForm::DroppedFile(mime.get()), expected);
}

// A drop goes the Open button's way: the same refusal of a FIFO, the same
// player steps for a file.
TEST_F(InputFixture, ADroppedFileOpensThroughTheOpenPath) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("pipe.mp3"));
  // mkfifo makes a named pipe at the path and returns 0 on success, so a file is there but it is
  // not a regular file.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString song = dir.filePath(QStringLiteral("雨 天.wav"));
  // An empty regular file whose name has a space and non-ASCII characters, so the path has to
  // survive the drop unchanged.
  QFile(song).open(QIODevice::WriteOnly);
  // 12900 ms, which the length label shows in whole seconds as 12.
  player.length = 12900;

  // The lambda owns the mime data while both events use it. It sends the enter and then the drop,
  // as a real drag does, waits 20 ms so that work queued by the drop can run, and reports whether
  // the enter was accepted.
  const auto drop = [&](QMimeData* mime) {
    std::unique_ptr<QMimeData> owned(mime);
    QDragEnterEvent enter(QPoint(100, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    QDropEvent dropped(QPointF(100, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &dropped);
    QTest::qWait(20);
    return enter.isAccepted();
  };
  auto* text = new QMimeData;
  text->setText(song);
  // A text-only drag is refused and shows no dialog; the player is told at most the time format.
  EXPECT_FALSE(drop(text));
  EXPECT_TRUE(dialogs.shown.isEmpty());
  EXPECT_TRUE(player.log.empty() || player.log == Log{"TimeFormat=ms"});

  // The FIFO passes the drag but is refused at opening, with an error naming its path.
  EXPECT_TRUE(drop(Urls({QUrl::fromLocalFile(fifo)})));
  ASSERT_EQ(dialogs.shown.size(), 1);
  EXPECT_TRUE(dialogs.shown.last().startsWith(QStringLiteral("error: 无法打开 ") + fifo));

  player.log.clear();
  EXPECT_TRUE(drop(Urls({QUrl::fromLocalFile(song)})));
  // The name reaches the player in the local file-name encoding that QFile::encodeName gives.
  EXPECT_EQ(player.log, (Log{"FileName=" + QFile::encodeName(song).toStdString(), "Open"}));
  EXPECT_EQ(form->OpenedFileName, song);
  EXPECT_EQ(form->lblLength->text(), QStringLiteral("持续时间: 12"));
  // The ad picture is hidden once a song is open.
  EXPECT_FALSE(form->imgAd->isVisibleTo(form.get()));
}

// The window's events turn while a file opens: a close that comes then is
// carried out once the open is over, whether it worked or not.
TEST_F(InputFixture, ClosingWhileAFileOpensWaitsForTheOpen) {
  QTemporaryDir dir;
  const QString song = dir.filePath(QStringLiteral("song.wav"));
  QFile(song).open(QIODevice::WriteOnly);
  // Runs twice: once with an open that succeeds and once with a player that fails it.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    form->show();
    bool visibleDuringOpen = false;
    // openError makes the fake player's open fail with this text.
    player.openError = fails ? std::optional<std::string>("Resource not found.") : std::nullopt;
    // The fake calls duringOpen in the middle of the open. close() there must not take effect yet,
    // so the window is still visible right after it.
    player.duringOpen = [&] {
      form->close();
      visibleDuringOpen = form->isVisible();
    };
    player.length = 30000;
    // A failing open shows its box once the player answers.
    EXPECT_TRUE(form->OpenFile(song));
    EXPECT_TRUE(WaitForTheSong(*form));
    EXPECT_TRUE(visibleDuringOpen);
    // The deferred close is carried out once the open is over.
    EXPECT_FALSE(form->isVisible());
    // Only the failing open shows an error box, and it shows exactly one.
    EXPECT_EQ(dialogs.shown.filter(QStringLiteral("error")).size(), fails ? 1 : 0);
    // Cleared so that the callback runs only within this round.
    player.duringOpen = nullptr;
  }
}

TEST(CommandLineFile, NamesOneFileAsAnAbsolutePath) {
  const QString here = QDir::currentPath();
  // The cases cover: no arguments; a relative name resolved against the current directory; only
  // the first of two files; an option starting with a dash skipped; "--" ending the options, so a
  // dash-led name counts as a file; and a file URL turned into a local path.
  const std::pair<QStringList, std::optional<QString>> cases[] = {
      {{}, std::nullopt},
      {{QStringLiteral("song.mp3")}, here + QStringLiteral("/song.mp3")},
      {{QStringLiteral("/music/a b.mp3"), QStringLiteral("/music/c.mp3")},
       QStringLiteral("/music/a b.mp3")},
      {{QStringLiteral("--verbose"), QStringLiteral("/music/a.mp3")},
       QStringLiteral("/music/a.mp3")},
      {{QStringLiteral("--"), QStringLiteral("-dash.mp3")}, here + QStringLiteral("/-dash.mp3")},
      {{QStringLiteral("file:///music/%E6%AD%8C.mp3")}, QStringLiteral("/music/歌.mp3")},
  };
  for (const auto& [arguments, expected] : cases)
    EXPECT_EQ(TMainForm::CommandLineFile(arguments), expected) << arguments.join(' ').toStdString();
}

TEST_F(InputFixture, TheCommandLinesFileOpensOnceTheWindowShows) {
  QTemporaryDir dir;
  const QString song = dir.filePath(QStringLiteral("song.wav"));
  QFile(song).open(QIODevice::WriteOnly);
  player.length = 30000;
  // This only remembers the path; a short wait shows that nothing opens while the window is
  // hidden.
  form->OpenWhenShown(song);
  QTest::qWait(10);
  EXPECT_TRUE(form->OpenedFileName.isEmpty());
  form->show();
  // After show() the open happens later, so the test polls for it for up to 2 s.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->OpenedFileName == song; }, 2000));
  // This is the whole log since the window was built: the time format, then the name, then Open.
  EXPECT_EQ(player.log, (Log{"TimeFormat=ms", "FileName=" + song.toStdString(), "Open"}));
  // 30000 ms at 200 ms per column makes 150 columns.
  EXPECT_EQ(form->Session().Timeline().TimelineLength(), 150);
}

// The decoder is real here: files made with ffmpeg, lengths told by the fake player.
class RealWaveformTest : public InputFixture {
protected:
  // Runs once for the whole suite, so every test shares the generated files; deleting dir_ in
  // TearDownTestSuite removes them.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    // 2 s quiet, 2 s three times louder, 2 s quiet.
    const QString tone = QStringLiteral("if(between(t\\,2\\,4)\\,0.3\\,0.1)*sin(2*PI*440*t)");
    Make(QStringLiteral("loud middle.wav"),
         {"-f", "lavfi", "-i", QStringLiteral("aevalsrc=exprs=%1|%1:s=44100:d=6").arg(tone)});
    Make(QStringLiteral("silence.wav"),
         {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "4"});
  }
  static void TearDownTestSuite() { delete dir_; }
  static void Make(const QString& name, const QStringList& args) {
    ASSERT_TRUE(MakeWithFfmpeg(dir_->filePath(name), args));
  }
  static QString Path(const QString& name) { return dir_->filePath(name); }
  static inline QTemporaryDir* dir_ = nullptr;

  // Polls until the decoder stops, for up to 10 s, and returns false on a timeout.
  bool WaitForEnvelope() {
    return QTest::qWaitFor([&] { return !form->RealEnvelope().Running(); }, 10000);
  }
};

// Max and Min cover the columns in [from, to).
std::int32_t Max(const std::vector<std::int32_t>& v, int from, int to) {
  return *std::max_element(v.begin() + from, v.begin() + to);
}
std::int32_t Min(const std::vector<std::int32_t>& v, int from, int to) {
  return *std::min_element(v.begin() + from, v.begin() + to);
}

TEST_F(RealWaveformTest, TheLoudMiddleStandsTallerAndTheRandomEnvelopeStays) {
  // The random generator is reset so that the random envelope can be compared with a reference
  // made after the same reset.
  ResetRandomForTesting();
  form->SetRealWaveform(true);
  OpenFake(Path(QStringLiteral("loud middle.wav")), 6000);
  ASSERT_TRUE(WaitForEnvelope());
  const std::vector<std::int32_t>& real = form->WaveRender()->RealEnvelope();
  // 6000 ms at 200 ms per column makes 30 columns.
  ASSERT_EQ(real.size(), 30u);
  // -20 dBFS in the verses, -10.5 dBFS in the middle.
  EXPECT_EQ(Max(real, 0, 10), 38);
  EXPECT_EQ(Min(real, 1, 9), 38);
  EXPECT_EQ(Min(real, 10, 20), 50);
  EXPECT_EQ(Max(real, 21, 30), 38);
  // The view shows them: the middle's column reaches row 80 - 50.
  QImage window(30, 152, QImage::Format_RGB32);
  form->WaveRender()->PaintColumns(window, 0);
  // A column of height 38 colours row 80 − 38 green and leaves row 80 − 39 black, so the top of
  // each bar is exact.
  EXPECT_EQ(window.pixel(5, 80 - 38), 0xFF008000);
  EXPECT_EQ(window.pixel(5, 80 - 39), 0xFF000000);
  EXPECT_EQ(window.pixel(15, 80 - 50), 0xFF008000);
  EXPECT_EQ(window.pixel(15, 80 - 51), 0xFF000000);
  // Switched off, the random envelope shows again; it was made all the same.
  TModelRender reference(276, 152);
  ResetRandomForTesting();
  reference.SetTimelineLength(30);
  form->SetRealWaveform(false);
  EXPECT_EQ(form->WaveRender()->Envelope(), reference.Envelope());
}

// What the random envelope of each file is does not depend on the decoded
// one being shown, nor on switching it on the way.
TEST_F(RealWaveformTest, TheRandomSequenceIsTheSameWithTheRealWaveformOnOrOff) {
  // Builds a window from settings with the real waveform on or off, right after a random reset. It
  // opens two files with a toggle between them and records both random envelopes.
  const auto envelopes = [&](bool realOn) {
    form.reset();
    ResetRandomForTesting();
    TUserSettings().SetRealWaveform(realOn);
    form = std::make_unique<TMainForm>(player, dialogs, desktop);
    std::vector<std::vector<std::int32_t>> seen;
    OpenFake(Path(QStringLiteral("loud middle.wav")), 6000);
    seen.push_back(form->WaveRender()->Envelope());
    form->ToggleRealWaveform();
    OpenFake(Path(QStringLiteral("silence.wav")), 4000);
    seen.push_back(form->WaveRender()->Envelope());
    // Waits so that any decoding started by the toggle ends before the next window is built; the
    // result is not checked.
    WaitForEnvelope();
    return seen;
  };
  EXPECT_EQ(envelopes(true), envelopes(false));
}

// Columns of a file opened before are never painted into the next one's
// timeline, however far its decoding had come.
TEST_F(RealWaveformTest, AnotherOpenCancelsTheDecoding) {
  form->SetRealWaveform(true);
  OpenFake(Path(QStringLiteral("loud middle.wav")), 6000);
  // Decoding runs in the background and is still going right after the open.
  EXPECT_TRUE(form->RealEnvelope().Running());
  OpenFake(Path(QStringLiteral("silence.wav")), 4000);
  // The second open switches the decoder to the new file's path.
  EXPECT_EQ(form->RealEnvelope().Path(), Path(QStringLiteral("silence.wav")));
  ASSERT_TRUE(WaitForEnvelope());
  // The extra 50 ms lets any late result from the first decoding arrive before the check.
  QTest::qWait(50);
  // 4000 ms makes 20 columns, and silence gives 1 in each. A 38 or a 50 would mean the first
  // file's columns got in.
  EXPECT_EQ(form->WaveRender()->RealEnvelope(), std::vector<std::int32_t>(20, 1));
}

// Switched on after an open, the open file is decoded then, once.
TEST_F(RealWaveformTest, SwitchingOnDecodesTheOpenFile) {
  OpenFake(Path(QStringLiteral("loud middle.wav")), 6000);
  // With the real waveform off, opening a file decodes nothing.
  EXPECT_FALSE(form->RealEnvelope().Running());
  EXPECT_TRUE(form->WaveRender()->RealEnvelope().empty());
  EXPECT_FALSE(form->RealWaveform());
  form->ToggleRealWaveform();
  ASSERT_TRUE(WaitForEnvelope());
  // Column 15 spans 3000–3200 ms, inside the loud part.
  EXPECT_EQ(form->WaveRender()->RealEnvelope()[15], 50);
  form->ToggleRealWaveform();
  form->ToggleRealWaveform();
  // Turning it off and on again after the decoding has finished starts no new decoding.
  EXPECT_FALSE(form->RealEnvelope().Running());  // already decoded
}

}  // namespace

namespace {

// T: the dialog starts from the marks; what it accepts becomes the marks to
// the millisecond, and what it refuses leaves them.
TEST_F(InputFixture, TypedTimesSetTheMarks) {
  ShowActive(*form);
  OpenFake(QStringLiteral("/music/song.wav"), 60000);
  player.mode = TMPModes::mpStopped;
  // The answer gives start, end and length, and names the field to derive. Here the end is
  // derived: 10.250 + 20 = 30.250.
  dialogs.timesAnswer = TTimesForm{"0:10.250", "", "20", TTimesForm::TField::End};
  QTest::keyClick(form.get(), Qt::Key_T);
  // The dialog opens from the marks: start 20000 ms, end 30000 ms, length 10000 ms.
  EXPECT_EQ(dialogs.shown.last(), QStringLiteral("times: 0:20.000 0:30.000 0:10.000"));
  EXPECT_EQ(form->Session().Timeline().CutStartMs(), 10250);
  EXPECT_EQ(form->Session().Timeline().CutEndMs(), 30250);
  // The cursor moves to the new start's column: 10250 / 200 = 51.25, so column 51.
  EXPECT_EQ(form->Session().Timeline().CursorCol(), 51);
  form->ApplicationEvents1Idle();
  EXPECT_EQ(form->lblBeginPos->text(), QStringLiteral("起始点: 00:00:10.250"));
  EXPECT_EQ(form->lblSelectedLength->text(), QStringLiteral("时长: 00:00:20.000"));

  // An end of 1:00.001 is 1 ms past the 60000 ms song, so the answer is refused and the marks
  // stay.
  dialogs.timesAnswer = TTimesForm{"0:50", "1:00.001", "", TTimesForm::TField::Length};
  Choose(QStringLiteral("设定起止时间…"));
  // Opened from the marks that T set, shown to the millisecond.
  EXPECT_EQ(dialogs.shown.last(), QStringLiteral("times: 0:10.250 0:30.250 0:20.000"));
  EXPECT_EQ(dialogs.lastTimesVerdict.Refusal,
            QStringLiteral("结束时间超出了歌曲的长度（1:00.000）"));
  EXPECT_EQ(form->Session().Timeline().CutStartMs(), 10250);
  EXPECT_EQ(form->Session().Timeline().CutEndMs(), 30250);
}

TEST(WindowTimes, TheDialogIsToldTheDerivedTimeOrWhyNot) {
  using F = TTimesForm::TField;
  // Worked cases: 1:05.250 + 30 s gives a derived end of 1:35.250. Deriving the start from an end
  // of 1:00 and a length of 60.5 s is refused, with an empty derived text. A length of 0.05 s is
  // derived but refused as under 0.1 s.
  const struct {
    TTimesForm form;
    const char* derived;  // nullptr: none
    const char* refusal;
  } cases[] = {
      {{"1:05.250", "", "30", F::End}, "1:35.250", ""},
      {{"", "1:00", "1:00.5", F::Start}, "", "结束时间必须在开始时间之后"},
      {{"x", "1:00", "", F::Length},
       nullptr,
       "开始：格式不对，请写成 1:05.250、1:01:05.250 或 65.25"},
      {{"0:10", "", "0:75", F::End}, nullptr, "长度：冒号后的分和秒应小于 60"},
      {{"0:10", "", "", F::End}, nullptr, "长度：请填写时间"},
      {{"0:10", "0:10.05", "", F::Length}, "0:00.050", "铃声至少要 0.1 秒"},
  };
  for (const auto& c : cases) {
    // The trace is the expected refusal, which is empty for the accepted case.
    SCOPED_TRACE(c.refusal);
    // Every case is checked against a 120000 ms song.
    const TTimesVerdict verdict = TMainForm::CheckTimes(c.form, 120000);
    EXPECT_EQ(verdict.Refusal, QString::fromUtf8(c.refusal));
    if (c.derived)
      EXPECT_EQ(verdict.DerivedText, QString::fromUtf8(c.derived));
    else
      EXPECT_FALSE(verdict.DerivedText.has_value());
  }
}

// Snapping and loops: off by default, switched in the menu and remembered;
// with snapping on, I goes to the beat and Shift+I to the downbeat.
TEST_F(InputFixture, SnapAndLoopAreRememberedOptions) {
  ShowActive(*form);
  TFakeAnalyser analyser;
  TFakeSearch search;
  // UseFakes puts the fake analyser and search into the window's session.
  UseFakes(form->Session(), analyser, search);
  OpenFake(QStringLiteral("/music/song.wav"), 120000);
  player.mode = TMPModes::mpStopped;
  form->Session().Timeline().SetCursorCol(103);
  QTest::keyClick(form.get(), Qt::Key_I);
  EXPECT_EQ(form->Session().Timeline().CutStartMs(), 20000);  // the second, as ever
  EXPECT_EQ(form->Session().Timeline().StartCol(), 103);
  EXPECT_EQ(analyser.calls, 0);

  Choose(QStringLiteral("吸附到节拍"));
  Choose(QStringLiteral("无缝循环"));
  EXPECT_TRUE(form->Settings().SnapToBeat());
  EXPECT_TRUE(form->Settings().RingtoneOptions().Loop);
  const struct {
    Qt::KeyboardModifiers modifiers;
    std::int64_t startMs;
  } marks[] = {{Qt::NoModifier, 20500}, {Qt::ShiftModifier, 20000}};
  for (const auto& m : marks) {
    form->Session().Timeline().SetCursorCol(103);
    QTest::keyClick(form.get(), Qt::Key_I, m.modifiers);
    // Snapping finishes later, so the test waits for up to 10 s until the snapper stops waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Session().Snapper().Waiting(); }, 10000));
    EXPECT_EQ(form->Session().Timeline().CutStartMs(), m.startMs);
  }

  // The new window reads both options back, and its session takes up snapping too.
  form = std::make_unique<TMainForm>(player, dialogs, desktop);
  QMenu menu;
  form->BuildContextMenu(menu);
  EXPECT_TRUE(MenuItem(menu, QStringLiteral("吸附到节拍"))->isChecked());
  EXPECT_TRUE(MenuItem(menu, QStringLiteral("无缝循环"))->isChecked());
  EXPECT_TRUE(form->Session().SnapToBeat());
}

}  // namespace
