// The header frame an encoder writes before the audio: a Xing or Info header
// in the first frame's side-information place (with a LAME-style extension
// naming the encoder delay), or a VBRI header 32 bytes after the frame's
// header. Read in one place for the analyser, the measured duration and the
// exact cut.
//
// Xing/Info, at XingOffset from the frame's start, big-endian words:
//   "Xing"|"Info"  flags  [frames]  [bytes]  [100-byte seek table]  [quality]
//   flags: 0x1 frames, 0x2 bytes, 0x4 seek table, 0x8 quality
//   then, from LAME, Lavf or Lavc: a 9-byte encoder name, 12 bytes on, the
//   encoder delay and padding as two 12-bit numbers.
// VBRI, 36 bytes from the frame's start:
//   "VBRI"  version(2)  delay(2)  quality(2)  bytes(4)  frames(4)
#pragma once

#include "FileReader.h"

#include <cstdint>
#include <optional>

// Bytes from a frame's start to its Xing or Info header (header plus side
// information), by MPEG version (1, else 2 or 2.5) and channel mode (3: mono).
std::int64_t XingOffset(std::uint8_t version, std::uint8_t mode);

struct TXingHeader {
  bool Info = false;  // "Info": written for a constant bit rate
  std::uint32_t Flags = 0;
  std::optional<std::uint32_t> Frames;
  std::optional<std::uint32_t> Bytes;
  // Every field the flags promise could be read.
  bool Complete = false;
  // The fixed part (flags to quality, 116 bytes) is all in the file.
  bool FieldsWhole = false;
  // Samples the encoder put before the audio, from its extension.
  std::optional<std::int64_t> EncoderDelay;
};

struct TVbriHeader {
  std::uint16_t Version = 0;
  std::uint32_t Bytes = 0;
  std::uint32_t Frames = 0;
};

struct TVbrHeaders {
  // The four bytes where a Xing or Info header would begin are in the file.
  bool XingPlaceInFile = false;
  std::optional<TXingHeader> Xing;
  std::optional<TVbriHeader> Vbri;
};

// What the frame starting at frameAt carries.
TVbrHeaders ReadVbrHeaders(TFileReader& file, std::int64_t frameAt, std::uint8_t version,
                           std::uint8_t mode);
