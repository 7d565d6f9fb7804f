// Decodes a song for its waveform as the window does when it opens one, and
// prints the number of columns and the time the whole waveform took. The
// features are measured from the same decoding unless the cache has them.
//   bench_envelope [--cache DIR] FILE
//   (without --cache, a fresh folder: the features are measured every time)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "NativePath.h"
#include "SongDecoding.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool cached = argc == 4 && std::strcmp(argv[1], "--cache") == 0;
  if (argc != 2 && !cached) {
    std::fprintf(stderr, "usage: %s [--cache DIR] FILE\n", argv[0]);
    return 2;
  }
  QTemporaryDir fresh;
  TSongDecoding decoding;
  decoding.SetCacheDir(cached ? argv[2] : NativePath(fresh.path()).toStdString());
  long long columns = 0;
  QObject::connect(&decoding, &TSongDecoding::PeaksDecoded,
                   [&](qint64, const std::vector<float>& peaks) {
                     columns += static_cast<long long>(peaks.size());
                   });
  QObject::connect(&decoding, &TSongDecoding::PeaksFinished, &app, &QCoreApplication::quit);
  QElapsedTimer clock;
  clock.start();
  decoding.WantPeaks(PathFromNative(argv[argc - 1]));
  app.exec();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  const bool ok =
      !decoding.Features() || decoding.Features()->Error != TAnalysisError::NotDecodable;
  std::printf("%s %lld columns in %.3f s\n", ok ? "decoded" : "failed", columns, seconds);
  return ok ? 0 : 1;
}
