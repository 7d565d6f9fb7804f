#include "FeatureCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// An entry, little-endian:
//   magic "CHIMFEAT", u32 version, u32 path length, the path's bytes,
//   u64 song size, i64 song mtime (ns), f64 duration, f64 bpm, u32 beats per bar,
//   u32 beat count n, n × (f64 seconds, u32 beat in bar), n × 12 f32 chroma,
//   n × f32 loudness, u64 FNV-1a of everything before it.
constexpr char Magic[8] = {'C', 'H', 'I', 'M', 'F', 'E', 'A', 'T'};
constexpr std::uint32_t Version = 1;
constexpr std::uint32_t MaxPath = 4096;
// Four hours at 300 beats a minute; a count above it is damage, not a song.
constexpr std::uint32_t MaxBeats = 72000;
constexpr std::size_t BeatBytes = 8 + 4 + 12 * 4 + 4;
constexpr std::size_t MaxEntryBytes =
    8 + 4 + 4 + MaxPath + 8 + 8 + 8 + 8 + 4 + 4 + std::size_t{MaxBeats} * BeatBytes + 8;

std::uint64_t Fnv1a(const void* data, std::size_t size,
                    std::uint64_t hash = 0xcbf29ce484222325ULL) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// One name for one song wherever it is asked from: relative names and "."
// or ".." parts would otherwise give the same song several entries.
std::string KeyPath(const std::string& songPath) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(songPath, error);
  return error ? songPath : absolute.lexically_normal().string();
}

std::string EntryPath(const std::string& cacheDir, const std::string& key) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.features",
                static_cast<unsigned long long>(Fnv1a(key.data(), key.size())));
  return cacheDir + '/' + name;
}

struct TSongStamp {
  std::uint64_t Size = 0;
  std::int64_t MtimeNs = 0;
};

