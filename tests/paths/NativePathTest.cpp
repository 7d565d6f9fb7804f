#include "NativePath.h"

#include <gtest/gtest.h>

namespace {

TEST(NativePath, EveryByteSequenceRoundTrips) {
  const QByteArray cases[] = {
      "plain.mp3",
      "\xe6\xad\x8c.mp3",                  // 歌, valid UTF-8
      "caf\xe9.mp3",                       // Latin-1 é
      "\xb8\xe8\xc7\xfa.mp3",              // GBK 歌曲
      "\xed\xb2\x80.mp3",                  // an encoded surrogate, as U+DC80 would be
      "\xef\xbf\xbd.mp3",                  // a real U+FFFD
      "\xc0\xaf overlong",                 // overlong '/'
      "\xf4\x90\x80\x80 past U+10FFFF",
      "\xf0\x9f\x8e\xb5 note",             // outside the BMP
      "trailing lead \xe6\xad",
      QByteArray("\x80\xff\x00x", 4),
  };
  for (const QByteArray& bytes : cases) {
    const QString path = PathFromNative(bytes);
    EXPECT_EQ(NativePath(path), bytes) << bytes.toHex().constData();
    EXPECT_EQ(HasForeignBytes(path), QString::fromUtf8(bytes).toUtf8() != bytes)
        << bytes.toHex().constData();
  }
}

TEST(NativePath, ForeignBytesShowAsReplacementCharacters) {
  EXPECT_EQ(DisplayPath(PathFromNative("caf\xe9.mp3")), QString::fromUtf8("caf\xef\xbf\xbd.mp3"));
  EXPECT_EQ(DisplayPath(QStringLiteral("歌.mp3")), QStringLiteral("歌.mp3"));
  // Two names that differ only in their foreign byte stay apart.
  EXPECT_NE(PathFromNative("caf\xe9.mp3"), PathFromNative("caf\xe8.mp3"));
  EXPECT_NE(PathFromNative("caf\xe9.mp3"), QString::fromUtf8("caf\xef\xbf\xbd.mp3"));
}

TEST(NativePath, AbsolutePathKeepsForeignBytes) {
  EXPECT_EQ(NativePath(AbsolutePath(PathFromNative("/a/./b/../caf\xe9//x.mp3"))),
            QByteArray("/a/caf\xe9/x.mp3"));
  EXPECT_TRUE(AbsolutePath(QStringLiteral("x.mp3")).startsWith(u'/'));
  EXPECT_TRUE(AbsolutePath(QStringLiteral("x.mp3")).endsWith(QStringLiteral("/x.mp3")));
}

}  // namespace
