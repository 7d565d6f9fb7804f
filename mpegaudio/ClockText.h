// Times as the program writes and reads them: one form per kind of text,
// with no window toolkit, so that the command-line tools share them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class TClockHours {
  Plain,      // "1:02:05", the long time format of the song's length
  TwoDigits,  // "01:02:05", the timeline's labels and the converter's times
};

enum class TClockMilliseconds {
  Never,         // whole seconds only
  WhenNotWhole,  // ".250" after the seconds, none for a whole second
  Always,        // ".000" too
};

// Hours, minutes and seconds of milliseconds, with C's truncating division:
// -1000 gives "00:00:-01" in two-digit hours; 100 hours stay "100:00:00".
std::string ClockText(long long milliseconds, TClockHours hours = TClockHours::Plain,
                      TClockMilliseconds fraction = TClockMilliseconds::Never);

// Seconds ("20", "12.5") or [h:]mm:ss with an optional fraction of up to
// three digits ("1:05", "0:00:20.250"), around spaces, in milliseconds;
// nullopt when it is not such a time or lies past ten days.
std::optional<long long> ParseClockText(std::string_view text);
