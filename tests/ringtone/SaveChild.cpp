// ringtone_save_child WORKFOLDER CONVERTER SOURCE TARGET START LENGTH
//   runs one conversion job and exits 0 when it completed; for tests that
//   kill a saving program.
#include <QCoreApplication>
#include <cstdio>

#include "SaveRequest.h"
#include "workThread.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() != 6) return 2;
  TCutMp3ThreadInfo info;
  if (PrepareCutInfo(args[2], args[3], args[4].toInt(), args[4].toInt() + args[5].toInt(), info))
    return 2;
  const TConversionResult result = RunConversionJob(info, args[0], args[1]);
  if (!result.Succeeded) std::fprintf(stderr, "%s\n", qPrintable(result.FailureReason));
  return result.Succeeded ? 0 : 1;
}
