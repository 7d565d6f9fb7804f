// bench_ringtone_job SOURCE TARGET START_SECOND END_SECOND
//   runs one conversion job the way the Save button starts it, without a
//   window; exit code 0 when it completed.
// bench_ringtone_job --print-command SOURCE TARGET START_SECOND END_SECOND
//   prints the converter's command, shell-quoted, writing its stdout into
//   TARGET (for .amr: the PCM half; pipe it into --encode-amr instead).
// bench_ringtone_job --encode-amr TARGET
//   encodes 8000 Hz mono s16le PCM from stdin, as the job does.
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <cstring>

#include "AmrNbEncoder.h"
#include "ConverterDeploy.h"
#include "RingtoneFormat.h"
#include "SaveRequest.h"
#include "WorkFolder.h"
#include "workThread.h"

namespace {

QString ShellQuoted(QString arg) {
  return '\'' + arg.replace('\'', QStringLiteral("'\\''")) + '\'';
}

int EncodeAmr(const char* target) {
  FILE* out = std::fopen(target, "wb");
  if (!out) return std::perror(target), 1;
  TAmrNbEncoder encoder([out](std::span<const char> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  });
  bool ok = encoder.Start();
  char buffer[16384];
  for (ssize_t n; ok && (n = ::read(0, buffer, sizeof buffer)) > 0;)
    ok = encoder.Write({buffer, size_t(n)});
  ok = ok && encoder.Finish() && std::fclose(out) == 0;
  return ok && encoder.Frames() > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Without an application object: the direct side pays only for encoding.
  if (argc == 3 && std::strcmp(argv[1], "--encode-amr") == 0) return EncodeAmr(argv[2]);
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  const bool printOnly = !args.isEmpty() && args[0] == "--print-command";
  if (printOnly) args.removeFirst();
  if (args.size() != 4) {
    std::fprintf(stderr,
                 "usage: bench_ringtone_job [--print-command] SOURCE TARGET START END\n"
                 "       bench_ringtone_job --encode-amr TARGET\n");
    return 2;
  }

  TCutMp3ThreadInfo info;
  if (auto refusal = PrepareCutInfo(args[0], args[1], args[2].toInt(), args[3].toInt(), info)) {
    std::fprintf(stderr, "%s\n", qPrintable(*refusal));
    return 2;
  }
  // Each round writes the same target again, as the direct command does.
  info.Replace = true;
  if (printOnly) {
    QStringList command{"ffmpeg"};
    for (const QString& a : ConverterArguments(info, std::nullopt, FindDecodeStart(info)))
      command << ShellQuoted(a);
    command << "2>/dev/null";
    if (info.Kind == TRingtoneKind::Mp3) command << ">" << ShellQuoted(info.TargetFile);
    std::printf("%s\n", qPrintable(command.join(' ')));
    return 0;
  }

  const TWorkFolderChoice work = ChooseWorkFolder();
  QString converter;
  if (work.Refusal || PrepareConverter(work.Folder, converter)) return 2;
  TCutMp3Thread job(info, work.Folder, converter);
  QObject::connect(&job, &TCutMp3Thread::Finished, &app, [](const TConversionResult& result) {
    if (!result.Succeeded) std::fprintf(stderr, "%s\n", qPrintable(result.FailureReason));
    QCoreApplication::exit(result.Succeeded ? 0 : 1);
  });
  job.start();
  return app.exec();
}
