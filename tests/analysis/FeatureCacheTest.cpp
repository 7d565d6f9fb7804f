// The feature cache: what is stored comes back for the same song, and an
// entry that is damaged, foreign or of a song that changed is never trusted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "FeatureCache.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

TSongFeatures Song(int beats = 16) {
  TSongFeatures song;
  song.DurationS = 0.5 * beats + 0.25;
  song.Bpm = 120;
  song.BeatsPerBar = 4;
  for (int i = 0; i < beats; ++i) {
    song.Beats.push_back({0.125 + 0.5 * i, i % 4 + 1});
    std::array<float, 12> chroma{};
    chroma[i % 12] = 0.75f;
    chroma[(i * 7) % 12] += 0.25f;
    song.Chroma.push_back(chroma);
    song.LoudnessDb.push_back(-20.0f - 0.1f * i);
  }
  return song;
}

void ExpectSame(const TSongFeatures& got, const TSongFeatures& want) {
  EXPECT_EQ(got.DurationS, want.DurationS);
  EXPECT_EQ(got.Bpm, want.Bpm);
  EXPECT_EQ(got.BeatsPerBar, want.BeatsPerBar);
  ASSERT_EQ(got.Beats.size(), want.Beats.size());
  for (std::size_t i = 0; i < want.Beats.size(); ++i) {
    EXPECT_EQ(got.Beats[i].Seconds, want.Beats[i].Seconds) << i;
    EXPECT_EQ(got.Beats[i].BeatInBar, want.Beats[i].BeatInBar) << i;
  }
  EXPECT_EQ(got.Chroma, want.Chroma);
  EXPECT_EQ(got.LoudnessDb, want.LoudnessDb);
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The one entry in the cache folder.
fs::path OnlyEntry(const fs::path& dir) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry.path());
  EXPECT_EQ(entries.size(), 1u);
  return entries.empty() ? fs::path() : entries.front();
}

// The entry's trailer is an FNV-1a over the rest; cases that change a field
// write a fresh one, so that the field's own check is what refuses it.
void Reseal(std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 0x100000001b3ULL;
  }
  std::memcpy(bytes.data() + bytes.size() - 8, &hash, 8);
}

