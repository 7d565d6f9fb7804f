// The window's time texts: ClockText's forms, for Qt's labels.
#pragma once

#include <QString>
#include <cstdint>

// "%.2d:%.2d:%.2d" of n div 3600, (n mod 3600) div 60 and n mod 60, with C's
// truncating division: -1 gives "00:00:-01", 100 hours "100:00:00".
QString TimeText(std::int32_t seconds);
// "00:01:05.250": TimeText's form to the millisecond, for marks finer than a
// column.
QString MillisecondTimeText(std::int64_t milliseconds);
// "1:02:05": hours as they come, as the long time format writes a length.
QString LongTimeText(std::int32_t seconds);
