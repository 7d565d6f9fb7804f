// Typed start, end and length of the selection: what the user may type,
// and how any two of them give the third.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

enum class TTimeInputError {
  Empty,
  Malformed,      // not m:ss.mmm, h:mm:ss.mmm or seconds
  FieldTooLarge,  // minutes or seconds of 60 or more after a colon
  TooPrecise,     // more than three decimals
  TooLong,        // beyond what a timeline holds
};

// "65.25", "1:05.250", "1:05", "0:01:05.25", with the full-width colon and
// full stop an input method may give, spaces around ignored: milliseconds.
std::variant<std::int64_t, TTimeInputError> ParseTimeInput(const QString& text);
// "1:05.250", or "1:01:05.250" from an hour on: what ParseTimeInput reads.
QString TimeInputText(std::int64_t milliseconds);

enum class TTimesField { Start, End, Length };

struct TTimesInput {
  QString Start, End, Length;
  // The one worked out from the other two.
  TTimesField Derived = TTimesField::Length;
};

enum class TTimesError {
  None,
  BadField,  // Field's text does not parse: FieldError says why
  EndNotAfterStart,
  BeyondSong,  // the end is after the song's end
  TooShort,    // under the shortest ringtone
};

struct TTimesResult {
  TTimesError Error = TTimesError::None;
  TTimesField Field = TTimesField::Start;  // the field at fault
  TTimeInputError FieldError = TTimeInputError::Empty;
  std::int64_t StartMs = 0, EndMs = 0;  // when Error is None
};

// The selection the two typed fields give, checked against a song songMs long.
TTimesResult ResolveTimes(const TTimesInput& input, std::int64_t songMs);
