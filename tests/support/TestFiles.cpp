/*
 * Runs programs for tests and reads back what they leave. RunChild turns a Qt program name and
 * arguments into an argv vector for RunProgram, and hands the exit code, stdout and stderr back as
 * Qt bytes; Run narrows that to stdout plus the exit code. The ffmpeg and ffprobe helpers build on
 * these: they write songs to disk, decode files to raw samples on stdout, and parse ffprobe's flat
 * text into a map. The file helpers read, write and list folders through Qt, and no call needs
 * another to have run first.
 */
#include "TestFiles.h"

#include "Processes.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <cstring>

TChildRun RunChild(const QString& program, const QStringList& args, int timeoutMs) {
  // The program name is argv[0], so the arguments follow from index 1, each converted unchanged.
  std::vector<std::string> argv{program.toStdString()};
  for (const QString& arg : args) argv.push_back(arg.toStdString());
  const TRun run = RunProgram(argv, timeoutMs);
  return {run.exitCode, QByteArray::fromStdString(run.out), QByteArray::fromStdString(run.err)};
}

// stderr is dropped here, and exitCode may be null when only the output matters, as Probe passes
// it.
static QByteArray Run(const QString& program, const QStringList& args, int* exitCode) {
  TChildRun run = RunChild(program, args);
  if (exitCode) *exitCode = run.exitCode;
  return run.out;
}

bool MakeWithFfmpeg(const QString& path, const QStringList& args) {
  // -y overwrites an existing target and -nostdin keeps ffmpeg off the test's stdin. The target
  // gets the file: prefix so that a colon in the path is not read as a protocol name.
  return RunChild(QStringLiteral("ffmpeg"),
                  QStringList{"-nostdin", "-v", "error", "-y"} + args + QStringList{"file:" + path})
             .exitCode == 0;
}

bool MakeSong(const QString& path, int seconds, int silentSeconds) {
  // Commas inside a filter's option are escaped for ffmpeg's filter parser.
  const QString channel =
      QStringLiteral("if(gte(t\\,%1)\\,0.5*sin(2*PI*440*t)\\,0)").arg(silentSeconds);
  int rc = -1;
  Run("ffmpeg",
      {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       QStringLiteral("aevalsrc=exprs=%1|%1:s=44100:d=%2").arg(channel).arg(seconds), "-c:a",
       "libmp3lame", "-b:a", "128k", "file:" + path},
      &rc);
  return rc == 0;
}

double Peak(const QString& path) {
  int rc = -1;
  const QByteArray pcm = Run("ffmpeg",
                             {"-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                              "file:" + path, "-f", "s16le", "-c:a", "pcm_s16le", "pipe:1"},
                             &rc);
  // A failed run or empty output gives -1, a value no real peak (0..1) can take.
  if (rc != 0 || pcm.isEmpty()) return -1;
  int peak = 0;
  for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
    // s16le stores the low byte first. The high byte shifts left by 8 and the qint16 cast restores
    // the sign, so the bytes 0x00 0x80 give -32768.
    const int sample = qint16(quint8(pcm[i]) | (quint8(pcm[i + 1]) << 8));
    // The absolute value of -32768 is 32768, so a full negative sample gives exactly 1.0 below. An
    // odd trailing byte is skipped by the i + 1 < size test.
    peak = std::max(peak, std::abs(sample));
  }
  return peak / 32768.0;
}

std::map<QString, QString> Probe(const QString& path) {
  const QByteArray out =
      Run("ffprobe",
          {"-v", "error", "-count_packets", "-show_entries",
           "format=format_name,duration:stream=codec_name,sample_rate,channels,bit_rate,"
           "nb_read_packets",
           "-of", "flat", "file:" + path},
          nullptr);
  std::map<QString, QString> values;
  // A flat line reads like streams.stream.0.codec_name="mp3". The key becomes stream.codec_name
  // and the quotes are cut off. Lines without '=' are skipped, and a repeated key keeps its last
  // value.
  for (const QByteArray& line : out.split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) continue;
    QString key = QString::fromUtf8(line.left(eq));
    key.replace("streams.stream.0.", "stream.");
    QString value = QString::fromUtf8(line.mid(eq + 1));
    // Only the first and last characters go, taken as the pair of quotes.
    if (value.startsWith('"')) value = value.mid(1, value.size() - 2);
    values[key] = value;
  }
  return values;
}

QStringList Entries(const QString& dir) {
  // Hidden and system entries count too, but . and .. do not, and the names come sorted.
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name);
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as empty, the same as an empty file.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes, bool executable) {
  QFile f(path);
  // A write that stores fewer bytes than given fails the call.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    return false;
  f.close();
  // The execute bits are added to the existing permissions, and the others are kept.
  if (executable) f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
  return true;
}

std::vector<float> DecodeMono(const QString& path, int rate) {
  QStringList args{"-v", "error", "-i", path, "-ac", "1"};
  // A rate of 0 or less leaves out -ar, which keeps the file's own rate.
  if (rate > 0) args << "-ar" << QString::number(rate);
  const TChildRun run = RunChild("ffmpeg", args << "-f"
                                                << "f32le"
                                                << "pipe:1");
  if (run.exitCode != 0) return {};
  // The size rounds down to whole floats, so a trailing partial sample is dropped. The bytes are
  // copied raw as host floats.
  std::vector<float> samples(std::size_t(run.out.size()) / sizeof(float));
  std::memcpy(samples.data(), run.out.constData(), samples.size() * sizeof(float));
  return samples;
}
