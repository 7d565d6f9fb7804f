#include "SongTruth.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace {

// Just enough JSON for the truth files: objects, arrays, numbers, strings
// without escapes beyond \" and \\, true, false and null.
struct TJson {
  // Kind says which field holds the data: Value for Number and Bool (1 for true, 0 for false),
  // Text for String, Items for Array, Members for Object.
  enum { Null, Bool, Number, String, Array, Object } Kind = Null;
  double Value = 0;
  std::string Text;
  std::vector<TJson> Items;
  std::map<std::string, TJson> Members;

  // Returns nullptr for a missing key, and for any node that is not an object, because only
  // objects have Members.
  const TJson* Find(const std::string& key) const {
    auto it = Members.find(key);
    return it == Members.end() ? nullptr : &it->second;
  }
};

class TJsonParser {
public:
  // Keeps a reference, so the text must outlive the parser; ReadSongTruth uses a temporary parser
  // on a local string.
  explicit TJsonParser(const std::string& text) : text_(text) {}

  // Anything but whitespace after the first value makes the parse fail.
  bool Parse(TJson& out) {
    if (!Value(out, 0)) return false;
    Space();
    return at_ == text_.size();
  }

private:
  void Space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Skips whitespace before comparing; Word does not, so Value calls Space before it tries the
  // words.
  bool Take(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  // Compares the exact letters at the cursor, so "trueX" matches "true" and leaves "X" to fail in
  // the caller's Take or in Parse's end check.
  bool Word(const char* word) {
    const std::size_t n = std::char_traits<char>::length(word);
    if (text_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }
  bool Str(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\' && ++at_ == text_.size()) return false;
      out += text_[at_++];
    }
    return Take('"');
  }
  bool Value(TJson& out, int depth) {
    // Nesting deeper than 16 levels fails instead of recursing further.
    if (depth > 16) return false;
    Space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      out.Kind = TJson::Object;
      if (Take('}')) return true;
      do {
        std::string key;
        if (!Str(key) || !Take(':') || !Value(out.Members[key], depth + 1)) return false;
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++at_;
      out.Kind = TJson::Array;
      if (Take(']')) return true;
      do {
        out.Items.emplace_back();
        if (!Value(out.Items.back(), depth + 1)) return false;
      } while (Take(','));
      return Take(']');
    }
    // The comma expression sets Kind, then returns whatever Str returns.
    if (c == '"') return out.Kind = TJson::String, Str(out.Text);
    if (Word("true")) return out.Kind = TJson::Bool, out.Value = 1, true;
    if (Word("false")) return out.Kind = TJson::Bool, true;
    // null leaves Kind at its default, Null.
    if (Word("null")) return true;
    // Numbers are read with strtod, which also accepts forms that JSON does not, such as a leading
    // '+'.
    const char* begin = text_.c_str() + at_;
    char* end = nullptr;
    out.Value = std::strtod(begin, &end);
    if (end == begin) return false;
    out.Kind = TJson::Number;
    at_ += end - begin;
    return true;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

// Appends to out and fails on a missing node, a non-array or any item that is not a number; items
// read before a bad one stay appended.
bool Numbers(const TJson* array, std::vector<double>& out) {
  if (!array || array->Kind != TJson::Array) return false;
  for (const TJson& item : array->Items) {
    if (item.Kind != TJson::Number) return false;
    out.push_back(item.Value);
  }
  return true;
}

// error may be null, and then only nullopt comes back.
std::optional<TSongTruth> Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return std::nullopt;
}

}  // namespace

std::optional<TSongTruth> ReadSongTruth(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, path + ": cannot be read");
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  TJson root;
  if (!TJsonParser(text).Parse(root) || root.Kind != TJson::Object)
    return Fail(error, path + ": not JSON");

