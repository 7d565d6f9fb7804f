/*
 * Converts between milliseconds and clock texts of the form h:mm:ss with an optional fraction.
 * ClockText splits the value by truncating division and prints it with snprintf. ParseClockText
 * trims the text, splits it at colons and at a dot, checks each piece with Number and adds the
 * pieces back up into milliseconds.
 */
#include "ClockText.h"

#include <cstdio>
#include <vector>

std::string ClockText(long long milliseconds, TClockHours hours, TClockMilliseconds fraction) {
  // For 3725250 with two-digit hours and WhenNotWhole, seconds is 3725 and rest is 250, which
  // gives "01:02:05" and then ".250".
  const long long seconds = milliseconds / 1000, rest = milliseconds % 1000;
  char text[64];
  // "%.2" pads a negative part to two digits after its sign, "%02" to two characters.
  std::snprintf(text, sizeof text,
                hours == TClockHours::TwoDigits ? "%.2lld:%.2lld:%.2lld" : "%lld:%02lld:%02lld",
                seconds / 3600, seconds % 3600 / 60, seconds % 60);
  std::string clock = text;
  if (fraction == TClockMilliseconds::Always ||
      (fraction == TClockMilliseconds::WhenNotWhole && rest != 0)) {
    // "%.3" pads the milliseconds to three digits, so a rest of 5 gives ".005".
    std::snprintf(text, sizeof text, ".%.3lld", rest);
    clock += text;
  }
  return clock;
}

namespace {

// ASCII digits only, at most digits of them: a longer number is no time.
std::optional<long long> Number(std::string_view text, std::size_t digits) {
  // An empty piece, or one longer than digits, is refused before any arithmetic, so at most nine
  // digits are summed and long long cannot overflow.
  if (text.empty() || text.size() > digits) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<long long> ParseClockText(std::string_view text) {
  constexpr std::string_view spaces = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(spaces) - first + 1);

  std::vector<std::string_view> parts;
  // Each colon ends one part, and what follows the last colon stays in text, so "1:02:05.5" gives
  // the parts "1" and "02" and leaves "05.5".
  for (std::size_t colon; (colon = text.find(':')) != std::string_view::npos;) {
    parts.push_back(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  if (parts.size() > 2) return std::nullopt;

  std::string_view secondsText = text, fractionText;
  if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    secondsText = text.substr(0, dot);
    fractionText = text.substr(dot + 1);
    if (fractionText.empty()) return std::nullopt;
  }
  const std::optional<long long> seconds = Number(secondsText, 9);
  const std::optional<long long> fraction = fractionText.empty() ? 0 : Number(fractionText, 3);
  if (!seconds || !fraction) return std::nullopt;
  long long milliseconds = 0;
  if (!parts.empty()) {
    const std::optional<long long> minutes = Number(parts.back(), 2);
    const std::optional<long long> hours = parts.size() == 2 ? Number(parts.front(), 9) : 0;
    // With colons present, the seconds must be exactly two digits and below 60, so "1:5" is
    // refused while "1:05" passes.
    if (!minutes || !hours || *minutes >= 60 || *seconds >= 60 || secondsText.size() != 2)
      return std::nullopt;
    if (*hours > 240) return std::nullopt;
    milliseconds = (*hours * 60 + *minutes) * 60 * 1000;
  } else if (*seconds > 10LL * 24 * 3600) {
    return std::nullopt;
  }
  long long scale = 1;
  // Tracing "1:05.5": the fraction "5" has one digit, so scale becomes 100 and the result is 60000
  // + 5000 + 500 = 65500.
  for (std::size_t i = fractionText.size(); i < 3; ++i) scale *= 10;
  return milliseconds + *seconds * 1000 + *fraction * scale;
}
