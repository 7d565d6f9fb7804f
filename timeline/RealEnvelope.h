// The open file's own envelope for the timeline: decoded in the background,
// turned into half-heights on a dB scale and handed to the renderer on the
// owner's thread, from left to right as decoding goes on.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TEnvelopeDecoder;
class TWaveRender;

// The half-height of a column whose loudest sample is peak (0..1): −48 dBFS
// gives 2 pixels, 0 dBFS the band's half height, linear in dB between; a
// decoded column is never below 1 pixel, so silence still shows as decoded.
std::int32_t PeakHalfHeight(float peak, std::int32_t renderHeight);

class TRealEnvelope {
public:
  TRealEnvelope();
  ~TRealEnvelope();
  TRealEnvelope(const TRealEnvelope&) = delete;
  TRealEnvelope& operator=(const TRealEnvelope&) = delete;

  // Stops any decoding, then decodes path into render's real envelope.
  // render must stay until Stop or the end of this object.
  void Start(const QString& path, TWaveRender& render);
  // Nothing reaches the renderer after this.
  void Stop();
  // The file being decoded or decoded last since Start; empty after Stop.
  const QString& Path() const { return path_; }
  bool Running() const { return running_; }

private:
  QObject context_;  // delivers the decoder's reports on the owner's thread
  std::unique_ptr<TEnvelopeDecoder> decoder_;
  TWaveRender* render_ = nullptr;
  QString path_;
  bool running_ = false;
  std::uint64_t generation_ = 0;
};
