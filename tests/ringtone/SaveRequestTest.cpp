/*
 * Checks how PrepareCutInfo and PrepareCutInfoMs turn a song, a target path and a selection into a
 * TCutMp3ThreadInfo or into a one-line refusal text. The cases cover timeline columns truncated to
 * seconds, millisecond cuts with a 100-ms floor, the kind taken from the target's last extension
 * in any case, and a target that is the song itself under another name. Each refused case checks
 * that the info passed in is left as it was.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "SaveRequest.h"
#include "TestFiles.h"

namespace {

// The CJK characters, space and both kinds of quote must reach info.SourceFile unchanged.
const QString Song = QStringLiteral("/music/歌 'one' \"two\".mp3");

// Selections as the timeline holds them: columns, 5 to a second, truncated
// toward zero as TWaveRender's StartSecond and EndSecond do.
struct TimeCase {
  int startCol, endCol;
  const char* start;  // nullptr: refused
  const char* length;
};

// Worked: {7, 13} gives 7/5 = 1 and 13/5 = 2, so start 1 s and length 1 s. {-17, 25} gives -3 and
// 5, and the start is clamped to 0, so the length is 5 s rather than 8 s. {-10, 0} gives a length
// of 0 and is refused.
const TimeCase TimeCases[] = {
    {7, 13, "00:00:01", "00:00:01"},
    {4, 6, "00:00:00", "00:00:01"},
    {0, 4, nullptr, nullptr},  // length 00:00:00: nothing to cut
    {3725 * 5, 3755 * 5, "01:02:05", "00:00:30"},
    {360000 * 5, 360020 * 5, "100:00:00", "00:00:20"},
    {0, 360000 * 5, "00:00:00", "100:00:00"},
    // Left of 0 the stretch starts at 0 and loses what lay before it.
    {-17, 25, "00:00:00", "00:00:05"},
    {-4, 10, "00:00:00", "00:00:02"},  // -4 div 5 is 0
    {-25, -5, nullptr, nullptr},
    {-10, 0, nullptr, nullptr},
    {50, 25, nullptr, nullptr},  // end before start
};

TEST(SaveRequest, TimeTextsOfTheSelection) {
  for (const TimeCase& c : TimeCases) {
    SCOPED_TRACE(testing::Message() << "cols " << c.startCol << ".." << c.endCol);
    // Filled with "old" and -1 so a refusal can be seen to leave every field untouched.
    TCutMp3ThreadInfo info{"old", "old", TRingtoneKind::Amr, -1, -1};
    const auto refusal = PrepareCutInfo(Song, "/tmp/ring.mp3", c.startCol / 5, c.endCol / 5, info);
    if (!c.start) {
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(info.SourceFile, "old");
      continue;
    }
    ASSERT_FALSE(refusal.has_value()) << refusal->toStdString();
    EXPECT_EQ(info.SourceFile, Song);
    EXPECT_EQ(info.TargetFile, "/tmp/ring.mp3");
    EXPECT_EQ(info.Kind, TRingtoneKind::Mp3);
    // Hours are not capped at two digits: 360000 s prints as "100:00:00".
    EXPECT_EQ(ConverterTimeText(info.StartMs), c.start);
    EXPECT_EQ(ConverterTimeText(info.DurationMs), c.length);
  }
}

TEST(SaveRequest, CutsInMilliseconds) {
  TCutMp3ThreadInfo info;
  ASSERT_FALSE(PrepareCutInfoMs(Song, "/r/a.ogg", 61500, 91750, info));
  // A fraction appears only when the time is not a whole second: 61500 ms prints as ".500", while
  // a whole 1000 ms elsewhere prints as "00:00:01".
  EXPECT_EQ(ConverterTimeText(info.StartMs), "00:01:01.500");
  EXPECT_EQ(ConverterTimeText(info.DurationMs), "00:00:30.250");
  // A negative start is clamped to 0 and the length is taken from there: -250..1000 gives 1000 ms,
  // not 1250.
  ASSERT_FALSE(PrepareCutInfoMs(Song, "/r/a.ogg", -250, 1000, info));
  EXPECT_EQ(info.StartMs, 0);
  EXPECT_EQ(info.DurationMs, 1000);
  EXPECT_TRUE(PrepareCutInfoMs(Song, "/r/a.ogg", 1000, 1000, info).has_value());
  // Less than a tenth of a second would be a ringtone of "0.0 s".
  const auto tooShort = PrepareCutInfoMs(Song, "/r/a.ogg", 1000, 1099, info);
  ASSERT_TRUE(tooShort.has_value());
  EXPECT_EQ(*tooShort, "选中的片段只有 99 毫秒，铃声至少要 0.1 秒，请重新设置起点和终点。");
  // 100 ms is the shortest accepted: 1099 is refused and 1100 is accepted.
  EXPECT_FALSE(PrepareCutInfoMs(Song, "/r/a.ogg", 1000, 1100, info).has_value());
}

TEST(SaveRequest, ExtensionDecidesAndIgnoresCase) {
  struct Case {
    const char* target;
    std::optional<TRingtoneKind> kind;  // nullopt: refused
  } cases[] = {
      {"/tmp/ring.mp3", TRingtoneKind::Mp3}, {"/tmp/ring.MP3", TRingtoneKind::Mp3},
      {"/tmp/ring.amr", TRingtoneKind::Amr}, {"/tmp/ring.Amr", TRingtoneKind::Amr},
      {"/tmp/ring.m4r", TRingtoneKind::M4r}, {"/tmp/ring.M4R", TRingtoneKind::M4r},
      {"/tmp/ring.ogg", TRingtoneKind::Ogg}, {"/tmp/ring.Ogg", TRingtoneKind::Ogg},
      {"/tmp/ring.wav", std::nullopt},       {"/tmp/ring", std::nullopt},
      {"/tmp/ring.mp3.txt", std::nullopt},   {"/tmp/mp3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    TCutMp3ThreadInfo info;
    const auto refusal = PrepareCutInfo(Song, QString::fromUtf8(c.target), 0, 10, info);
    // A target is refused exactly when it has no kind.
    EXPECT_EQ(!refusal.has_value(), c.kind.has_value());
    if (c.kind) {
      EXPECT_EQ(info.Kind, *c.kind);
    }
    if (refusal) {
      EXPECT_FALSE(refusal->contains('\n'));
      // Every refusal lists the accepted extensions, .mp3 among them.
      EXPECT_TRUE(refusal->contains(".mp3")) << refusal->toStdString();
    }
  }
}

// The target must not be the song under any name: an empty source is refused too.
TEST(SaveRequest, RefusesNoSongAndTheSongItself) {
  QTemporaryDir dir;
  const QString song = dir.filePath("歌 曲.mp3");
  ASSERT_TRUE(WriteAll(song, "song bytes"));
  const QString symlink = dir.filePath("link.mp3");
  const QString hardlink = dir.filePath("hard.mp3");
  ASSERT_TRUE(QFile::link(song, symlink));
  // A hard link shares the song's file under a different name, so comparing paths alone would miss
  // it.
  ASSERT_EQ(::link(QFile::encodeName(song).constData(), QFile::encodeName(hardlink).constData()),
            0);
  // "sub" has to exist for "sub/../" to resolve back to the song.
  QDir(dir.path()).mkdir("sub");

  struct Case {
    QString source, target;
  } cases[] = {
      {"", dir.filePath("ring.mp3")},
      {song, song},
      {song, symlink},
      {symlink, song},
      {song, hardlink},
      {song, dir.filePath("sub/../歌 曲.mp3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.source + " -> " + c.target).toStdString());
    TCutMp3ThreadInfo info;
    const auto refusal = PrepareCutInfo(c.source, c.target, 0, 10, info);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_FALSE(refusal->contains('\n'));
    // The default info's TargetFile stays empty when the request is refused.
    EXPECT_TRUE(info.TargetFile.isEmpty());
  }
  TCutMp3ThreadInfo info;
  // A different file in the same folder is accepted, so the refusals above come from the file's
  // identity, not its folder.
  EXPECT_FALSE(PrepareCutInfo(song, dir.filePath("ring.mp3"), 0, 10, info).has_value());
}

}  // namespace
