#pragma once

#include <time.h>

#include <QtGlobal>

namespace platform {

// How many milliseconds ago a file's time (st_mtim, st_ctim) was, by the
// clock the kernel stamps files with (CLOCK_REALTIME); negative for a time
// ahead of it (a clock set back since).
inline qint64 MsSince(const timespec& fileTime) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (qint64(now.tv_sec) - qint64(fileTime.tv_sec)) * 1000 +
           (qint64(now.tv_nsec) - qint64(fileTime.tv_nsec)) / 1000000;
}

}  // namespace platform
