// chimora-info: analyses the MPEG audio files it is given and prints what the
// analyser found, readable or as tab-separated values; or the songs' chorus
// candidates and beats. No boxes, no pumping.
#include "ClockText.h"
#include "MPGTools.h"
#include "SongHooks.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Printed after every usage error and by --help; main's checks enforce the option rules it
// describes.
constexpr const char* Usage =
    "usage: chimora-info [--tsv] [--] FILE...\n"
    "       chimora-info --hooks [--length S] [-j N] [--] FILE...\n"
    "       chimora-info --beats [--] FILE\n"
    "  Analyses each MPEG audio FILE: duration, bit rate, sample rate, channel mode,\n"
    "  version, layer and the ID3v1 tag; and the playing time measured from the\n"
    "  frames that are really there, with how it was measured.\n"
    "  --tsv       one header line, then one tab-separated line per file\n"
    "  --hooks     each song's chorus candidates, best first, one per line:\n"
    "              FILE<TAB>RANK<TAB>START_S<TAB>END_S\n"
    "  --length S  the candidates' length in seconds, 20 to 40 (default 30)\n"
    "  -j N        analyse up to N songs at once (default: the number of cores)\n"
    "  --beats     the song's beats, one per line: TIME_S<TAB>BEAT_IN_BAR (1: a downbeat)\n"
    "Exit status: 0 when every file was analysed, 1 when any failed, 2 for a usage error.\n";

// The 21 column names must match PrintTsv's fields one for one, in the same order.
constexpr const char* TsvHeader =
    "file\tresult\tfirst_frame_pos\tversion\tlayer\tsamplerate\tbitrate\tmode\tframelength\t"
    "duration\ttag_id\ttitle\tartist\talbum\tyear\tcomment\ttrack\tgenre\tmeasured_s\t"
    "measured_by\ttruncated";

// Uses integer arithmetic only: 65432 ms gives "65.432". %03lld pads the remainder, so 5 ms gives
// "0.005".
std::string MeasuredSeconds(const TMeasuredDuration& measured) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld",
                static_cast<long long>(measured.Milliseconds / 1000),
                static_cast<long long>(measured.Milliseconds % 1000));
  return text;
}

// Prints nothing when there was no measurement. The shift by 20 turns the byte budget into whole
// MiB, rounding down.
void PrintMeasured(const TMeasuredDuration& measured) {
  if (measured.By == TMeasuredBy::None) return;
  const std::string clock =
      ClockText(measured.Milliseconds, TClockHours::Plain, TClockMilliseconds::Always);
  std::cout << "  measured     " << clock << " from " << MeasuredByText(measured.By);
  if (measured.By == TMeasuredBy::CBR)
    std::cout << " (frames of the first " << (FrameWalkBudget >> 20)
              << " MiB walked, the rest at their byte rate)";
  if (measured.Truncated) std::cout << ", truncated: fewer frames than its header counts";
  std::cout << "\n";
}

// A failed analysis still prints its measurement, if there is one. A BitRate of -1 is shown as
// VBR. Duration is in seconds and is multiplied by 1000 for ClockText. int{} prints Track and
// Genre as numbers rather than as characters.
void PrintReadable(const std::string& file, std::int32_t result, const TMPEGAudio& audio) {
  const TMPEGAudioInfo& info = audio.Info;
  std::cout << Printable(file) << "\n";
  if (result != 0) {
    std::cout << "  result       " << result << ": " << audio.ErrorText() << "\n";
    PrintMeasured(audio.Measured());
    return;
  }
  const std::string rate = info.BitRate == -1 ? "VBR" : audio.BitRateText() + " kbit/s";
  std::cout << "  duration     " << ClockText(info.Duration * 1000LL) << "\n"
            << "  bit rate     " << rate << "\n"
            << "  sample rate  " << info.SampleRate << " Hz\n"
            << "  mode         " << audio.ModeText() << "\n"
            << "  version      MPEG " << audio.VersionText() << ", Layer " << audio.LayerText()
            << "\n";
  PrintMeasured(audio.Measured());
  if (!audio.HasTag()) return;
  std::cout << "  title        " << Printable(info.Title) << "\n"
            << "  artist       " << Printable(info.Artist) << "\n"
            << "  album        " << Printable(info.Album) << "\n"
            << "  year         " << Printable(info.Year) << "\n"
            << "  comment      " << Printable(info.Comment) << "\n"
            << "  track        " << int{info.Track} << "\n"
            << "  genre        " << audio.GenreText() << " (" << int{info.Genre} << ")\n";
}