template <typename T>
void PutAt(std::string& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

class FeatureCache : public testing::Test {
protected:
  void SetUp() override {
    song = folder.File("song one.mp3");
    Write(song, std::string(5000, 'a'));
  }
  // Where the fields after the song's path start.
  std::size_t AfterPath() const { return 16 + song.size(); }

  TTempFolder folder;
  std::string cache = folder.File("cache/chimora");
  std::string song;
};

TEST_F(FeatureCache, WhatIsStoredComesBack) {
  EXPECT_FALSE(LoadCachedFeatures(cache, song));
  ASSERT_TRUE(StoreCachedFeatures(cache, song, Song()));
  std::optional<TSongFeatures> got = LoadCachedFeatures(cache, song);
  ASSERT_TRUE(got);
  ExpectSame(*got, Song());
  // The folders it made are the owner's only.
  struct stat st {};
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(OnlyEntry(cache).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same song by another spelling of its name is the same entry; a song
  // without beats (none found) is kept as well.
  const fs::path cwd = fs::current_path();
  fs::current_path(folder.Path());
  got = LoadCachedFeatures(cache, "./cache/../song one.mp3");
  EXPECT_TRUE(StoreCachedFeatures(cache, "song one.mp3", Song(0)));
  fs::current_path(cwd);
  ASSERT_TRUE(got);
  ExpectSame(*got, Song());
  got = LoadCachedFeatures(cache, song);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->Beats.empty());
  OnlyEntry(cache);  // and no temporary file is left
}

// Features a reader could not rely on are not stored.
TEST_F(FeatureCache, ImplausibleFeaturesAreNotStored) {
  const std::pair<const char*, std::function<void(TSongFeatures&)>> cases[] = {
      {"one beat a bar", [](TSongFeatures& s) { s.BeatsPerBar = 1; }},
      {"eight beats a bar", [](TSongFeatures& s) { s.BeatsPerBar = 8; }},
      {"beat 0 in a bar", [](TSongFeatures& s) { s.Beats[3].BeatInBar = 0; }},
      {"beat 5 of 4", [](TSongFeatures& s) { s.Beats[3].BeatInBar = 5; }},
      {"beats out of order", [](TSongFeatures& s) { s.Beats[3].Seconds = s.Beats[2].Seconds; }},
      {"a beat before the start", [](TSongFeatures& s) { s.Beats[0].Seconds = -0.5; }},
      {"a beat at no time", [](TSongFeatures& s) { s.Beats[5].Seconds = NAN; }},
      {"chroma short of a beat", [](TSongFeatures& s) { s.Chroma.pop_back(); }},
      {"loudness short of a beat", [](TSongFeatures& s) { s.LoudnessDb.pop_back(); }},
      {"infinite loudness", [](TSongFeatures& s) { s.LoudnessDb[2] = -INFINITY; }},
      {"NaN chroma", [](TSongFeatures& s) { s.Chroma[1][4] = NAN; }},
      {"NaN tempo", [](TSongFeatures& s) { s.Bpm = NAN; }},
  };
  for (const auto& [name, spoil] : cases) {
    SCOPED_TRACE(name);
    TSongFeatures features = Song();
    spoil(features);
    EXPECT_FALSE(StoreCachedFeatures(cache, song, features));
    EXPECT_FALSE(LoadCachedFeatures(cache, song));
  }
  EXPECT_FALSE(StoreCachedFeatures(cache, folder.File("missing.mp3"), Song()));
}

// Each damage makes the entry untrusted, and the next store replaces it.
TEST_F(FeatureCache, ADamagedEntryIsNotTrustedAndIsReplaced) {
  const std::string other = folder.File("other.mp3");
  Write(other, std::string(5000, 'a'));  // the same size; its own name
  const std::string otherCache = folder.File("other-cache");
  ASSERT_TRUE(StoreCachedFeatures(otherCache, other, Song(16)));
  const fs::path otherEntry = OnlyEntry(otherCache);
  // The other song's modification time made the same as this one's: only
  // the name tells them apart.
  fs::last_write_time(other, fs::last_write_time(song));
  ASSERT_TRUE(StoreCachedFeatures(otherCache, other, Song(16)));

  const std::size_t p = AfterPath(), beats = p + 40, chroma = beats + 16 * 12;
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;
    bool reseal;
  } cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, false},
      {"magic only", [](std::string& b) { b.resize(8); }, false},
      {"half", [](std::string& b) { b.resize(b.size() / 2); }, false},
      {"one byte short", [](std::string& b) { b.pop_back(); }, false},
      {"a flipped byte", [=](std::string& b) { b[chroma + 7] ^= 0x10; }, false},
      {"a flipped trailer", [](std::string& b) { b.back() ^= 1; }, false},
      {"wrong magic", [](std::string& b) { b[0] = 'X'; }, true},
      {"another version", [](std::string& b) { PutAt<std::uint32_t>(b, 8, 2); }, true},
      {"a huge path length", [](std::string& b) { PutAt<std::uint32_t>(b, 12, 0xffffffff); }, true},
      {"a longer path", [](std::string& b) { PutAt<std::uint32_t>(b, 12, b.size() - 30); }, true},
      {"another size", [=](std::string& b) { PutAt<std::uint64_t>(b, p, 5001); }, true},
      {"a huge beat count", [=](std::string& b) { PutAt<std::uint32_t>(b, p + 36, 0xfffffff0); },
       true},
      {"one beat more", [=](std::string& b) { PutAt<std::uint32_t>(b, p + 36, 17); }, true},
      {"nine beats a bar", [=](std::string& b) { PutAt<std::uint32_t>(b, p + 32, 9); }, true},
      {"beat 0 in a bar", [=](std::string& b) { PutAt<std::uint32_t>(b, beats + 8, 0); }, true},
      {"a beat going back", [=](std::string& b) { PutAt<double>(b, beats + 12 * 5, 0.1); }, true},
      {"NaN chroma", [=](std::string& b) { PutAt<float>(b, chroma + 4, NAN); }, true},
      {"NaN duration", [=](std::string& b) { PutAt<double>(b, p + 16, NAN); }, true},
      {"a byte appended", [](std::string& b) { b.insert(b.size() - 8, 1, '\0'); }, true},
      {"another song's entry", [&](std::string& b) { b = Read(otherEntry); }, false},
  };
  ASSERT_TRUE(StoreCachedFeatures(cache, song, Song()));
  const fs::path entry = OnlyEntry(cache);
  const std::string good = Read(entry);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    if (c.reseal) Reseal(bytes);
    Write(entry, bytes);
    EXPECT_FALSE(LoadCachedFeatures(cache, song));
    ASSERT_TRUE(StoreCachedFeatures(cache, song, Song()));
    EXPECT_EQ(Read(entry), good);
    EXPECT_TRUE(LoadCachedFeatures(cache, song));
  }
}

