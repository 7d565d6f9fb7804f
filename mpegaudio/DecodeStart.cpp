#include "DecodeStart.h"

#include "FrameHeader.h"
#include "ID3v2Tag.h"
#include "VbrHeader.h"

namespace {

// The header bits ffmpeg requires to agree between neighbouring frames before
// it takes the first one as the start of the stream: sync, version, layer,
// sample rate, channel mode, copyright, original and emphasis. Where they
// differ it skips ahead, so frames would no longer count from where we start.
constexpr std::uint32_t StreamMask = 0xFFFE0CCF;

// The decoder's own delay, which ffmpeg adds to an encoder's.
constexpr std::int64_t DecoderDelay = 529;

// What a decoder makes of a stream's first frame.
struct TFirstFrame {
  bool HoldsAudio = true;
  std::int64_t Delay = 0;   // samples dropped at the start of the song
  std::int64_t Frames = 0;  // the frame count a LAME-style header gives; 0 none
};

// A Xing or Info header (with a LAME, Lavf or Lavc extension naming the
// encoder delay) or a VBRI header in the frame at `at`, taken as ffmpeg takes
// them. Empty for a combination it reads in a way we do not follow.
std::optional<TFirstFrame> ReadFirstFrame(TFileReader& file, std::int64_t at,
                                          const TFrameShape& shape) {
  const TVbrHeaders headers = ReadVbrHeaders(file, at, shape.Version, shape.Mode);
  std::int64_t frames = 0, bytes = 0, delay = 0;
  if (headers.Xing) {
    if (!headers.Xing->Complete || headers.Vbri) return std::nullopt;
    frames = headers.Xing->Frames.value_or(0);
    bytes = headers.Xing->Bytes.value_or(0);
    if (headers.Xing->EncoderDelay) delay = *headers.Xing->EncoderDelay + DecoderDelay;
  } else if (headers.Vbri) {
    if (headers.Vbri->Version == 1) {
      bytes = headers.Vbri->Bytes;
      frames = headers.Vbri->Frames;
    }
  } else {
    return TFirstFrame{};
  }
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

  const std::optional<std::uint32_t> firstWord = ReadWordAt(file, at);
  if (!firstWord) return std::nullopt;
  const std::optional<TFrameShape> shape = FrameShapeOf(*firstWord);
  if (!shape || shape->Layer != 3) return std::nullopt;
  const std::optional<TFirstFrame> first = ReadFirstFrame(file, at, *shape);
  if (!first) return std::nullopt;
  // A header frame is written before the encoder starts, with a mode and
  // flags of its own; the audio frames after it must agree with each other.
  if (!first->HoldsAudio) at += shape->Length;
  const std::optional<std::uint32_t> audioWord = ReadWordAt(file, at);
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
    const std::optional<std::uint32_t> word = ReadWordAt(file, at);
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
