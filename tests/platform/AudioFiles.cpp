/*
 * Makes audio fixtures on demand with sox, lame and ffmpeg inside a temporary folder that the
 * object owns. Each sound file's name carries its length, and a file already present is reused, so
 * the tool runs once per kind and length. The MP3 and M4A makers get their input from Wav of the
 * same length and encode from it. A tool that exits non-zero throws, and the exception carries the
 * command line and the tool's error output.
 */
#include "AudioFiles.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "Processes.h"

namespace fs = std::filesystem;

namespace {

void Run(const std::vector<std::string>& argv) {
  const TRun run = RunProgram(argv);
  if (run.exitCode != 0) {
    std::string command;
    // Joins the arguments with single spaces for the message only, without any quoting.
    for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + arg;
    throw std::runtime_error("fixture command failed: " + command + "\n" + run.err);
  }
}

// std::to_string writes six decimals, so 3 gives "3.000000" and 12.9 gives "12.900000". Equal
// lengths therefore always map to the same file name.
std::string Seconds(double seconds) { return std::to_string(seconds); }

}  // namespace

std::string TAudioFiles::Wav(double seconds) {
  const fs::path path = folder_.Path() / ("silence-" + Seconds(seconds) + ".wav");
  if (!fs::exists(path))
    Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path.string(), "trim", "0",
         Seconds(seconds)});
  return path.string();
}

std::string TAudioFiles::Mp3(double seconds) {
  const fs::path path = folder_.Path() / ("silence-" + Seconds(seconds) + ".mp3");
  if (!fs::exists(path)) Run({"lame", "--quiet", "-b", "128", Wav(seconds), path.string()});
  return path.string();
}

std::string TAudioFiles::Mp3WithoutXing(double seconds) {
  const fs::path path = folder_.Path() / ("silence-" + Seconds(seconds) + "-noxing.mp3");
  if (!fs::exists(path))
    Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", Wav(seconds), "-b:a", "128k",
         "-write_xing", "0", path.string()});
  return path.string();
}

std::string TAudioFiles::Mp3WithID3v2(double seconds) {
  const fs::path path = folder_.Path() / ("silence-" + Seconds(seconds) + "-id3v2.mp3");
  if (!fs::exists(path))
    Run({"lame", "--quiet", "-b", "128", "--id3v2-only", "--tt", "Song", Wav(seconds),
         path.string()});
  return path.string();
}

std::string TAudioFiles::M4a(double seconds) {
  const fs::path path = folder_.Path() / ("silence-" + Seconds(seconds) + ".m4a");
  if (!fs::exists(path))
    Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", Wav(seconds), "-c:a", "aac", "-b:a",
         "96k", path.string()});
  return path.string();
}

std::string TAudioFiles::Text() {
  const fs::path path = folder_.Path() / "notes.txt";
  // Written again on every call, unlike the sound files, which are made once.
  std::ofstream(path) << "This is not a sound file.\n";
  return path.string();
}

// Only a path inside the folder; nothing here creates the file.
std::string TAudioFiles::Missing() const { return (folder_.Path() / "gone.wav").string(); }

std::string TAudioFiles::CopyAs(const std::string& source, const std::string& relative) {
  const fs::path target = folder_.Path() / relative;
  fs::create_directories(target.parent_path());
  // overwrite_existing lets the same relative name be copied to again within one test.
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  return target.string();
}
