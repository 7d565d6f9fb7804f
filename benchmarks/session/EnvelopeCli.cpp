// Decodes a song for its waveform as the window does when it opens one, and
// prints the number of columns and the time the whole waveform took.
//   bench_envelope [--cached] FILE
// A song met for the first time has its features measured from the same
// samples; --cached puts features in the (fresh) cache first, as an earlier
// analysis would have, so the song is decoded for its peaks alone.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "FeatureCache.h"
#include "NativePath.h"
#include "SongDecoding.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool cached = argc == 3 && std::strcmp(argv[1], "--cached") == 0;
  if (argc != 2 && !cached) {
    std::fprintf(stderr, "usage: %s [--cached] FILE\n", argv[0]);
    return 2;
  }
  const char* song = argv[argc - 1];
  QTemporaryDir cache;
  const std::string cacheDir = NativePath(cache.path()).toStdString();
  if (cached && !StoreCachedFeatures(cacheDir, song, TSongFeatures{})) {
    std::fprintf(stderr, "could not cache features for %s\n", song);
    return 2;
  }
  TSongDecoding decoding;
  decoding.SetCacheDir(cacheDir);
  long long columns = 0;
  QObject::connect(&decoding, &TSongDecoding::PeaksDecoded,
                   [&](qint64, const std::vector<float>& peaks) {
                     columns += static_cast<long long>(peaks.size());
                   });
  QObject::connect(&decoding, &TSongDecoding::PeaksFinished, &app, &QCoreApplication::quit);
  QElapsedTimer clock;
  clock.start();
  decoding.WantPeaks(PathFromNative(song));
  app.exec();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  const bool ok =
      !decoding.Features() || decoding.Features()->Error != TAnalysisError::NotDecodable;
  std::printf("%s %lld columns in %.3f s\n", ok ? "decoded" : "failed", columns, seconds);
  return ok ? 0 : 1;
}
