#include "MusicAnalysis.h"

TFeaturesResult AnalyseSong(const std::string&, const TAnalysisOptions&) {
  return {{}, TAnalysisError::NotDecodable, "not built yet"};
}

TFeaturesResult AnalyseSamples(const float*, std::size_t, int, const TCancelSignal*) {
  return {{}, TAnalysisError::NotDecodable, "not built yet"};
}

THookResult FindHooks(const TSongFeatures&, double, double, int) {
  return {{}, TAnalysisError::NoRepetition, "not built yet"};
}

const char* AnalysisErrorText(TAnalysisError error) {
  switch (error) {
    case TAnalysisError::None: return "";
    case TAnalysisError::Cancelled: return "cancelled";
    case TAnalysisError::NotDecodable: return "the file could not be decoded";
    case TAnalysisError::TooShort: return "the song is shorter than 20 seconds";
    case TAnalysisError::NoBeat: return "no steady beat was found";
    case TAnalysisError::NoRepetition: return "no part of the song repeats like a chorus";
    case TAnalysisError::ShorterThanLength: return "the song is shorter than the ringtone length";
  }
  return "";
}
