#include "MeasuredDuration.h"

#include "FrameHeader.h"
#include "VbrHeader.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr std::size_t ID3v1Length = 128;
constexpr std::size_t APEFooterLength = 32;
// Frames a header's count may differ from what is found and still be taken
// as the same stream (encoders disagree on counting the header frame).
constexpr std::int64_t CountSlack = 2;

struct TVBRHeader {
  TMeasuredBy Kind = TMeasuredBy::None;
  std::uint32_t Frames = 0;  // 0: not given
  std::optional<std::uint32_t> Bytes;
};

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// Where the frames end: before an ID3v1 tag and an APEv2 tag in front of it.
std::int64_t AudioEnd(TFileReader& file, std::int64_t start) {
  std::int64_t end = file.Size();
  std::uint8_t block[APEFooterLength];
  if (end - start >= std::int64_t{ID3v1Length}) {
    file.Seek(end - std::int64_t{ID3v1Length});
    if (file.Read(block, 3) && std::memcmp(block, "TAG", 3) == 0) end -= ID3v1Length;
  }
  if (end - start >= std::int64_t{APEFooterLength}) {
    file.Seek(end - std::int64_t{APEFooterLength});
    if (file.Read(block, sizeof block) && std::memcmp(block, "APETAGEX", 8) == 0) {
      // The size counts the items and the footer; a header before them is flagged.
      std::int64_t length = LittleEndian32(block + 12);
      if (LittleEndian32(block + 20) & 0x80000000u) length += APEFooterLength;
      if (length <= end - start) end -= length;
    }
  }
  return end;
}

// The frame count and byte count an encoder's header gives, if any.
TVBRHeader ReadVBRHeader(TFileReader& file, std::int64_t frame, const TFrameShape& shape) {
  const TVbrHeaders headers = ReadVbrHeaders(file, frame, shape.Version, shape.Mode);
  TVBRHeader header;
  if (headers.Xing) {
    header.Kind = headers.Xing->Info ? TMeasuredBy::Info : TMeasuredBy::Xing;
    header.Frames = headers.Xing->Frames.value_or(0);
    header.Bytes = headers.Xing->Bytes;
  } else if (headers.Vbri) {
    header.Kind = TMeasuredBy::VBRI;
    header.Bytes = headers.Vbri->Bytes;
    header.Frames = headers.Vbri->Frames;
  }
  return header;
}

// Samples counted per sample rate, so a stream that changes its rate is
// timed frame by frame.
class TSampleCount {
public:
  void Add(const TFrameShape& shape) {
    for (Slot& slot : slots_)
      if (slot.rate == shape.SampleRate || slot.rate == 0) {
        slot.rate = shape.SampleRate;
        slot.samples += shape.Samples;
        return;
      }
  }
  double Milliseconds() const {
    double total = 0;
    for (const Slot& slot : slots_)
      if (slot.rate != 0) total += static_cast<double>(slot.samples) * 1000.0 / slot.rate;
    return total;
  }

private:
  struct Slot {
    std::int32_t rate = 0;
    std::int64_t samples = 0;
  };
  std::array<Slot, 9> slots_{};  // the nine sample rates there are
};

struct TWalk {
  TSampleCount samples;
  std::int64_t frames = 0;
  std::int64_t stoppedAt = 0;  // where the walk ended
  bool budgetSpent = false;
};

std::optional<TFrameShape> ShapeAt(TFileReader& file, std::int64_t at) {
  const std::optional<std::uint32_t> header = ReadWordAt(file, at);
  return header ? FrameShapeOf(*header) : std::nullopt;
}

// The next place after from where a frame starts whose successor starts
// where it ends (or which ends the audio), as a decoder regains sync after
// damage. Empty when none comes before limit.
std::optional<std::int64_t> Resync(TFileReader& file, std::int64_t from, std::int64_t end,
                                   std::int64_t limit) {
  std::uint32_t window = 0;
  std::int64_t filled = 0;  // bytes shifted into window so far
  file.Seek(from);
  for (std::int64_t position = from; position < std::min(end, limit);) {
    const auto bytes = file.Peek();
    if (bytes.empty()) return std::nullopt;
    std::size_t taken = 0;
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), end - position));
    bool candidate = false;
    while (taken < count) {
      window = window << 8 | bytes[taken++];
      if (++filled >= 4 && HasFrameSync(window)) {
        candidate = true;
        break;
      }
    }
    file.Skip(taken);
    position += static_cast<std::int64_t>(taken);
    if (!candidate) continue;
    const std::int64_t at = position - 4;
    const std::optional<TFrameShape> shape = FrameShapeOf(window);
    if (shape && at + shape->Length <= end) {
      const std::int64_t next = at + shape->Length;
      const std::optional<TFrameShape> follower = next == end ? shape : ShapeAt(file, next);
      if (follower && follower->Version == shape->Version && follower->Layer == shape->Layer &&
          follower->SampleRate == shape->SampleRate)
        return at;
    }
    file.Seek(position);
  }
  return std::nullopt;
}

