// The open file's own envelope for the timeline: the peaks of the song's one
// decoding (shared with the chorus finder), turned into half-heights on a dB
// scale and handed to the renderer from left to right as decoding goes on.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

class TSongDecoding;
class TWaveRender;

// The half-height of a column whose loudest sample is peak (0..1): −48 dBFS
// gives 2 pixels, 0 dBFS the band's half height, linear in dB between; a
// decoded column is never below 1 pixel, so silence still shows as decoded.
std::int32_t PeakHalfHeight(float peak, std::int32_t renderHeight);

class TRealEnvelope {
public:
  // decoding must outlive this object.
  explicit TRealEnvelope(TSongDecoding& decoding);
  ~TRealEnvelope();
  TRealEnvelope(const TRealEnvelope&) = delete;
  TRealEnvelope& operator=(const TRealEnvelope&) = delete;

  // Stops showing any other file, then shows path's peaks in render: those
  // decoded already at once, the rest as they come; decodes the song unless
  // it was. render must stay until Stop or the end of this object.
  void Start(const QString& path, TWaveRender& render);
  // Nothing reaches the renderer after this; a decoding that only the
  // waveform waited for ends.
  void Stop();
  // The file being decoded or decoded last since Start; empty after Stop.
  const QString& Path() const { return path_; }
  bool Running() const { return running_; }

private:
  void Show(std::int64_t first, const std::vector<float>& peaks);

  TSongDecoding& decoding_;
  QObject context_;  // holds the connections to the decoding while started
  TWaveRender* render_ = nullptr;
  QString path_;
  std::uint64_t song_ = 0;  // the decoding's serial of the song shown
  bool running_ = false;
};
