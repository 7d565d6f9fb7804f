// The envelope decoder on small generated files: peaks per stretch in order,
// the end of a file that does not decode, and a cancel that stops it all.
#include "AudioFiles.h"
#include "gstEnvelopeDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Collects what the decoder's thread reports.
struct TReports {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<float> peaks;
  bool inOrder = true;
  int batches = 0;
  std::optional<bool> done;

  TEnvelopeDecoder::TPeaks Peaks() {
    return [this](std::int64_t first, std::vector<float> batch) {
      std::lock_guard lock(mutex);
      inOrder = inOrder && first == static_cast<std::int64_t>(peaks.size());
      peaks.insert(peaks.end(), batch.begin(), batch.end());
      ++batches;
      changed.notify_all();
    };
  }
  TEnvelopeDecoder::TDone Done() {
    return [this](bool decoded) {
      std::lock_guard lock(mutex);
      done = decoded;
      changed.notify_all();
    };
  }
  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, pred);
  }
};

float Max(const std::vector<float>& peaks, std::size_t from, std::size_t to) {
  return *std::max_element(peaks.begin() + from, peaks.begin() + to);
}
float Min(const std::vector<float>& peaks, std::size_t from, std::size_t to) {
  return *std::min_element(peaks.begin() + from, peaks.begin() + to);
}

class EnvelopeDecoderTest : public testing::Test {
protected:
  TAudioFiles files;
};

// 2 s at 0.1, 2 s at 0.3, 2 s at 0.1: five stretches a second. The encoder's
// delay and padding blur the MP3's edges by a stretch and add one at the end.
TEST_F(EnvelopeDecoderTest, PeaksFollowTheLoudMiddle) {
  struct Case {
    const char* extension;
    std::size_t minCount, maxCount;
    float tolerance;
  };
  const Case cases[] = {{".wav", 30, 30, 0.002f}, {".mp3", 30, 31, 0.03f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    TReports reports;
    TEnvelopeDecoder decoder(files.LoudMiddle(c.extension), 5, reports.Peaks(), reports.Done(),
                             1ms);
    ASSERT_TRUE(reports.WaitFor([&] { return reports.done.has_value(); }));
    EXPECT_TRUE(*reports.done);
    EXPECT_TRUE(reports.inOrder);
    const std::vector<float>& p = reports.peaks;
    ASSERT_GE(p.size(), c.minCount);
    ASSERT_LE(p.size(), c.maxCount);
    EXPECT_NEAR(Min(p, 1, 9), 0.1f, c.tolerance);
    EXPECT_NEAR(Max(p, 1, 9), 0.1f, c.tolerance);
    EXPECT_NEAR(Min(p, 11, 19), 0.3f, c.tolerance);
    EXPECT_NEAR(Max(p, 11, 19), 0.3f, c.tolerance);
    EXPECT_NEAR(Max(p, 21, 29), 0.1f, c.tolerance);
  }
}

TEST_F(EnvelopeDecoderTest, AFileThatDoesNotDecodeEndsWithoutPeaks) {
  for (const std::string& path : {files.Text(), files.Missing()}) {
    SCOPED_TRACE(path);
    TReports reports;
    TEnvelopeDecoder decoder(path, 5, reports.Peaks(), reports.Done());
    ASSERT_TRUE(reports.WaitFor([&] { return reports.done.has_value(); }));
    EXPECT_FALSE(*reports.done);
    EXPECT_TRUE(reports.peaks.empty());
  }
}

// Once Cancel returns nothing more is reported, and the decoder goes at once.
// The first batch holds the decoder's thread until the cancel is under way,
// so it comes in the middle of the file.
TEST_F(EnvelopeDecoderTest, ACancelledDecoderReportsNothingMore) {
  TReports reports;
  std::atomic<bool> first{true}, cancelling{false};
  TEnvelopeDecoder::TPeaks peaks = reports.Peaks();
  auto decoder = std::make_unique<TEnvelopeDecoder>(
      files.Mp3(30), 5,
      [&](std::int64_t at, std::vector<float> batch) {
        peaks(at, std::move(batch));
        if (!first.exchange(false)) return;
        while (!cancelling) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(10ms);
      },
      reports.Done(), 20ms);
  ASSERT_TRUE(reports.WaitFor([&] { return reports.batches > 0; }));
  cancelling = true;
  decoder->Cancel();
  int batches = 0;
  {
    std::lock_guard lock(reports.mutex);
    batches = reports.batches;
  }
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  decoder.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  std::lock_guard lock(reports.mutex);
  EXPECT_EQ(reports.batches, batches);
  EXPECT_EQ(batches, 1);
  EXPECT_FALSE(reports.done.has_value());
}

// At two samples a second every sample is a stretch of its own: the peaks
// waiting for a report (due only after an hour here) stay bounded.
TEST_F(EnvelopeDecoderTest, PeaksWaitingForAReportStayBounded) {
  constexpr std::uint32_t Samples = 300'000;
  const std::string path = files.CopyAs(files.Text(), "two hertz.wav");
  {
    std::ofstream wav(path, std::ios::binary | std::ios::trunc);
    const auto le = [&](std::uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) wav.put(static_cast<char>(value >> (8 * i)));
    };
    wav << "RIFF";
    le(36 + Samples, 4);
    wav << "WAVEfmt ";
    le(16, 4);
    le(1, 2);  // PCM, mono, 2 Hz, 2 bytes/s, 1-byte frames of 8 bits
    le(1, 2);
    le(2, 4);
    le(2, 4);
    le(1, 2);
    le(8, 2);
    wav << "data";
    le(Samples, 4);
    for (std::uint32_t i = 0; i < Samples; ++i) wav.put(static_cast<char>(i % 2 ? 0xC0 : 0x40));
  }
  TReports reports;
  std::size_t largest = 0;
  TEnvelopeDecoder::TPeaks peaks = reports.Peaks();
  TEnvelopeDecoder decoder(
      path, 5,
      [&](std::int64_t at, std::vector<float> batch) {
        largest = std::max(largest, batch.size());
        peaks(at, std::move(batch));
      },
      reports.Done(), std::chrono::hours(1));
  ASSERT_TRUE(reports.WaitFor([&] { return reports.done.has_value(); }));
  EXPECT_TRUE(*reports.done);
  EXPECT_TRUE(reports.inOrder);
  EXPECT_EQ(reports.peaks.size(), Samples);
  EXPECT_LE(largest, std::size_t{1} << 17);
}

}  // namespace
