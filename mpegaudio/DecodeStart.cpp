#include "DecodeStart.h"

#include "FrameHeader.h"
#include "ID3v2Tag.h"

#include <cstring>

namespace {

// The header bits ffmpeg requires to agree between neighbouring frames before
// it takes the first one as the start of the stream: sync, version, layer,
// sample rate, channel mode, copyright, original and emphasis. Where they
// differ it skips ahead, so frames would no longer count from where we start.
constexpr std::uint32_t StreamMask = 0xFFFE0CCF;

// The decoder's own delay, which ffmpeg adds to an encoder's.
constexpr std::int64_t DecoderDelay = 529;

std::optional<std::uint32_t> WordAt(TFileReader& file, std::int64_t at) {
  std::uint8_t bytes[4];
  file.Seek(at);
  if (!file.Read(bytes, sizeof bytes)) return std::nullopt;
  return ReadBigEndian32(bytes);
}

// What a decoder makes of a stream's first frame.
struct TFirstFrame {
  bool HoldsAudio = true;
  std::int64_t Delay = 0;   // samples dropped at the start of the song
  std::int64_t Frames = 0;  // the frame count a LAME-style header gives; 0 none
};

// A Xing or Info header (with a LAME, Lavf or Lavc extension naming the
// encoder delay) or a VBRI header in the frame at `at`, read as ffmpeg reads
// them. Empty for a combination it reads in a way we do not follow.
std::optional<TFirstFrame> ReadFirstFrame(TFileReader& file, std::int64_t at,
                                          const TFrameShape& shape) {
  const bool mono = shape.Mode == 3;
  const std::int64_t xingAt = at + 4 + (shape.Version == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  std::int64_t frames = 0, bytes = 0, delay = 0;
  bool tagged = false;
  std::uint8_t tag[4];
  file.Seek(xingAt);
  if (file.Read(tag, 4) && (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0)) {
    tagged = true;
    const std::optional<std::uint32_t> flags = WordAt(file, xingAt + 4);
    if (!flags) return std::nullopt;
    std::int64_t field = xingAt + 8;
    if (*flags & 0x1) {
      const std::optional<std::uint32_t> count = WordAt(file, field);
      if (!count) return std::nullopt;
      frames = *count;
      field += 4;
    }
    if (*flags & 0x2) {
      const std::optional<std::uint32_t> size = WordAt(file, field);
      if (!size) return std::nullopt;
      bytes = *size;
      field += 4;
    }
    if (*flags & 0x4) field += 100;  // the seek table
    if (*flags & 0x8) field += 4;    // the quality
    // Encoder name (9 bytes), then 12 bytes to the delay and padding (24 bits).
    std::uint8_t lame[24];
    file.Seek(field);
    if (file.Read(lame, sizeof lame) &&
        (std::memcmp(lame, "LAME", 4) == 0 || std::memcmp(lame, "Lavf", 4) == 0 ||
         std::memcmp(lame, "Lavc", 4) == 0))
      delay = (std::int64_t{lame[21]} << 4 | lame[22] >> 4) + DecoderDelay;
  }
  file.Seek(at + 36);
  std::uint8_t vbri[18];
  if (file.Read(vbri, sizeof vbri) && std::memcmp(vbri, "VBRI", 4) == 0) {
    if (tagged) return std::nullopt;
    tagged = true;
    if (vbri[4] == 0 && vbri[5] == 1) {
      bytes = ReadBigEndian32(vbri + 10);
      frames = ReadBigEndian32(vbri + 14);
    }
  }
  if (!tagged) return TFirstFrame{};
  // A header that counts nothing is decoded as audio, with its delay applied.
  if (frames == 0 && bytes == 0) return std::nullopt;
  return TFirstFrame{false, delay, delay > 0 ? frames : 0};
}

// Whether a decoder opening the file at this frame would take it for a
// header frame and skip it.
bool LooksLikeHeaderFrame(TFileReader& file, std::int64_t at, const TFrameShape& shape) {
  const std::optional<TFirstFrame> first = ReadFirstFrame(file, at, shape);
  return !first || !first->HoldsAudio;
}

}  // namespace

std::int64_t SampleAtMs(std::int64_t milliseconds, std::int32_t sampleRate) {
  return (milliseconds * sampleRate + 500) / 1000;
}

std::optional<TDecodeStart> FindDecodeStart(TFileReader& file, std::int64_t fromMs,
                                            std::int64_t throughMs,
                                            const std::function<bool()>& stopped) {
  if (fromMs < 0 || throughMs < fromMs) return std::nullopt;
  std::int64_t at = 0;
  for (;;) {  // ID3v2 tags, one after another
    std::uint8_t header[ID3v2HeaderLength];
    file.Seek(at);
    if (!file.Read(header, sizeof header)) return std::nullopt;
    const std::int64_t length = ID3v2TagLength(header);
    if (length == 0) break;
    at += length;
  }

  const std::optional<std::uint32_t> firstWord = WordAt(file, at);
  if (!firstWord) return std::nullopt;
  const std::optional<TFrameShape> shape = FrameShapeOf(*firstWord);
  if (!shape || shape->Layer != 3) return std::nullopt;
  const std::optional<TFirstFrame> first = ReadFirstFrame(file, at, *shape);
  if (!first) return std::nullopt;
  // A header frame is written before the encoder starts, with a mode and
  // flags of its own; the audio frames after it must agree with each other.
  if (!first->HoldsAudio) at += shape->Length;
  const std::optional<std::uint32_t> audioWord = WordAt(file, at);
  if (!audioWord) return std::nullopt;
  const std::optional<TFrameShape> audio = FrameShapeOf(*audioWord);
  if (!audio || audio->Layer != 3 || audio->SampleRate != shape->SampleRate) return std::nullopt;

  const std::int32_t rate = shape->SampleRate;
  const std::int64_t from = SampleAtMs(fromMs, rate);
  // A second past the cut, so neither the encoder's padding at the end nor
  // what a header's frame count discards there is in reach.
  const std::int64_t through = SampleAtMs(throughMs, rate) + rate;
  const std::uint32_t stream = *audioWord & StreamMask;
  std::optional<TDecodeStart> start;
  std::int64_t sample = -first->Delay;
  for (std::int64_t index = 0;; ++index) {
    if (first->Frames > 0 && index >= first->Frames) return std::nullopt;
    if (stopped && index % 4096 == 0 && stopped()) return std::nullopt;
    const std::optional<std::uint32_t> word = WordAt(file, at);
    if (!word || (*word & StreamMask) != stream) return std::nullopt;
    const std::optional<TFrameShape> frame = FrameShapeOf(*word);
    if (!frame || at + frame->Length > file.Size()) return std::nullopt;
    if (sample > through) break;
    if (sample <= from) start = TDecodeStart{at, sample, rate};
    at += frame->Length;
    sample += frame->Samples;
  }
  if (!start || LooksLikeHeaderFrame(file, start->Offset, *audio)) return std::nullopt;
  return start;
}
