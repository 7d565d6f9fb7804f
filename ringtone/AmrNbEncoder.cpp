/*
 * Cuts little-endian PCM into 160-sample frames and hands the header and each MR122 frame to the
 * sink. Start must run first, and Write keeps a partial frame in pending_ until more bytes or
 * Finish come.
 */
#include "AmrNbEncoder.h"

#include <opencore-amrnb/interf_enc.h>

namespace {
constexpr int FrameSamples = 160;  // 20 ms at 8000 Hz
constexpr int FrameBytes = FrameSamples * 2;
constexpr char FileHeader[] = "#!AMR\n";
}  // namespace

void TAmrNbEncoder::TEncoderExit::operator()(void* state) const { Encoder_Interface_exit(state); }

TAmrNbEncoder::TAmrNbEncoder(TSink sink) : sink_(std::move(sink)) {}
TAmrNbEncoder::~TAmrNbEncoder() = default;

bool TAmrNbEncoder::Start() {
  encoder_.reset(Encoder_Interface_init(0));
  if (!encoder_) {
    encoderFailed_ = true;
    return false;
  }
  // sizeof counts the terminating zero, so only the six header bytes go out.
  return sink_({FileHeader, sizeof FileHeader - 1});
}

bool TAmrNbEncoder::EncodeFrame(const short* samples) {
  unsigned char out[64];
  const int n = Encoder_Interface_Encode(encoder_.get(), MR122, samples, out, 0);
  if (n <= 0) {
    encoderFailed_ = true;
    return false;
  }
  if (!sink_({reinterpret_cast<const char*>(out), size_t(n)})) return false;
  ++frames_;
  return true;
}

bool TAmrNbEncoder::Write(std::span<const char> pcm) {
  if (!encoder_) return false;
  pending_.append(pcm.data(), qsizetype(pcm.size()));
  qsizetype used = 0;
  short samples[FrameSamples];
  // Example: 700 pending bytes encode two frames (640 bytes) and keep 60 for the next call.
  for (; pending_.size() - used >= FrameBytes; used += FrameBytes) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(pending_.constData() + used);
    for (int i = 0; i < FrameSamples; ++i)
      samples[i] = short(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (!EncodeFrame(samples)) return false;
  }
  pending_.remove(0, used);
  return true;
}

bool TAmrNbEncoder::Finish() {
  bool ok = true;
  // A lone leftover byte is half a sample and is dropped; otherwise padding to 320 bytes lets
  // Write encode exactly one frame.
  if (encoder_ && pending_.size() >= 2) {
    pending_.append(QByteArray(FrameBytes - pending_.size(), '\0'));
    ok = Write({});
  }
  pending_.clear();
  return ok;
}
