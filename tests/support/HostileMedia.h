// Sound files whose headers claim formats no real file has (a rate of 0 or
// 4294967295 Hz, no channels), made from good files ffmpeg writes, for the
// tests that show no such file ends the program.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// A 3-s stereo 44.1 kHz file of the given codec ("libvorbis" in .ogg,
// "flac" in .flac) written by ffmpeg at path; false when ffmpeg failed.
bool MakeGoodFile(const QString& path, const QString& codec);

// The Ogg Vorbis file with its identification header's channel count and
// rate replaced; the page's CRC is made again, or the demuxer would drop it.
QByteArray WithVorbisFormat(QByteArray ogg, std::uint32_t rate, std::uint8_t channels);
// The FLAC file with its STREAMINFO rate (20 bits) replaced.
QByteArray WithFlacRate(QByteArray flac, std::uint32_t rate);
// A 16-bit PCM WAV of one second's worth of silence at 44100 frames, whose
// fmt chunk claims the given rate and channels.
QByteArray WavClaiming(std::uint32_t rate, std::uint16_t channels);
