// The table of ringtone formats as the rest of the program meets it: found
// by any spelling of its extension, offered in the save dialog as the
// translation catalogue knows it, held to the phone's longest ringtone, and
// named in the job's status.
#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>

#include "QStringPrinter.h"
#include "RingtoneFormats.h"
#include "SaveRequest.h"
#include "workThread.h"

namespace {

const QString Filter = QString::fromUtf8(
    "Mp3 音乐文件 (*.mp3);;AMR 铃声 (*.amr);;iPhone 铃声 (*.m4r);;Android 铃声 (*.ogg)");

TEST(RingtoneFormats, EveryFormatIsFoundByItsExtensionInAnyCase) {
  ASSERT_EQ(RingtoneFormats().size(), 4u);
  for (const TRingtoneFormat& format : RingtoneFormats()) {
    const QString extension = format.Extension;
    SCOPED_TRACE(extension.toStdString());
    EXPECT_EQ(&FormatOf(format.Kind), &format);
    QString mixed = extension;
    mixed[0] = mixed[0].toUpper();
    for (const QString& spelling : {extension, extension.toUpper(), mixed}) {
      EXPECT_EQ(FormatForExtension(spelling), &format) << spelling.toStdString();
      EXPECT_EQ(FormatForTarget("/music/a.b/ring." + spelling), &format) << spelling.toStdString();
      EXPECT_EQ(RingtoneKindOf("ring." + spelling), format.Kind) << spelling.toStdString();
    }
    // Only the last suffix counts, and only as a whole.
    EXPECT_EQ(FormatForTarget("/music/ring." + extension + ".txt"), nullptr);
    EXPECT_EQ(FormatForTarget("/music/" + extension), nullptr);
    EXPECT_EQ(FormatForExtension(extension + 'x'), nullptr);
    EXPECT_EQ(FormatForExtension(extension.chopped(1)), nullptr);
  }
  for (const char* other : {"", "wav", "m4a", "oga", "mp4"})
    EXPECT_EQ(FormatForExtension(QString::fromLatin1(other)), nullptr) << other;
}

// The refusal of another extension names every one the table has.
TEST(RingtoneFormats, TheRefusalNamesEveryFormat) {
  TCutMp3ThreadInfo info;
  const std::optional<QString> refusal =
      PrepareCutInfo("/music/song.mp3", "/r/ring.wav", 0, 10, info);
  ASSERT_TRUE(refusal.has_value());
  for (const TRingtoneFormat& format : RingtoneFormats())
    EXPECT_TRUE(refusal->contains('.' + QString(format.Extension))) << refusal->toStdString();
}

// The window translates the filter in its context: the text stays the one
// the English catalogue holds.
TEST(RingtoneFormats, TheSaveDialogFilterIsTheCataloguesText) {
  EXPECT_EQ(SaveDialogFilter(), Filter);

  QFile catalogue(QStringLiteral(CHIMORA_TRANSLATIONS_DIR "/chimora_en.ts"));
  ASSERT_TRUE(catalogue.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&catalogue);
  QString context, source, translation;
  while (!xml.atEnd() && translation.isEmpty()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("name")) context = xml.readElementText();
    if (xml.name() == QLatin1String("source")) source = xml.readElementText();
    if (xml.name() == QLatin1String("translation") && context == QLatin1String("TMainForm") &&
        source == SaveDialogFilter())
      translation = xml.readElementText();
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  // Each entry still filters its own files in English.
  ASSERT_FALSE(translation.isEmpty());
  for (const TRingtoneFormat& format : RingtoneFormats())
    EXPECT_TRUE(translation.contains("(*." + QString(format.Extension) + ')'))
        << translation.toStdString();
}

// Only an iPhone has a longest ringtone: 40 s.
TEST(RingtoneFormats, ThePhonesLongestRingtone) {
  const struct {
    TRingtoneKind kind;
    long long durationMs;
    bool exceeds;
    long long clampedMs;
  } cases[] = {
      {TRingtoneKind::M4r, 40000, false, 40000},   {TRingtoneKind::M4r, 40001, true, 40000},
      {TRingtoneKind::M4r, 600000, true, 40000},   {TRingtoneKind::Mp3, 600000, false, 600000},
      {TRingtoneKind::Amr, 600000, false, 600000}, {TRingtoneKind::Ogg, 600000, false, 600000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << FormatOf(c.kind).Extension.data() << " " << c.durationMs);
    TCutMp3ThreadInfo info{"/s.mp3", "/r", c.kind, 5000, c.durationMs, {}};
    EXPECT_EQ(ExceedsFormatLimit(info), c.exceeds);
    EXPECT_EQ(ClampToFormat(info), c.exceeds);
    EXPECT_EQ(info.DurationMs, c.clampedMs);
    EXPECT_EQ(info.StartMs, 5000);
    EXPECT_FALSE(ExceedsFormatLimit(info));
  }
}

// The job's first status names the format; an MP3's is the text it always was.
TEST(RingtoneFormats, StatusTexts) {
  const std::pair<TRingtoneKind, const char*> cases[] = {
      {TRingtoneKind::Mp3, "Converting Mp3 Ringtone ... "},
      {TRingtoneKind::Amr, "Converting AMR Ringtone ... "},
      {TRingtoneKind::M4r, "Converting iPhone Ringtone ... "},
      {TRingtoneKind::Ogg, "Converting Android Ringtone ... "},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(TCutMp3Thread::ConvertingTextFor(kind), text);
  EXPECT_EQ(TCutMp3Thread::ConvertingText, "Converting Mp3 Ringtone ... ");
}

}  // namespace
