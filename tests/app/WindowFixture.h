// The main window over the fake player, dialogs and desktop.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "FakeMediaPlayer.h"
#include "FakeServices.h"
#include "mainunit.h"

struct TWindowFixture : ::testing::Test {
  TFakeMediaPlayer player;
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
  std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>(player, dialogs, desktop);
};