// Nothing but a regular file of the user's at the entry's own name is read:
// not a link to a good entry elsewhere, not a FIFO (which would block).
TEST_F(FeatureCache, OnlyARegularFileIsAnEntry) {
  const std::string elsewhere = folder.File("elsewhere");
  ASSERT_TRUE(StoreCachedFeatures(elsewhere, song, Song()));
  const fs::path good = OnlyEntry(elsewhere);
  ASSERT_TRUE(StoreCachedFeatures(cache, song, Song()));
  const fs::path entry = OnlyEntry(cache);

  fs::remove(entry);
  fs::create_symlink(good, entry);
  EXPECT_FALSE(LoadCachedFeatures(cache, song));
  ASSERT_TRUE(StoreCachedFeatures(cache, song, Song(4)));
  EXPECT_FALSE(fs::is_symlink(entry));
  EXPECT_EQ(LoadCachedFeatures(cache, song)->Beats.size(), 4u);
  EXPECT_EQ(LoadCachedFeatures(elsewhere, song)->Beats.size(), 16u);  // left as it was

  fs::remove(entry);
  ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
  EXPECT_FALSE(LoadCachedFeatures(cache, song));
  ASSERT_TRUE(StoreCachedFeatures(cache, song, Song()));
  EXPECT_TRUE(LoadCachedFeatures(cache, song));
}

TEST_F(FeatureCache, ASongThatChangedIsAnalysedAgain) {
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"longer", [&] { Write(song, std::string(5001, 'a')); }},
      {"rewritten, same size",
       [&] {
         const auto before = fs::last_write_time(song);
         Write(song, std::string(5000, 'b'));
         fs::last_write_time(song, before + std::chrono::nanoseconds(1));
       }},
      {"removed", [&] { fs::remove(song); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(song, std::string(5000, 'a'));
    ASSERT_TRUE(StoreCachedFeatures(cache, song, Song()));
    ASSERT_TRUE(LoadCachedFeatures(cache, song));
    c.change();
    EXPECT_FALSE(LoadCachedFeatures(cache, song));
  }
}

TEST(FeatureCacheDir, FollowsXdgCacheHome) {
  const std::string xdg = std::getenv("XDG_CACHE_HOME"), home = std::getenv("HOME");
  ::setenv("XDG_CACHE_HOME", "/x/cache", 1);
  EXPECT_EQ(DefaultFeatureCacheDir(), "/x/cache/chimora");
  ::setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: ignored, as XDG says
  ::setenv("HOME", "/home/h", 1);
  EXPECT_EQ(DefaultFeatureCacheDir(), "/home/h/.cache/chimora");
  ::setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
