// ringtone_save_child WORKFOLDER CONVERTER SOURCE TARGET START LENGTH [replace]
//   runs one conversion job and exits 0 when it completed; for tests that
//   kill a saving program or run two at once.
#include <QCoreApplication>
#include <cstdio>

#include "SaveRequest.h"
#include "workThread.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() != 6 && !(args.size() == 7 && args[6] == "replace")) return 2;
  TCutMp3ThreadInfo info;
  if (PrepareCutInfo(args[2], args[3], args[4].toInt(), args[4].toInt() + args[5].toInt(), info))
    return 2;
  info.Replace = args.size() == 7;
  // Driven by the event loop, as the window drives it.
  TCutMp3Thread job(info, args[0], args[1]);
  QObject::connect(&job, &TCutMp3Thread::Finished, &app, [](const TConversionResult& result) {
    if (!result.Succeeded) std::fprintf(stderr, "%s\n", qPrintable(result.FailureReason));
    QCoreApplication::exit(result.Succeeded ? 0 : 1);
  });
  job.start();
  return app.exec();
}
