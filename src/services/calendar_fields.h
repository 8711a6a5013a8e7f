// The one check of a caller's calendar fields before a table turns them into a platform time: the
// platforms' own conversions let some impossible dates through (Wine turns 29 February of a common year
// into 1 March).
#pragma once

#include "services/system_services.h"

namespace zema::services {

// Whether the fields name a moment from 1601 on (the start of the Windows calendar).
inline bool NamesATime(const FileDateTime& when) {
  static constexpr uint8_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (when.Year < 1601 || when.Month < 1 || when.Month > 12 || when.Day < 1 || when.Day > kDays[when.Month - 1] ||
      when.Hour > 23 || when.Minute > 59 || when.Second > 59 || when.Hundredths > 99) {
    return false;
  }
  const bool leap = (when.Year % 4 == 0 && when.Year % 100 != 0) || when.Year % 400 == 0;
  return !(when.Month == 2 && when.Day == 29 && !leap);
}

}  // namespace zema::services
