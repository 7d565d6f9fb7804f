// The main window over the fake player, dialogs and desktop.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "FakeMediaPlayer.h"
#include "FakeServices.h"
#include "SongSession.h"
#include "mainunit.h"

struct TWindowFixture : ::testing::Test {
  TFakeMediaPlayer player;
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
  std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>(player, dialogs, desktop);
};

// Shown and active, as keys reach it from the window system.
inline void ShowActive(TMainForm& form) {
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

// The song's facts come from a worker: an open is complete once they are in.
inline bool WaitForTheSong(TMainForm& form) {
  return QTest::qWaitFor([&] { return !form.OpenUnderWay(); }, 20000);
}

// The player answers an open through the event loop (the fake at once, on a
// zero-time timer): lets that answer in.
inline void LetThePlayerAnswer() { QTest::qWait(5); }
