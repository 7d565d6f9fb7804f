#include "RingtoneFormats.h"

#include <QFileInfo>
#include <array>

namespace {

using namespace Qt::StringLiterals;

constexpr std::array<TRingtoneFormat, 4> Formats{{
    {.Kind = TRingtoneKind::Mp3,
     .Extension = "mp3"_L1,
     .Name = "MP3"_L1,
     .FilterEntry = "Mp3 音乐文件 (*.mp3)",
     .SampleRate = 0,
     .Channels = 2,
     .BitRate = 64000,
     .Encoder = "libmp3lame"_L1,
     .Muxer = "mp3"_L1,
     // Seekable, so the muxer can go back and write the header that tells a
     // decoder the encoder's delay: without it a player plays that delay as
     // silence and the ringtone starts 13 ms late.
     .Output = TConverterOutput::Descriptor3,
     .ProbedFormat = "mp3"_L1,
     .ProbedCodec = "mp3"_L1,
     .LongestMs = std::nullopt,
     .ConvertingText = "Converting Mp3 Ringtone ... "_L1},
    // This ffmpeg has no AMR-NB encoder: it gives PCM, which the job encodes
    // (MR122, whose bit rate is the mode's own).
    {.Kind = TRingtoneKind::Amr,
     .Extension = "amr"_L1,
     .Name = "AMR"_L1,
     .FilterEntry = "AMR 铃声 (*.amr)",
     .SampleRate = 8000,
     .Channels = 1,
     .BitRate = 0,
     .Encoder = "pcm_s16le"_L1,
     .Muxer = "s16le"_L1,
     .Output = TConverterOutput::Stdout,
     .ProbedFormat = "amr"_L1,
     .ProbedCodec = "amr_nb"_L1,
     .LongestMs = std::nullopt,
     .ConvertingText = "Converting AMR Ringtone ... "_L1},
    // AAC-LC in an MPEG-4 ringtone container; an iPhone takes at most 40 s.
    {.Kind = TRingtoneKind::M4r,
     .Extension = "m4r"_L1,
     .Name = "iPhone"_L1,
     .FilterEntry = "iPhone 铃声 (*.m4r)",
     .SampleRate = 44100,
     .Channels = 2,
     .BitRate = 128000,
     .Encoder = "aac"_L1,
     .Muxer = "ipod"_L1,
     .Output = TConverterOutput::Descriptor3,
     .ProbedFormat = "mp4"_L1,
     .ProbedCodec = "aac"_L1,
     .LongestMs = 40000,
     .ConvertingText = "Converting iPhone Ringtone ... "_L1},
    {.Kind = TRingtoneKind::Ogg,
     .Extension = "ogg"_L1,
     .Name = "Android"_L1,
     .FilterEntry = "Android 铃声 (*.ogg)",
     .SampleRate = 44100,
     .Channels = 2,
     .BitRate = 128000,
     .Encoder = "libvorbis"_L1,
     .Muxer = "ogg"_L1,
     .Output = TConverterOutput::Stdout,
     .ProbedFormat = "ogg"_L1,
     .ProbedCodec = "vorbis"_L1,
     .LongestMs = std::nullopt,
     .ConvertingText = "Converting Android Ringtone ... "_L1},
}};

// The whole filter as the translation catalogue knows it.
constexpr std::string_view SaveFilterSource = QT_TRANSLATE_NOOP(
    "TMainForm",
    "Mp3 音乐文件 (*.mp3);;AMR 铃声 (*.amr);;iPhone 铃声 (*.m4r);;Android 铃声 (*.ogg)");

constexpr std::string_view View(QLatin1StringView text) {
  return {text.data(), std::size_t(text.size())};
}

// "... (*.ext)".
constexpr bool NamesItsExtension(std::string_view entry, std::string_view extension) {
  if (!entry.ends_with(')')) return false;
  entry.remove_suffix(1);
  if (!entry.ends_with(extension)) return false;
  entry.remove_suffix(extension.size());
  return entry.ends_with("(*.");
}

// The catalogue's text is the entries in order, each naming its own
// extension: a format of the table cannot be missing from the dialog.
constexpr bool FilterIsTheTable() {
  std::string_view rest = SaveFilterSource;
  for (std::size_t i = 0; i < Formats.size(); ++i) {
    const std::string_view entry = Formats[i].FilterEntry;
    if (i > 0) {
      if (!rest.starts_with(";;")) return false;
      rest.remove_prefix(2);
    }
    if (!rest.starts_with(entry) || !NamesItsExtension(entry, View(Formats[i].Extension)))
      return false;
    rest.remove_prefix(entry.size());
  }
  return rest.empty();
}
static_assert(FilterIsTheTable());

constexpr bool EveryKindOnce() {
  for (const TRingtoneKind kind :
       {TRingtoneKind::Mp3, TRingtoneKind::Amr, TRingtoneKind::M4r, TRingtoneKind::Ogg}) {
    int found = 0;
    for (const TRingtoneFormat& format : Formats) found += format.Kind == kind;
    if (found != 1) return false;
  }
  return true;
}
static_assert(EveryKindOnce());

}  // namespace

const std::span<const TRingtoneFormat> RingtoneFormats() { return Formats; }

const TRingtoneFormat& FormatOf(TRingtoneKind kind) {
  for (const TRingtoneFormat& format : Formats)
    if (format.Kind == kind) return format;
  Q_ASSERT_X(false, "FormatOf", "a kind without its format");
  return Formats.front();
}

const TRingtoneFormat* FormatForExtension(QStringView extension) {
  for (const TRingtoneFormat& format : Formats)
    if (extension.compare(format.Extension, Qt::CaseInsensitive) == 0) return &format;
  return nullptr;
}

const TRingtoneFormat* FormatForTarget(const QString& path) {
  return FormatForExtension(QFileInfo(path).suffix());
}

QString SaveDialogFilter() {
  return QString::fromUtf8(SaveFilterSource.data(), qsizetype(SaveFilterSource.size()));
}

bool ExceedsFormatLimit(const TCutMp3ThreadInfo& info) {
  const std::optional<long long> longest = FormatOf(info.Kind).LongestMs;
  return longest && info.DurationMs > *longest;
}

bool ClampToFormat(TCutMp3ThreadInfo& info) {
  if (!ExceedsFormatLimit(info)) return false;
  info.DurationMs = *FormatOf(info.Kind).LongestMs;
  return true;
}