std::optional<TSongStamp> StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return TSongStamp{static_cast<std::uint64_t>(st.st_size),
                    std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

class TWriter {
public:
  template <typename T>
  void Put(T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
    data.append(reinterpret_cast<const char*>(bytes), sizeof(T));
  }
  std::string data;
};

class TReader {
public:
  explicit TReader(const std::string& bytes) : data_(bytes) {}
  template <typename T>
  bool Get(T& value) {
    if (data_.size() - at_ < sizeof(T)) return false;
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, data_.data() + at_, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&value, bytes, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool Bytes(std::size_t count, std::string& out) {
    if (data_.size() - at_ < count) return false;
    out.assign(data_, at_, count);
    at_ += count;
    return true;
  }
  std::size_t Left() const { return data_.size() - at_; }

private:
  const std::string& data_;
  std::size_t at_ = 0;
};

// What a reader of the features may rely on; the same test guards both ways,
// so nothing is stored that would not be loaded.
bool Plausible(const TSongFeatures& song) {
  if (!std::isfinite(song.DurationS) || song.DurationS < 0) return false;
  if (!std::isfinite(song.Bpm) || song.Bpm < 0) return false;
  if (song.BeatsPerBar < 2 || song.BeatsPerBar > 7) return false;
  const std::size_t n = song.Beats.size();
  if (n > MaxBeats || song.Chroma.size() != n || song.LoudnessDb.size() != n) return false;
  double previous = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const TBeat& beat = song.Beats[i];
    if (!std::isfinite(beat.Seconds) || beat.Seconds < 0 || beat.Seconds <= previous) return false;
    previous = beat.Seconds;
    if (beat.BeatInBar < 1 || beat.BeatInBar > song.BeatsPerBar) return false;
    for (float c : song.Chroma[i])
      if (!std::isfinite(c) || c < 0) return false;
    if (!std::isfinite(song.LoudnessDb[i])) return false;
  }
  return true;
}

std::string Encode(const std::string& key, const TSongStamp& stamp, const TSongFeatures& song) {
  TWriter w;
  w.data.append(Magic, sizeof Magic);
  w.Put(Version);
  w.Put(static_cast<std::uint32_t>(key.size()));
  w.data += key;
  w.Put(stamp.Size);
  w.Put(stamp.MtimeNs);
  w.Put(song.DurationS);
  w.Put(song.Bpm);
  w.Put(static_cast<std::uint32_t>(song.BeatsPerBar));
  w.Put(static_cast<std::uint32_t>(song.Beats.size()));
  for (const TBeat& beat : song.Beats) {
    w.Put(beat.Seconds);
    w.Put(static_cast<std::uint32_t>(beat.BeatInBar));
  }
  for (const auto& chroma : song.Chroma)
    for (float c : chroma) w.Put(c);
  for (float db : song.LoudnessDb) w.Put(db);
  w.Put(Fnv1a(w.data.data(), w.data.size()));
  return std::move(w.data);
}

std::optional<TSongFeatures> Decode(const std::string& bytes, const std::string& key,
                                    const TSongStamp& stamp) {
  if (bytes.size() < sizeof Magic + 8) return std::nullopt;
  std::uint64_t sum = 0;
  std::memcpy(&sum, bytes.data() + bytes.size() - 8, 8);
  if constexpr (std::endian::native == std::endian::big) sum = __builtin_bswap64(sum);
  if (Fnv1a(bytes.data(), bytes.size() - 8) != sum) return std::nullopt;
  const std::string body = bytes.substr(0, bytes.size() - 8);

  TReader r(body);
  std::string magic, path;
  std::uint32_t version = 0, pathLength = 0, beatsPerBar = 0, count = 0;
  TSongStamp stored;
  TSongFeatures song;
  if (!r.Bytes(sizeof Magic, magic) || magic != std::string(Magic, sizeof Magic))
    return std::nullopt;
  if (!r.Get(version) || version != Version) return std::nullopt;
  if (!r.Get(pathLength) || pathLength > MaxPath || !r.Bytes(pathLength, path) || path != key)
    return std::nullopt;
  if (!r.Get(stored.Size) || !r.Get(stored.MtimeNs) || stored.Size != stamp.Size ||
      stored.MtimeNs != stamp.MtimeNs)
    return std::nullopt;
  if (!r.Get(song.DurationS) || !r.Get(song.Bpm) || !r.Get(beatsPerBar) || beatsPerBar > 7 ||
      !r.Get(count) || count > MaxBeats || r.Left() != count * BeatBytes)
    return std::nullopt;
  song.BeatsPerBar = static_cast<int>(beatsPerBar);
  song.Beats.resize(count);
  song.Chroma.resize(count);
  song.LoudnessDb.resize(count);
  for (TBeat& beat : song.Beats) {
    std::uint32_t inBar = 0;
    r.Get(beat.Seconds);
    r.Get(inBar);
    if (inBar > 7) return std::nullopt;
    beat.BeatInBar = static_cast<int>(inBar);
  }
  for (auto& chroma : song.Chroma)
    for (float& c : chroma) r.Get(c);
  for (float& db : song.LoudnessDb) r.Get(db);
  if (!Plausible(song)) return std::nullopt;
  return song;
}

bool WriteWhole(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The folder and the ones above it that are missing; the ones made are the
// owner's only (the cache holds what the user listens to).
bool MakeFolder(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::filesystem::path parent = std::filesystem::path(dir).parent_path();
  if (!parent.empty() && parent != std::filesystem::path(dir) && !MakeFolder(parent.string()))
    return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string DefaultFeatureCacheDir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
    return std::string(xdg) + "/chimora";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.cache/chimora";
}

std::optional<TSongFeatures> LoadCachedFeatures(const std::string& cacheDir,
                                                const std::string& songPath) {
  const std::string key = KeyPath(songPath);
  const std::optional<TSongStamp> stamp = StampOf(key);
  if (!stamp || key.size() > MaxPath) return std::nullopt;
  // O_NONBLOCK: a FIFO put in the entry's place must not hold the reader up.
  const int fd =
      ::open(EntryPath(cacheDir, key).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  struct stat st {};
  bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
               static_cast<std::uint64_t>(st.st_size) <= MaxEntryBytes;
  if (whole) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Shrunk meanwhile: what was read is not the entry.
    whole = done == bytes.size();
  }
  ::close(fd);
  if (!whole) return std::nullopt;
  return Decode(bytes, key, *stamp);
}

bool StoreCachedFeatures(const std::string& cacheDir, const std::string& songPath,
                         const TSongFeatures& features) {
  const std::string key = KeyPath(songPath);
  const std::optional<TSongStamp> stamp = StampOf(key);
  if (!stamp || key.size() > MaxPath || !Plausible(features) || cacheDir.empty() ||
      !MakeFolder(cacheDir))
    return false;
  const std::string entry = EntryPath(cacheDir, key);
  const std::string bytes = Encode(key, *stamp, features);
  // mkstemp makes a new file (O_EXCL: never through a link) readable by its
  // owner only; rename replaces a link at the entry's name, never follows it.
  std::string temp = entry + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteWhole(fd, bytes) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), entry.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  if (const int dir = ::open(cacheDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}
