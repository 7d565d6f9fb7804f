// Writes an AMR narrow-band stream ("#!AMR\n" storage format) at MR122
// (12.2 kbit/s, the highest narrow-band mode) from 8000 Hz mono s16le PCM.
#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <span>

class TAmrNbEncoder {
public:
  // Takes the encoded bytes; answering false stops the encoding.
  using TSink = std::function<bool(std::span<const char>)>;

  explicit TAmrNbEncoder(TSink sink);
  ~TAmrNbEncoder();
  TAmrNbEncoder(const TAmrNbEncoder&) = delete;
  TAmrNbEncoder& operator=(const TAmrNbEncoder&) = delete;

  // Starts the encoder and writes the file header.
  bool Start();
  // Any split of the PCM stream is fine, also an odd number of bytes.
  bool Write(std::span<const char> pcm);
  // Encodes what is left, padded with silence to a whole 20 ms frame.
  bool Finish();

  long long Frames() const { return frames_; }
  // The encoder itself failed (a refusing sink reports its own failure).
  bool EncoderFailed() const { return encoderFailed_; }

private:
  bool EncodeFrame(const short* samples);

  struct TEncoderExit {
    void operator()(void* state) const;
  };
  TSink sink_;
  std::unique_ptr<void, TEncoderExit> encoder_;
  QByteArray pending_;
  long long frames_ = 0;
  bool encoderFailed_ = false;
};
