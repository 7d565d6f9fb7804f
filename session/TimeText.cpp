#include "TimeText.h"

#include "ClockText.h"

QString TimeText(std::int32_t n) {
  return QString::fromStdString(ClockText(n * 1000LL, TClockHours::TwoDigits));
}

QString LongTimeText(std::int32_t seconds) {
  return QString::fromStdString(ClockText(seconds * 1000LL, TClockHours::Plain));
}