  TSongTruth truth;
  const TJson* name = root.Find("name");
  const TJson* bpm = root.Find("bpm");
  const TJson* meter = root.Find("beats_per_bar");
  const TJson* choruses = root.Find("choruses");
  const TJson* sections = root.Find("sections");
  // bpm, beats_per_bar, beats, downbeats, choruses and a non-empty sections array are required;
  // name is optional.
  if (!bpm || bpm->Kind != TJson::Number || !meter || meter->Kind != TJson::Number ||
      !Numbers(root.Find("beats"), truth.Beats) ||
      !Numbers(root.Find("downbeats"), truth.Downbeats) || !choruses ||
      choruses->Kind != TJson::Array || !sections || sections->Kind != TJson::Array ||
      sections->Items.empty())
    return Fail(error, path + ": not a song's truth");
  truth.Name = name && name->Kind == TJson::String ? name->Text : path;
  truth.Bpm = bpm->Value;
  // Truncates toward zero, so 3.9 becomes 3.
  truth.BeatsPerBar = static_cast<int>(meter->Value);
  for (const TJson& chorus : choruses->Items) {
    std::vector<double> span;
    // Each chorus must be an array of exactly two numbers, [start, end].
    if (!Numbers(&chorus, span) || span.size() != 2)
      return Fail(error, path + ": a chorus is not [start, end]");
    truth.Choruses.emplace_back(span[0], span[1]);
  }
  // Only the last section is read; if it is not an object, Find returns nullptr and the file is
  // rejected.
  const TJson* end = sections->Items.back().Find("end");
  if (!end || end->Kind != TJson::Number) return Fail(error, path + ": a section has no end");
  truth.EndS = end->Value;
  const TJson* loud = root.Find("loud_section");
  const TJson* keyChange = root.Find("key_change");
  // Any non-zero Value counts as set; true gives 1, and a missing key, a string or false gives
  // false.
  truth.LoudSection = loud && loud->Value != 0;
  truth.KeyChange = keyChange && keyChange->Value != 0;
  return truth;
}

// With choruses {40,60}, {100,120} and {120,140} and a length of 30 s: a start of 45 is 5 s from
// the nearest start, so overlap decides; 45..60 gives 15 s, which reaches 15 and hits, while 46
// gives 14 and misses. A start of 105 gets 15 s from each of the two choruses that meet.
bool IsChorusHit(const TSongTruth& truth, double startS, double lengthS) {
  if (ToChorusStart(truth, startS) <= 3.0) return true;
  double inside = 0;  // the choruses never overlap
  for (const auto& [begin, end] : truth.Choruses)
    inside += std::max(0.0, std::min(end, startS + lengthS) - std::max(begin, startS));
  return inside >= lengthS / 2;
}

namespace {
// Returns infinity for an empty list, so with no choruses ToChorusStart never comes within 3 s.
double Nearest(const std::vector<double>& times, double t) {
  double best = std::numeric_limits<double>::infinity();
  for (double x : times) best = std::min(best, std::abs(x - t));
  return best;
}
}  // namespace

double ToChorusStart(const TSongTruth& truth, double t) {
  std::vector<double> starts;
  for (const auto& chorus : truth.Choruses) starts.push_back(chorus.first);
  return Nearest(starts, t);
}

double ToDownbeat(const TSongTruth& truth, double t) { return Nearest(truth.Downbeats, t); }

double FMeasure(const std::vector<double>& estimated, const std::vector<double>& reference,
                double tolerance) {
  // Both lists empty gives 1 through the bool-to-double conversion; one empty list gives 0.
  if (estimated.empty() || reference.empty()) return estimated.empty() && reference.empty();
  // On a line, taking the earliest unmatched reference in reach for each
  // estimate in order gives the largest matching.
  std::size_t matched = 0, r = 0;
  for (double e : estimated) {
    while (r < reference.size() && reference[r] < e - tolerance) ++r;
    // For {1,1.03,2,3,3.02} against {1,2,3,4} with tolerance 0.07: 1 takes 1, 1.03 then faces 2
    // and misses, 2 takes 2, 3 takes 3, and 3.02 faces 4 and misses, so 3 are matched.
    if (r < reference.size() && reference[r] <= e + tolerance) ++matched, ++r;
  }
  const double precision = double(matched) / estimated.size();
  const double recall = double(matched) / reference.size();
  // The harmonic mean of precision and recall; a matched count of zero returns 0 rather than
  // dividing 0 by 0.
  return matched ? 2 * precision * recall / (precision + recall) : 0.0;
}
