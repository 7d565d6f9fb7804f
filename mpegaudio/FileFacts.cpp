/*
 * Turns what stat reports into the record's forms. A time_t becomes a FAT packed date, and that
 * packed value becomes a day-count date-time. A device number becomes its volume label, found by
 * scanning udev's label links.
 */
#include "FileFacts.h"

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>

namespace {

// udev writes unsafe characters of a label as \xNN.
std::string DecodeUdevName(const std::string& name) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Only a backslash followed by x and two more characters is decoded: "\x20" becomes a space,
    // and i then skips the three characters after the backslash.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      try {
        text += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
        i += 3;
        continue;
      } catch (const std::exception&) {
      }
    }
    // A sequence that stoi cannot read falls through to here and is copied as written.
    text += name[i];
  }
  return text;
}

}  // namespace

std::int32_t PackedFileDate(std::time_t time) {
  std::tm local{};
  if (::localtime_r(&time, &local) == nullptr) return -1;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return -1;
  const std::uint32_t date = static_cast<std::uint32_t>(year - 1980) << 9 |
                             static_cast<std::uint32_t>(local.tm_mon + 1) << 5 |
                             static_cast<std::uint32_t>(local.tm_mday);
  // A leap second (tm_sec 60) still fits the two-second field.
  const std::uint32_t clock = static_cast<std::uint32_t>(local.tm_hour) << 11 |
                              static_cast<std::uint32_t>(local.tm_min) << 5 |
                              static_cast<std::uint32_t>(std::min(local.tm_sec, 59) / 2);
  // The date fills the high half and the clock the low half, so 14:30:45 packs into the low half
  // as 14<<11 | 30<<5 | 22.
  return static_cast<std::int32_t>(date << 16 | clock);
}

double PackedFileDateToDateTime(std::int32_t packed) {
  if (packed == 0) return 0;
  const auto bits = static_cast<std::uint32_t>(packed);
  const unsigned day = (bits >> 16) & 0x1F;
  const unsigned month = (bits >> 21) & 0x0F;
  const int year = static_cast<int>((bits >> 25) & 0x7F) + 1980;
  const unsigned hour = (bits >> 11) & 0x1F;
  const unsigned minute = (bits >> 5) & 0x3F;
  const unsigned second = (bits & 0x1F) * 2;
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                         std::chrono::day{day}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return 0;
  // Days are counted from 1899-12-30, and the clock adds its share of a day, so noon adds 0.5.
  constexpr std::chrono::sys_days Epoch{std::chrono::year{1899} / 12 / 30};
  const double days = (std::chrono::sys_days{date} - Epoch).count();
  return days + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

std::string VolumeLabelOf(dev_t device) {
  // udev keeps one link per labelled block device here; a file on a device
  // without a label (or on no block device at all) has none.
  std::error_code error;
  std::filesystem::directory_iterator entry("/dev/disk/by-label", error);
  // Errors are reported through error, so a missing directory or an unreadable entry ends the
  // search with an empty label instead of throwing.
  for (; !error && entry != std::filesystem::directory_iterator{}; entry.increment(error)) {
    struct stat status {};
    // stat follows the link to the device node, and that node's st_rdev is compared with device.
    if (::stat(entry->path().c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
        status.st_rdev == device)
      return DecodeUdevName(entry->path().filename().string());
  }
  return {};
}
