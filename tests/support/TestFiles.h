// Songs made at test time, ffprobe's view of a file, small file helpers and
// child processes for tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

// A stereo 44.1 kHz MP3 made with ffmpeg: silence for the first silentSeconds,
// then a sine tone at half scale.
bool MakeSong(const QString& path, int seconds, int silentSeconds = 0);
// A file made by ffmpeg from args (its inputs and options) into path.
bool MakeWithFfmpeg(const QString& path, const QStringList& args);
// The largest sample of the decoded file, 0..1; -1 when it does not decode.
double Peak(const QString& path);
// ffprobe's format and first-stream entries (format_name, duration, codec_name,
// sample_rate, channels, bit_rate, nb_read_packets), keyed "format.x" and
// "stream.x".
std::map<QString, QString> Probe(const QString& path);
QStringList Entries(const QString& dir);  // hidden names included
QByteArray ReadAll(const QString& path);
bool WriteAll(const QString& path, const QByteArray& bytes, bool executable = false);

struct TChildRun {
  int exitCode = -1;  // -1: it did not start, crashed or timed out
  QByteArray out, err;
};
// Runs program with args (no shell) and waits up to timeoutMs.
TChildRun RunChild(const QString& program, const QStringList& args, int timeoutMs = 60000);

// The whole file decoded by ffmpeg, its channels averaged, at rate (0: the
// file's own); empty when it cannot be decoded.
std::vector<float> DecodeMono(const QString& path, int rate = 0);
