// The AMR writer: storage format, frame count and splits of the PCM stream.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AmrNbEncoder.h"

namespace {

QByteArray Tone(int samples) {
  QByteArray pcm;
  for (int i = 0; i < samples; ++i) {
    const auto s = qint16(8000 * std::sin(2 * M_PI * 440 * i / 8000.0));
    pcm.append(char(s & 0xff)).append(char((s >> 8) & 0xff));
  }
  return pcm;
}

QByteArray Encode(const QByteArray& pcm, int chunk, long long* frames = nullptr) {
  QByteArray out;
  TAmrNbEncoder encoder([&](std::span<const char> bytes) {
    out.append(bytes.data(), qsizetype(bytes.size()));
    return true;
  });
  EXPECT_TRUE(encoder.Start());
  for (qsizetype i = 0; i < pcm.size(); i += chunk)
    EXPECT_TRUE(
        encoder.Write({pcm.constData() + i, size_t(std::min<qsizetype>(chunk, pcm.size() - i))}));
  EXPECT_TRUE(encoder.Finish());
  if (frames) *frames = encoder.Frames();
  return out;
}

TEST(AmrNbEncoder, WritesWholeFramesWhateverTheSplit) {
  const QByteArray pcm = Tone(8000 + 100);  // one second and a part frame
  long long frames = 0;
  const QByteArray whole = Encode(pcm, int(pcm.size()), &frames);
  EXPECT_TRUE(whole.startsWith("#!AMR\n"));
  EXPECT_EQ(frames, 51);  // the part frame is padded with silence
  // MR122: a mode byte and 31 bytes of speech bits per 20 ms frame.
  EXPECT_EQ(whole.size(), 6 + 51 * 32);
  EXPECT_EQ(quint8(whole[6]), 0x3c);
  for (const int chunk : {1, 3, 319, 321, 4096}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(Encode(pcm, chunk), whole);
  }
}

TEST(AmrNbEncoder, EmptyInputAndARefusingSink) {
  long long frames = -1;
  EXPECT_EQ(Encode({}, 1, &frames), QByteArray("#!AMR\n"));
  EXPECT_EQ(frames, 0);

  int calls = 0;
  TAmrNbEncoder encoder([&](std::span<const char>) { return ++calls < 3; });
  ASSERT_TRUE(encoder.Start());
  const QByteArray pcm = Tone(1600);
  EXPECT_FALSE(encoder.Write({pcm.constData(), size_t(pcm.size())}));
  EXPECT_FALSE(encoder.EncoderFailed());  // the sink refused, not the encoder
  EXPECT_EQ(encoder.Frames(), 1);
}

}  // namespace
