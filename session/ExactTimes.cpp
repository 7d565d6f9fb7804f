/*
 * Turns typed times into milliseconds and works out the selection from them. ParseTimeInput maps
 * full-width punctuation to ASCII, splits off the fraction at the first full stop, then adds up to
 * three colon fields in base 60 using Digits. TimeInputText writes a time in a form ParseTimeInput
 * reads back. ResolveTimes parses the two fields that are not derived, computes the third, then
 * checks the order, the song's end and the shortest length, naming the field to blame.
 */
#include "ExactTimes.h"

#include <QStringList>

#include "SaveRequest.h"
#include "TimelineModel.h"

namespace {

constexpr std::int64_t LongestMs = std::int64_t(LongestTimelineSeconds) * 1000;

// Digits only, at most 9 of them (no overflow), or nullopt.
std::optional<std::int64_t> Digits(const QString& text) {
  // Nine digits are at most 999,999,999, so value * 10 cannot overflow. Ten or more digits are
  // Malformed, even "0000000001".
  if (text.isEmpty() || text.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (const QChar c : text) {
    // Signs, inner spaces and non-ASCII digits are all rejected.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
  }
  return value;
}

}  // namespace

std::variant<std::int64_t, TTimeInputError> ParseTimeInput(const QString& typed) {
  QString text = typed.trimmed();
  // Maps U+FF1A (full-width colon) to ':', and both U+FF0E and U+3002 to '.'.
  text.replace(QChar(0xFF1A), ':').replace(QChar(0xFF0E), '.').replace(QChar(0x3002), '.');
  if (text.isEmpty()) return TTimeInputError::Empty;
  // The fraction of a second, after the only full stop.
  std::int64_t fractionMs = 0;
  // Only the first '.' splits the text. Any later '.' stays in the fraction, and Digits rejects it
  // as Malformed.
  if (const qsizetype dot = text.indexOf('.'); dot >= 0) {
    const QString fraction = text.mid(dot + 1);
    text.truncate(dot);
    // Both ".5" and "5." are Malformed.
    if (fraction.isEmpty() || text.isEmpty()) return TTimeInputError::Malformed;
    const std::optional<std::int64_t> value = Digits(fraction);
    if (!value) return TTimeInputError::Malformed;
    // Checked after Digits, so "1.2x34" is Malformed while "1.2345" is TooPrecise.
    if (fraction.size() > 3) return TTimeInputError::TooPrecise;
    fractionMs = *value;
    // Pads the fraction to thousandths: ".5" gives 500, ".25" gives 250.
    for (qsizetype n = fraction.size(); n < 3; ++n) fractionMs *= 10;
  }
  const QStringList parts = text.split(':');
  if (parts.size() > 3) return TTimeInputError::Malformed;
  std::int64_t seconds = 0;
  // The first field may have any number of digits up to nine: "125" means 125 seconds, and
  // "125:00" means 125 minutes.
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const std::optional<std::int64_t> value = Digits(parts[i]);
    if (!value) return TTimeInputError::Malformed;
    // After a colon, minutes and seconds are two digits below 60.
    if (i > 0 && (parts[i].size() != 2 || *value >= 60))
      return parts[i].size() != 2 ? TTimeInputError::Malformed : TTimeInputError::FieldTooLarge;
    seconds = seconds * 60 + *value;
    // Checked after every field, so seconds stays bounded before the next * 60 and cannot
    // overflow.
    if (seconds > LongestMs / 1000) return TTimeInputError::TooLong;
  }
  // For example, "1:05.25" gives 65 seconds and 250 ms, so 65250.
  const std::int64_t ms = seconds * 1000 + fractionMs;
  // A time that is exactly at the limit in whole seconds still fails here once any fraction is
  // added.
  if (ms > LongestMs) return TTimeInputError::TooLong;
  return ms;
}

QString TimeInputText(std::int64_t ms) {
  const std::int64_t s = ms / 1000;
  const QString seconds =
      QStringLiteral("%1.%2").arg(s % 60, 2, 10, QChar('0')).arg(ms % 1000, 3, 10, QChar('0'));
  if (s >= 3600)
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds);
  return QStringLiteral("%1:%2").arg(s / 60).arg(seconds);
}

TTimesResult ResolveTimes(const TTimesInput& input, std::int64_t songMs) {
  std::int64_t value[3] = {};
  const QString* texts[3] = {&input.Start, &input.End, &input.Length};
  for (int f = 0; f < 3; ++f) {
    // The derived field's text is never read, so it may be empty or stale.
    if (TTimesField(f) == input.Derived) continue;
    const auto parsed = ParseTimeInput(*texts[f]);
    // The first field that fails, in the order Start, End, Length, is the one reported.
    if (const auto* error = std::get_if<TTimeInputError>(&parsed))
      return {TTimesError::BadField, TTimesField(f), *error};
    value[f] = std::get<std::int64_t>(parsed);
  }
  TTimesResult result;
  switch (input.Derived) {
    case TTimesField::Start:
      // This can go negative: with End "0:10" and Length "0:20", the start is -10000, which the
      // check below rejects.
      result.StartMs = value[1] - value[2];
      result.EndMs = value[1];
      break;
    case TTimesField::End:
      result.StartMs = value[0];
      result.EndMs = value[0] + value[2];
      break;
    case TTimesField::Length:
      result.StartMs = value[0];
      result.EndMs = value[1];
      break;
  }
  const TTimesField blamed =
      input.Derived == TTimesField::End ? TTimesField::Length : TTimesField::End;
  // When Start is derived, Length is blamed, since the start came from end minus length.
  if (result.StartMs < 0 || result.EndMs <= result.StartMs) {
    result.Error = TTimesError::EndNotAfterStart;
    result.Field = input.Derived == TTimesField::Start ? TTimesField::Length : blamed;
  } else if (result.EndMs > songMs) {
    result.Error = TTimesError::BeyondSong;
    result.Field = blamed;
  } else if (result.EndMs - result.StartMs < ShortestRingtoneMs) {
    result.Error = TTimesError::TooShort;
    result.Field = blamed;
  }
  // When Error is None, Field keeps its default and means nothing.
  return result;
}
