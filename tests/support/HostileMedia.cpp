/*
 * Builds sound files whose headers claim impossible formats. Ogg and FLAC start as good files
 * written by ffmpeg and have their header bytes patched in place; WAV is assembled byte by byte.
 * The Vorbis patch must also recompute the first page's CRC, while the FLAC patch splits a 20-bit
 * rate across three bytes.
 */
#include "HostileMedia.h"

#include "TestFiles.h"

#include <QStringList>
#include <algorithm>

namespace {

// Writes the low size bytes of value, least significant first; the caller must ensure the bytes
// exist.
void PutLe(QByteArray& bytes, qsizetype at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Ogg's CRC-32: polynomial 0x04c11db7, not reflected, starting at 0.
std::uint32_t OggCrc(const QByteArray& page) {
  std::uint32_t crc = 0;
  for (char byte : page) {
    // Each byte enters the top eight bits and is shifted out most significant bit first.
    crc ^= std::uint32_t(std::uint8_t(byte)) << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

}  // namespace

bool MakeGoodFile(const QString& path, const QString& codec) {
  return MakeWithFfmpeg(path, {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-ac", "2",
                               "-ar", "44100", "-c:a", codec});
}

QByteArray WithVorbisFormat(QByteArray ogg, std::uint32_t rate, std::uint8_t channels) {
  // The identification header opens the first page: "\x01vorbis", version
  // (4 bytes), channels (1), rate (4).
  const qsizetype header = ogg.indexOf(QByteArray("\x01vorbis", 7));
  if (!ogg.startsWith("OggS") || header < 0 || ogg.size() < 27) return {};
  ogg[header + 11] = char(channels);
  PutLe(ogg, header + 12, rate, 4);
  // A page is a 27-byte header, a segment table of ogg[26] entries, then a body of their summed
  // lengths: one 30-byte segment gives 27 + 1 + 30 = 58.
  const int segments = std::uint8_t(ogg[26]);
  qsizetype body = 0;
  for (int i = 0; i < segments; ++i) body += std::uint8_t(ogg[27 + i]);
  const qsizetype pageSize = 27 + segments + body;
  // The patched header must lie inside the first page, or the CRC below would cover the wrong
  // bytes.
  if (header >= pageSize) return {};
  // The CRC field is zeroed before hashing, since the checksum is taken with that field at zero.
  PutLe(ogg, 22, 0, 4);
  PutLe(ogg, 22, OggCrc(ogg.left(pageSize)), 4);
  return ogg;
}

QByteArray WithFlacRate(QByteArray flac, std::uint32_t rate) {
  // "fLaC", the STREAMINFO block's 4-byte header, then the rate at bit 80.
  constexpr qsizetype info = 8;
  if (!flac.startsWith("fLaC") || flac.size() < info + 34) return {};
  // The 20-bit rate is split: 44100 (0xAC44) gives 0x0A here, 0xC4 next, and 4 in the high nibble
  // of the third byte, whose low nibble is kept.
  flac[info + 10] = char((rate >> 12) & 0xff);
  flac[info + 11] = char((rate >> 4) & 0xff);
  flac[info + 12] = char((std::uint8_t(flac[info + 12]) & 0x0f) | ((rate & 0x0f) << 4));
  return flac;
}

QByteArray WavClaiming(std::uint32_t rate, std::uint16_t channels) {
  const std::uint16_t blockAlign = channels * 2;
  // Holds 44100 × blockAlign bytes, but at least 88200, so zero channels still leaves audio data.
  const QByteArray data(44100 * std::max<int>(blockAlign, 2), '\0');
  QByteArray wav("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20);
  QByteArray fmt(16, '\0');
  PutLe(fmt, 0, 1, 2);  // PCM
  PutLe(fmt, 2, channels, 2);
  PutLe(fmt, 4, rate, 4);
  PutLe(fmt, 8, rate * blockAlign, 4);
  PutLe(fmt, 12, blockAlign, 2);
  PutLe(fmt, 14, 16, 2);
  wav += fmt + "data" + QByteArray(4, '\0') + data;
  // The data size sits at byte 40, and the RIFF size counts everything after its first 8 bytes.
  PutLe(wav, 40, std::uint32_t(data.size()), 4);
  PutLe(wav, 4, std::uint32_t(wav.size() - 8), 4);
  return wav;
}
