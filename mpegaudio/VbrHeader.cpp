/*
 * Reads the header an encoder leaves in a stream's first frame. A Xing or Info header is looked
 * for at the side-information offset and parsed field by field as its flags say. A VBRI header is
 * looked for at a fixed offset. Both are looked for independently, so one frame can report both.
 * Every read goes through the shared TFileReader, so each step seeks first.
 */
#include "VbrHeader.h"

#include "FrameHeader.h"

#include <cstring>

namespace {

constexpr std::uint32_t HasFrames = 0x1;
constexpr std::uint32_t HasBytes = 0x2;
constexpr std::uint32_t HasSeekTable = 0x4;
constexpr std::uint32_t HasQuality = 0x8;
// Flags, frames, bytes, a 100-byte seek table and quality: 4 + 4 + 4 + 100 + 4.
constexpr std::size_t FixedFieldsLength = 116;
constexpr std::int64_t VbriOffset = 36;

TXingHeader ReadXing(TFileReader& file, std::int64_t at, bool info) {
  TXingHeader header;
  header.Info = info;
  std::uint8_t fixed[FixedFieldsLength];
  file.Seek(at + 4);
  header.FieldsWhole = file.Read(fixed, sizeof fixed);
  const std::optional<std::uint32_t> flags = ReadWordAt(file, at + 4);
  if (!flags) return header;
  header.Flags = *flags;
  std::int64_t field = at + 8;
  // Starts true and is cleared by any field the flags promise that cannot be read; field moves on
  // past an optional field only when its flag is set.
  header.Complete = true;
  if (header.Flags & HasFrames) {
    header.Frames = ReadWordAt(file, field);
    header.Complete = header.Frames.has_value();
    field += 4;
  }
  if (header.Flags & HasBytes) {
    header.Bytes = ReadWordAt(file, field);
    header.Complete = header.Complete && header.Bytes.has_value();
    field += 4;
  }
  if (header.Flags & HasSeekTable) field += 100;
  if (header.Flags & HasQuality) field += 4;
  std::uint8_t extension[24];
  file.Seek(field);
  // The delay is the high 12 of the 24 bits at extension bytes 21 to 23: bytes 0x02 0x41 give 0x02
  // << 4 | 0x4 = 36 samples.
  if (file.Read(extension, sizeof extension) &&
      (std::memcmp(extension, "LAME", 4) == 0 || std::memcmp(extension, "Lavf", 4) == 0 ||
       std::memcmp(extension, "Lavc", 4) == 0))
    header.EncoderDelay = std::int64_t{extension[21]} << 4 | extension[22] >> 4;
  return header;
}

}  // namespace

std::int64_t XingOffset(std::uint8_t version, std::uint8_t mode) {
  const bool mono = mode == 3;
  // Version 1 stereo gives 4 + 32 = 36, version 1 mono 21, other versions 21 in stereo and 13 in
  // mono.
  return 4 + (version == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
}

TVbrHeaders ReadVbrHeaders(TFileReader& file, std::int64_t frameAt, std::uint8_t version,
                           std::uint8_t mode) {
  TVbrHeaders headers;
  const std::int64_t xingAt = frameAt + XingOffset(version, mode);
  std::uint8_t tag[4];
  file.Seek(xingAt);
  headers.XingPlaceInFile = file.Read(tag, sizeof tag);
  if (headers.XingPlaceInFile &&
      (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0))
    headers.Xing = ReadXing(file, xingAt, tag[0] == 'I');
  std::uint8_t vbri[18];
  file.Seek(frameAt + VbriOffset);
  if (file.Read(vbri, sizeof vbri) && std::memcmp(vbri, "VBRI", 4) == 0)
    headers.Vbri = TVbriHeader{static_cast<std::uint16_t>(vbri[4] << 8 | vbri[5]),
                               ReadBigEndian32(vbri + 10), ReadBigEndian32(vbri + 14)};
  return headers;
}
