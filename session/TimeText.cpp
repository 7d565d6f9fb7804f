/*
 * Wraps ClockText's forms as QStrings; seconds become milliseconds first.
 */
#include "TimeText.h"

#include "ClockText.h"

QString TimeText(std::int32_t n) {
  // The 1000LL makes the product 64-bit, so large second counts cannot overflow int32.
  return QString::fromStdString(ClockText(n * 1000LL, TClockHours::TwoDigits));
}

QString MillisecondTimeText(std::int64_t milliseconds) {
  return QString::fromStdString(
      ClockText(milliseconds, TClockHours::TwoDigits, TClockMilliseconds::Always));
}

QString LongTimeText(std::int32_t seconds) {
  return QString::fromStdString(ClockText(seconds * 1000LL, TClockHours::Plain));
}
