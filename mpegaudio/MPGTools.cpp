/*
 * Drives one analysis of an MPEG audio file and formats its results. Analyse resolves the name and
 * resets the record, then calls Attempt again for as long as OnError answers Retry. Attempt checks
 * and opens the file and reads its file-system facts. ReadStream then skips leading ID3v2 tags,
 * runs the frame-pair search, measures the duration and reads the Xing header and ID3v1 tag in
 * that order, each step using the FirstFramePos or Info fields that the step before it set. Fail
 * stores the message and passes the result code through.
 */
#include "MPGTools.h"

#include "FileFacts.h"
#include "FileReader.h"
#include "FrameSearch.h"
#include "ID3v2Tag.h"
#include "VbrHeader.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

namespace {

// FirstFramePos may become FileLength + 1, which must still fit 32 bits.
constexpr std::int64_t LongestFile = std::numeric_limits<std::int32_t>::max() - 1;

// When the absolute form cannot be built, the name is kept as given; an empty name stays empty.
std::string AbsoluteName(const std::string& name) {
  if (name.empty()) return {};
  std::error_code error;
  const auto full = std::filesystem::absolute(name, error);
  return error ? name : full.lexically_normal().string();
}

// A status error, a missing path or a directory answers false. Other non-regular files pass here
// and are refused by Open.
bool IsExistingFile(const std::string& name) {
  std::error_code error;
  const auto status = std::filesystem::status(name, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// Where the audio starts: after the ID3v2 tags at the file's start. A tag that
// claims more bytes than the file has is taken for other data.
std::int64_t LeadingID3v2Length(TFileReader& file) {
  // Tags may follow one another: tags of 1000 and 500 bytes at the start of a 10,000-byte file
  // give 1500. The loop stops where a tag header no longer fits, where ID3v2TagLength answers 0,
  // or where a tag would overrun the file.
  std::int64_t start = 0;
  for (;;) {
    std::uint8_t header[ID3v2HeaderLength];
    file.Seek(start);
    if (start + std::int64_t{ID3v2HeaderLength} > file.Size() || !file.Read(header, sizeof header))
      return start;
    const std::int64_t length = ID3v2TagLength(header);
    if (length == 0 || start + length > file.Size()) return start;
    start += length;
  }
}

// Rounded half to even, as the default floating-point mode rounds.
std::uint16_t XingDuration(std::uint32_t frames, std::int32_t samplesPerFrame,
                           std::int32_t sampleRate) {
  // 1152 samples times 10,000 frames over 44100 Hz is 261.2 s, giving 261.
  const double seconds = static_cast<double>(samplesPerFrame) * frames / sampleRate;
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(std::nearbyint(seconds)));
}

}  // namespace

TMPEGAudio::TMPEGAudio() : OnError([this](TMPEGAudioInfo& info) { return ShowOpenError(info); }) {}

void TMPEGAudio::SetFileName(const std::string& name) {
  name_ = name;
  Info.FileName = CutText(name, TMPEGAudioInfo::FileNameCapacity);
  // With AutoLoad off, the name is only stored until Analyse is called.
  if (AutoLoad) Analyse();
}

std::int32_t TMPEGAudio::Analyse() {
  // The name written last, uncut, unless the record's name was changed since.
  const std::string source =
      CutText(name_, TMPEGAudioInfo::FileNameCapacity) == Info.FileName ? name_ : Info.FileName;
  // The record is cleared before the name is resolved, so FileName is written again from the
  // absolute form.
  ResetInfo();
  fullName_ = AbsoluteName(source);
  Info.FileName = CutText(fullName_, TMPEGAudioInfo::FileNameCapacity);
  for (;;) {
    // A retry starts from the record as the failed attempt left it.
    std::int32_t result = Attempt(source, fullName_);
    if (result == 0 || !OnError) return result;
    result = OnError(Info);
    // Any answer but Retry, including Cancel and Ignore, ends the loop and becomes the result.
    if (result != static_cast<std::uint16_t>(TErrorBoxAnswer::Retry)) return result;
  }
}

void TMPEGAudio::ResetInfo() {
  Info.Reset();
  TemplateText = ExpandTemplate();
}

std::int32_t TMPEGAudio::Attempt(const std::string& source, const std::string& fullName) {
  errorText_.clear();
  // Clearing the error text and the measurement first keeps a retry from reporting what the
  // previous attempt found.
  measured_ = {};
  if (!IsExistingFile(fullName)) {
    Info.Title =
        CutText("[not found: " + NameAndExtension(source) + "]", TMPEGAudioInfo::TagTextCapacity);
    return Fail(-1, "file not found: " + fullName);
  }
  FirstFramePos = 0;
  TFileReader file;
  if (const int error = file.Open(fullName); error != 0) {
    const std::string reason = error == ENODEV ? "not a regular file" : std::strerror(error);
    return Fail(error, "cannot open " + fullName + ": " + reason);
  }
  // A file of 5 bytes or fewer returns 0 before its facts are read, so FileLength stays 0 and
  // IsValid answers false.
  if (file.Size() <= 5) return 0;
  // The facts are read before the size test, so a file that is too large still reports its date
  // and volume, with FileLength left at 0.
  ReadFileFacts(file);
  if (file.Size() > LongestFile) return Fail(-1, fullName + " is too large (2 GiB or more)");
  const std::int32_t result = ReadStream(file);
  TemplateText = ExpandTemplate();
  return result;
}

std::int32_t TMPEGAudio::ReadStream(TFileReader& file) {
  // The search starts after these tags, and their size is left out of the audio byte count in the
  // duration estimates.
  Info.ID3v2Size = static_cast<std::int32_t>(LeadingID3v2Length(file));
  TFrameSearch search(file, Info, ScanLimit, OnPump);
  if (search.Run(FirstFramePos) != TFrameSearch::TOutcome::PairFound) {
    const std::string where =
        ScanLimit > 0 ? " in the first " + std::to_string(ScanLimit) + " bytes of " + fullName_
                      : " in " + fullName_;
    return Fail(-1, "no MPEG audio frame pair found" + where);
  }
  // Measured from the first frame found; the record's own Duration is not changed by it.
  measured_ = MeasureDuration(file, FirstFramePos);
  if (const std::int32_t result = ReadVBRHeader(file); result != 0) return result;
  // A file no longer than the 128-byte block cannot hold a tag after audio, so the tag read is
  // skipped.
  if (Info.FileLength > static_cast<std::int32_t>(ID3v1TagLength)) return ReadTag(file);
  return 0;
}

std::int32_t TMPEGAudio::ReadVBRHeader(TFileReader& file) {
  const std::int64_t at = FirstFramePos + XingOffset(Info.Version, Info.Mode);
  const std::string place = "byte " + std::to_string(at) + " of " + fullName_;
  const TVbrHeaders headers = ReadVbrHeaders(file, FirstFramePos, Info.Version, Info.Mode);
  if (!headers.XingPlaceInFile) return Fail(-1, "file ends before the VBR header place, " + place);
  // An Info header marks a constant bit rate, which the frame header tells.
  if (!headers.Xing || headers.Xing->Info) return 0;

  // BitRate becomes -1 before the field checks, so a file with a cut-off Xing header, or one with
  // no frame count, still reads as VBR.
  Info.BitRate = -1;
  if (!headers.Xing->FieldsWhole) return Fail(-1, "Xing VBR header cut off, " + place);
  const std::uint32_t frames = headers.Xing->Frames.value_or(0);
  // Computed before the frame-count test, so a zero count leaves Duration at 0 as well as failing.
  Info.Duration = XingDuration(frames, SamplesPerFrame(Info.Version, Info.Layer), Info.SampleRate);
  if (frames == 0) return Fail(-1, "Xing VBR header without a frame count, " + place);
  const std::int64_t audioBytes = std::int64_t{Info.FileLength} - Info.ID3v2Size;
  // The average frame: 4,000,000 audio bytes over 10,000 frames is 400 bytes.
  Info.FrameLength = static_cast<std::uint16_t>(audioBytes / frames);
  return 0;
}

std::int32_t TMPEGAudio::ReadTag(TFileReader& file) {
  const std::int64_t at = std::int64_t{Info.FileLength} - std::int64_t{ID3v1TagLength};
  file.Seek(at);
  std::uint8_t block[ID3v1TagLength];
  if (!file.Read(block, sizeof block))
    return Fail(-1, "file ends before the ID3v1 tag place, byte " + std::to_string(at) + " of " +
                        fullName_);
  if (!ReadID3v1Tag(block, Info))
    Info.Title = CutText(NameAndExtension(fullName_), TMPEGAudioInfo::TagTextCapacity);
  return 0;
}

void TMPEGAudio::ReadFileFacts(const TFileReader& file) {
  const struct stat& status = file.Status();
  Info.FileDate = PackedFileDate(status.st_mtime);
  Info.FileAttr = static_cast<std::uint16_t>(status.st_mode);
  Info.VolumeLabel = CutText(VolumeLabelOf(status.st_dev), TMPEGAudioInfo::VolumeLabelCapacity);
  // A file past LongestFile records a length of 0.
  Info.FileLength = file.Size() <= LongestFile ? static_cast<std::int32_t>(file.Size()) : 0;
}

std::uint16_t TMPEGAudio::ShowOpenError(TMPEGAudioInfo& info) const {
  if (!ErrorBox) return static_cast<std::uint16_t>(TErrorBoxAnswer::Cancel);
  const TErrorBoxAnswer answer = ErrorBox("Error openning file: " + info.FileName);
  // A box closed by other means counts as Cancel.
  if (answer != TErrorBoxAnswer::Retry && answer != TErrorBoxAnswer::Ignore)
    return static_cast<std::uint16_t>(TErrorBoxAnswer::Cancel);
  return static_cast<std::uint16_t>(answer);
}

std::int32_t TMPEGAudio::Fail(std::int32_t result, std::string text) {
  errorText_ = std::move(text);
  return result;
}

std::string TMPEGAudio::ExpandTemplate() const { return Template; }

double TMPEGAudio::DurationTime() const { return SecondsToTime(Info.Duration); }

std::string TMPEGAudio::BitRateText() const {
  return Info.BitRate == -1 ? "VBR" : std::to_string(Info.BitRate);
}

std::string TMPEGAudio::StereoText() const { return Info.Mode == 3 ? "Mono" : "Stereo"; }
std::string TMPEGAudio::ModeText() const { return NameAt(ModeNames, Info.Mode); }
std::string TMPEGAudio::LayerText() const { return NameAt(LayerNames, Info.Layer); }
std::string TMPEGAudio::VersionText() const { return NameAt(VersionNames, Info.Version); }

std::string TMPEGAudio::GenreText() const {
  // A genre byte beyond the table, such as 255, reads as Unknown.
  return std::string(Info.Genre < GenreNames.size() ? GenreNames[Info.Genre] : "Unknown");
}

std::string TMPEGAudio::CopyrightedText(const std::string& yes, const std::string& no) const {
  return ChooseText(Info.Copyrighted, yes, no);
}

std::string TMPEGAudio::OriginalText(const std::string& yes, const std::string& no) const {
  return ChooseText(Info.Original, yes, no);
}

std::string TMPEGAudio::ProtectionText(const std::string& yes, const std::string& no) const {
  return ChooseText(Info.ProtectionBit, yes, no);
}

std::string TMPEGAudio::ArtistOrDefault() const {
  // A tagged file keeps its tag text even when that text is empty; the defaults apply only without
  // a tag.
  if (HasTag() || DefaultArtist.empty()) return Info.Artist;
  return CutText(DefaultArtist, TMPEGAudioInfo::TagTextCapacity);
}

std::string TMPEGAudio::TitleOrDefault() const {
  if (HasTag() || DefaultTitle.empty()) return Info.Title;
  return CutText(DefaultTitle, TMPEGAudioInfo::TagTextCapacity);
}

double TMPEGAudio::FileDateTime() const { return PackedFileDateToDateTime(Info.FileDate); }

// Linux has no short (8.3) names.
std::string TMPEGAudio::ShortFileName() const { return "Error converting long filename to short."; }
