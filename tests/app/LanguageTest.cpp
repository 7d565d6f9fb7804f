// The window's languages: every text translated, the English window's texts
// fit their labels, and the choice in the menu is remembered.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMenu>
#include <QXmlStreamReader>

#include "FakeMediaPlayer.h"
#include "FakeServices.h"
#include "Language.h"
#include "UserSettings.h"
#include "mainunit.h"

namespace {

// Every .ts file in the translations folder is read as XML. Each translation element must be
// neither marked unfinished nor blank, and a failure prints the most recent source text, which is
// the one its message belongs to.
TEST(Translations, EveryEntryIsTranslated) {
  const QStringList files =
      QDir(QStringLiteral(CHIMORA_TRANSLATIONS_DIR)).entryList({QStringLiteral("*.ts")});
  // Without this an empty or wrong folder would pass, since the loop would check nothing.
  ASSERT_FALSE(files.isEmpty());
  for (const QString& name : files) {
    QFile file(QStringLiteral(CHIMORA_TRANSLATIONS_DIR "/") + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QXmlStreamReader xml(&file);
    QString source;
    int entries = 0;
    while (!xml.atEnd()) {
      // Only start elements are looked at; readElementText then reads on to the element's end, so
      // the loop resumes after it.
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (xml.name() == QLatin1String("source")) {
        source = xml.readElementText();
      } else if (xml.name() == QLatin1String("translation")) {
        const QString type = xml.attributes().value(QLatin1String("type")).toString();
        const QString text = xml.readElementText();
        EXPECT_NE(type, QLatin1String("unfinished")) << source.toStdString();
        EXPECT_FALSE(text.trimmed().isEmpty()) << source.toStdString();
        ++entries;
      }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // A file with no translation elements at all fails here even though no entry was wrong.
    EXPECT_GT(entries, 0) << name.toStdString();
  }
}

struct EnglishFixture : ::testing::Test {
  TFakeMediaPlayer player;
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
  std::unique_ptr<TMainForm> form;
  void SetUp() override {
    form = std::make_unique<TMainForm>(player, dialogs, desktop);
    form->Settings().Clear();
  }
  void TearDown() override {
    // ApplyLanguage is a free function, not tied to this form, so the language it sets outlasts
    // the form; Chinese is put back so later tests start in it.
    ApplyLanguage(TUserSettings::Chinese);
    form->Settings().Clear();
  }
  // Only actions inside submenus are searched, and every one whose text matches exactly is
  // triggered; posted events are then sent so handlers queued by the trigger run before the
  // checks.
  void Choose(const QString& text) {
    QMenu menu;
    form->BuildContextMenu(menu);
    for (QMenu* sub : menu.findChildren<QMenu*>())
      for (QAction* action : sub->actions())
        if (action->text() == text) action->trigger();
    QCoreApplication::sendPostedEvents();
  }
};

TEST_F(EnglishFixture, ChoosingEnglishIsRememberedAndShown) {
  EXPECT_EQ(form->lblFilename->text(), QStringLiteral("文件名:"));
  Choose(QStringLiteral("English"));
  EXPECT_EQ(form->Settings().Language(), TUserSettings::English);
  // A second settings object opened on the same file shows the choice was written there, not only
  // held by the form.
  EXPECT_EQ(TUserSettings(form->Settings().FileName()).Language(), TUserSettings::English);
  EXPECT_EQ(form->lblFilename->text(), QStringLiteral("File:"));
  EXPECT_EQ(form->btnPlay->Hint(), QStringLiteral("Play"));
  EXPECT_EQ(form->lblAbout->text(), QStringLiteral("About"));
  // The English status texts stay as they are.
  EXPECT_EQ(TMainForm::CompletionCaption, QStringLiteral("Confirm"));

  Choose(QStringLiteral("中文"));
  EXPECT_EQ(form->Settings().Language(), TUserSettings::Chinese);
  EXPECT_EQ(form->lblFilename->text(), QStringLiteral("文件名:"));
}

TEST_F(EnglishFixture, EnglishTextsFitTheirFixedLabels) {
  ASSERT_TRUE(ApplyLanguage(TUserSettings::English));
  // A window made in English, and one switched to it.
  TMainForm made(player, dialogs, desktop);
  // One window is built after English is applied and the other is retranslated in place, so both
  // paths are measured.
  form->RetranslateUi();
  for (TMainForm* window : {&made, form.get()}) {
    // The captions of a window without a file, and the longest value-free
    // texts the labels show.
    for (TSkinLabel* label : window->findChildren<TSkinLabel*>()) {
      // Auto-sized labels grow with their text, so only fixed-width labels can be too narrow.
      if (label->AutoSize()) continue;
      const QFontMetrics metrics(label->font());
      EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width())
          << label->objectName().toStdString() << ": " << label->text().toStdString();
    }
    const QFontMetrics metrics(window->lblSampleRate->font());
    // The formatted texts are filled with "44100" and each is measured against lblSampleRate's
    // font and width.
    for (const char* source : {"采样率: %1", "位速: %1", "声道: %1", "持续时间: %1"})
      EXPECT_LE(metrics.horizontalAdvance(TMainForm::tr(source).arg(QStringLiteral("44100"))),
                window->lblSampleRate->width())
          << source;
  }
}

}  // namespace
