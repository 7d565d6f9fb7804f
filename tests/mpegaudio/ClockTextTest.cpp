// Times as the program writes and reads them.
#include <gtest/gtest.h>

#include "ClockText.h"

namespace {

// Each case pins one written form. 3725000 ms is 1 h 2 min 5 s, shown as "1:02:05", or "01:02:05"
// with two-digit hours. 360000000 ms is 100 h, so hours are not capped at two digits.
TEST(ClockText, Forms) {
  using H = TClockHours;
  using F = TClockMilliseconds;
  const struct {
    long long ms;
    H hours;
    F fraction;
    const char* text;
  } cases[] = {
      {3725000, H::Plain, F::Never, "1:02:05"},
      {3725000, H::TwoDigits, F::Never, "01:02:05"},
      {3725999, H::Plain, F::Never, "1:02:05"},  // whole seconds, never rounded up
      {360000000, H::Plain, F::Never, "100:00:00"},
      {61500, H::TwoDigits, F::WhenNotWhole, "00:01:01.500"},
      {61000, H::TwoDigits, F::WhenNotWhole, "00:01:01"},
      {5, H::Plain, F::Always, "0:00:00.005"},
      {7260250, H::Plain, F::Always, "2:01:00.250"},
      {-61000, H::TwoDigits, F::Never, "00:-01:-01"},
      {-61000, H::Plain, F::Never, "0:-1:-1"},
  };
  // A negative time carries its sign into each field, so -61000 ms gives "-01" minutes and "-01"
  // seconds while zero hours stay unsigned. The streamed value names the failing case.
  for (const auto& c : cases) EXPECT_EQ(ClockText(c.ms, c.hours, c.fraction), c.text) << c.ms;
}

// What is written is read back, in each form.
TEST(ClockText, ReadsWhatItWrites) {
  // 35999999 ms is 9:59:59.999, the largest sample. Never is left out because it drops the
  // milliseconds, so 250 or 61500 could not come back.
  for (const long long ms : {0LL, 250LL, 59999LL, 61500LL, 3725000LL, 35999999LL})
    for (const TClockHours hours : {TClockHours::Plain, TClockHours::TwoDigits})
      for (const TClockMilliseconds fraction :
           {TClockMilliseconds::WhenNotWhole, TClockMilliseconds::Always}) {
        const std::string text = ClockText(ms, hours, fraction);
        EXPECT_EQ(ParseClockText(text), ms) << text;
      }
}

// Bare seconds are read too, so "864000" and "240:00:00" both reach the 864000000 ms ceiling and
// one second more is refused. Spaces are allowed only around the whole text.
TEST(ClockText, ReadsOnlyTimes) {
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {" 1:05 ", 65000},
      {"0:00:20.5", 20500},
      {"240:00:00", 864000000},
      {"864000", 864000000},
      {"241:00:00", std::nullopt},
      {"864001", std::nullopt},
      {"99999999999999999999", std::nullopt},  // too long to be a number, not 0
      {"1:00:00:00", std::nullopt},
      {"1:05.", std::nullopt},
      {".5", std::nullopt},
      {"1::05", std::nullopt},
      {"123:05", std::nullopt},
      {"1:05:5", std::nullopt},
      {"1 :05", std::nullopt},
      {"+5", std::nullopt},
      {"٣", std::nullopt},  // a digit, but not an ASCII one
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(ParseClockText(text), ms) << text;
}

}  // namespace
