#include "platform/rtl/clock.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/rtl/exceptions.h"

namespace jw {

namespace {

// Time-stamp day of 1970-01-01, the start of the system clock's count.
constexpr int64_t kUnixEpochDay = kDateDelta + 25569;

std::atomic<TClock*> installed_clock{nullptr};

// Seconds east of UTC at the moment `when`. Looking the zone up (tzset
// reads TZ and the system zone file again) costs a file status on every
// call, so each thread keeps the last answer and looks again only when the
// second moves on or the text of TZ changed: a changed TZ shows at once, a
// changed system zone file within a second, and a daylight saving change,
// which falls on a whole second, exactly. The answer is kept in plain
// storage that nothing destroys: exit() ends the main thread's thread-local
// objects before its handlers run, and a handler that saves may read the
// clock. A TZ too long for the copy is looked up every time.
long UtcOffsetSecondsAt(time_t when) {
  struct TZoneLookup {
    bool valid = false;
    time_t second = 0;
    bool has_tz = false;
    char tz[256] = {};
    long offset = 0;
  };
  thread_local TZoneLookup last;
  const char* tz = std::getenv("TZ");
  if (last.valid && last.second == when && last.has_tz == (tz != nullptr) &&
      (tz == nullptr || std::strcmp(last.tz, tz) == 0)) {
    return last.offset;
  }
  tzset();
  tm local{};
  if (localtime_r(&when, &local) == nullptr) {
    throw Exception(std::string("Cannot read the local time zone: ") + std::strerror(errno));
  }
  const size_t tz_length = tz != nullptr ? std::strlen(tz) : 0;
  last.valid = tz_length < sizeof last.tz;
  last.second = when;
  last.has_tz = tz != nullptr;
  if (last.valid) std::memcpy(last.tz, tz != nullptr ? tz : "", tz_length + 1);
  last.offset = local.tm_gmtoff;
  return local.tm_gmtoff;
}

}  // namespace

TDateTime TSystemClock::LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Local seconds since the epoch, split into day and time of day; floor
  // division keeps times before the epoch (a wrong system clock) sound.
  const int64_t local_secs = static_cast<int64_t>(now.tv_sec) + UtcOffsetSecondsAt(now.tv_sec);
  int64_t days = local_secs / kSecsPerDay;
  int64_t secs_of_day = local_secs % kSecsPerDay;
  if (secs_of_day < 0) {
    secs_of_day += kSecsPerDay;
    --days;
  }
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(days + kUnixEpochDay);
  stamp.Time = static_cast<int32_t>(secs_of_day * 1000 + now.tv_nsec / 1000000);
  return TimeStampToDateTime(stamp);
}

int TSystemClock::UtcOffsetMinutes() {
  return static_cast<int>(UtcOffsetSecondsAt(std::time(nullptr)) / 60);
}

int TSystemClock::UtcOffsetMinutesAt(TDateTime utc) {
  // Days since 1899-12-30; the system counts seconds from 1970-01-01.
  constexpr double kUnixEpoch = 25569;
  const double seconds = std::round((utc - kUnixEpoch) * kSecsPerDay);
  if (!(std::fabs(seconds) < 1e15)) return UtcOffsetMinutes();
  return static_cast<int>(UtcOffsetSecondsAt(static_cast<time_t>(seconds)) / 60);
}

// The system clock is made once and never destroyed, so that what runs
// inside exit() (a last save of the notes) can still read it.
TClock& Clock() {
  static TSystemClock* const system_clock = new TSystemClock;
  TClock* clock = installed_clock.load();
  return clock != nullptr ? *clock : *system_clock;
}

int LocalUtcOffsetMinutes() {
  return Clock().UtcOffsetMinutes();
}

TScopedClock::TScopedClock(TClock& clock) : previous_(installed_clock.exchange(&clock)) {}

TScopedClock::~TScopedClock() {
  installed_clock.store(previous_);
}

}  // namespace jw