TWalk WalkFrames(TFileReader& file, std::int64_t start, std::int64_t end, std::int64_t budget) {
  TWalk walk;
  std::int64_t at = start;
  const std::int64_t limit = start + budget;
  while (at + 4 <= end) {
    if (at >= limit) {
      walk.budgetSpent = true;
      break;
    }
    const std::optional<TFrameShape> shape = ShapeAt(file, at);
    if (shape) {
      // A frame cut off by the end of the file holds too little to count.
      if (at + shape->Length > end) break;
      walk.samples.Add(*shape);
      ++walk.frames;
      at += shape->Length;
      continue;
    }
    const std::optional<std::int64_t> next = Resync(file, at + 1, end, limit);
    if (!next) {
      if (std::min(end, limit) < end) walk.budgetSpent = true;
      at = std::min(end, limit);
      break;
    }
    at = *next;
  }
  walk.stoppedAt = at;
  return walk;
}

std::int64_t Rounded(double milliseconds) { return std::llround(milliseconds); }

}  // namespace

const char* MeasuredByText(TMeasuredBy by) {
  switch (by) {
    case TMeasuredBy::Xing:
      return "xing";
    case TMeasuredBy::Info:
      return "info";
    case TMeasuredBy::VBRI:
      return "vbri";
    case TMeasuredBy::Frames:
      return "frames";
    case TMeasuredBy::CBR:
      return "cbr";
    case TMeasuredBy::None:
      break;
  }
  return "";
}

TMeasuredDuration MeasureDuration(TFileReader& file, std::int64_t firstFrame,
                                  std::int64_t walkBudget) {
  const std::optional<TFrameShape> first = ShapeAt(file, firstFrame);
  if (!first) return {};
  const std::int64_t end = AudioEnd(file, firstFrame);
  const TVBRHeader vbr = ReadVBRHeader(file, firstFrame, *first);
  const double perFrame = first->Samples * 1000.0 / first->SampleRate;

  // A count is taken as it stands when the header's byte count is what the
  // file holds: no walk is needed then, however long the file.
  if (vbr.Frames > 0 && vbr.Bytes) {
    const std::int64_t present = end - firstFrame;
    const std::int64_t slack = CountSlack * static_cast<std::int64_t>(*vbr.Bytes) / vbr.Frames;
    if (std::llabs(present - static_cast<std::int64_t>(*vbr.Bytes)) <= slack)
      return {Rounded(vbr.Frames * perFrame), vbr.Kind, false};
  }

  // The header frame itself holds no audio.
  const std::int64_t start =
      vbr.Kind == TMeasuredBy::None ? firstFrame : firstFrame + first->Length;
  const TWalk walk = WalkFrames(file, start, end, walkBudget);
  TMeasuredDuration measured;
  if (walk.budgetSpent) {
    const double walked = walk.samples.Milliseconds();
    const auto walkedBytes = static_cast<double>(walk.stoppedAt - start);
    measured.Milliseconds =
        Rounded(walkedBytes > 0 ? walked * static_cast<double>(end - start) / walkedBytes : walked);
    measured.By = TMeasuredBy::CBR;
    return measured;
  }
  measured.Milliseconds = Rounded(walk.samples.Milliseconds());
  measured.By = TMeasuredBy::Frames;
  if (vbr.Frames > 0) {
    const std::int64_t missing = std::int64_t{vbr.Frames} - walk.frames;
    if (std::llabs(missing) <= CountSlack) return {Rounded(vbr.Frames * perFrame), vbr.Kind, false};
    measured.Truncated = missing > CountSlack;
  }
  return measured;
}

bool FarFromRecord(std::uint16_t recordSeconds, const TMeasuredDuration& measured) {
  if (measured.By == TMeasuredBy::None) return false;
  const std::int64_t apart = std::llabs(measured.Milliseconds - std::int64_t{recordSeconds} * 1000);
  return apart > 2000 && apart * 100 > measured.Milliseconds * 5;
}