// Every text field goes through Printable, so a tab or newline in a tag cannot shift the columns
// or split the row. measured_s is empty when nothing was measured, while measured_by is still
// written.
void PrintTsv(const std::string& file, std::int32_t result, const TMPEGAudio& audio) {
  const TMPEGAudioInfo& info = audio.Info;
  std::cout << Printable(file) << '\t' << result << '\t' << audio.FirstFramePos << '\t'
            << int{info.Version} << '\t' << int{info.Layer} << '\t' << info.SampleRate << '\t'
            << info.BitRate << '\t' << int{info.Mode} << '\t' << info.FrameLength << '\t'
            << info.Duration << '\t' << Printable(info.TagId) << '\t' << Printable(info.Title)
            << '\t' << Printable(info.Artist) << '\t' << Printable(info.Album) << '\t'
            << Printable(info.Year) << '\t' << Printable(info.Comment) << '\t' << int{info.Track}
            << '\t' << int{info.Genre};
  const TMeasuredDuration& measured = audio.Measured();
  const bool any = measured.By != TMeasuredBy::None;
  std::cout << '\t' << (any ? MeasuredSeconds(measured) : "") << '\t' << MeasuredByText(measured.By)
            << '\t' << (measured.Truncated ? 1 : 0) << '\n';
}

int UsageError(const std::string& message) {
  std::cerr << "chimora-info: " << message << "\n" << Usage;
  return 2;
}

}  // namespace

// Options count only before "--"; after it every argument, even "-x", is a file. A lone "-" is
// also a file because of the size check. A value option takes the next argument even if it starts
// with '-', and a repeated option overwrites the earlier one.
int main(int argc, char** argv) {
  bool tsv = false, hooks = false, beats = false;
  std::optional<double> length;
  std::optional<int> jobs;
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--tsv") {
      tsv = true;
    } else if (options && arg == "--hooks") {
      hooks = true;
    } else if (options && arg == "--beats") {
      beats = true;
    } else if (options && (arg == "--length" || arg == "-j")) {
      if (i + 1 >= argc) return UsageError(arg + " needs a value");
      const std::string value = argv[++i];
      // The assignment is inside the condition, so the option's value is stored and checked in one
      // step.
      if (arg == "-j" && !(jobs = ParseJobs(value)))
        return UsageError("-j: not a number of jobs: " + value);
      if (arg == "--length" && !(length = ParseHookLength(value)))
        return UsageError("--length: 20 to 40 seconds, not " + value);
    } else if (options && (arg == "--help" || arg == "-h")) {
      std::cout << Usage;
      return 0;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      std::cerr << "chimora-info: unknown option " << arg << "\n" << Usage;
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  // These checks run after the loop, so the order of the options does not matter.
  if (files.empty()) {
    std::cerr << "chimora-info: no file given\n" << Usage;
    return 2;
  }
  if (hooks && beats) return UsageError("give either --hooks or --beats");
  if (tsv && (hooks || beats)) return UsageError("--tsv is for the MPEG audio analysis");
  if (length && !hooks) return UsageError("--length goes with --hooks");
  if (jobs && !hooks) return UsageError("-j goes with --hooks");
  if (beats && files.size() > 1) return UsageError("--beats takes one file");

  if (hooks || beats) {
    // FindOnPath may return an empty path; each song then fails with DefaultSongAnalyser's "ffmpeg
    // was not found on PATH" reason.
    const TSongAnalyser analyser = DefaultSongAnalyser(FindOnPath("ffmpeg"));
    if (beats) return PrintBeats(files.front(), analyser, std::cout, std::cerr);
    return PrintHooks(files, length.value_or(DefaultHookS), jobs.value_or(DefaultJobs()), analyser,
                      std::cout, std::cerr);
  }
  // The header is printed once, before any rows; a failed file still gets a row with its result
  // code.
  if (tsv) std::cout << TsvHeader << "\n";
  bool allAnalysed = true;
  for (const std::string& file : files) {
    TMPEGAudio audio;
    audio.OnError = nullptr;
    audio.AutoLoad = false;
    audio.SetFileName(file);
    const std::int32_t result = audio.Analyse();
    // Every file is analysed even after a failure; a single nonzero result makes the exit status
    // 1.
    allAnalysed = allAnalysed && result == 0;
    if (tsv)
      PrintTsv(file, result, audio);
    else
      PrintReadable(file, result, audio);
  }
  std::cout.flush();
  return allAnalysed ? 0 : 1;
}
