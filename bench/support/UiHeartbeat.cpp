/*
 * Measures how long the UI thread goes without serving a 1 ms timer, by keeping the longest time
 * between two timeouts.
 */
#include "bench/support/UiHeartbeat.h"

#include <algorithm>
#include <cstdio>

UiHeartbeat::UiHeartbeat() : last_(Clock::now()) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Beat(); });
    timer_.start();
}

void UiHeartbeat::Beat() {
    const Clock::time_point now = Clock::now();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
}

void UiHeartbeat::Restart() {
    last_ = Clock::now();
    longest_ = {};
}

double UiHeartbeat::MaxStallMs() const {
    // Counts the gap still open, so a stall shows before the next beat: longest_ 5 ms, last beat
    // 40 ms ago, gives 40.
    const Clock::duration running = Clock::now() - last_;
    return std::chrono::duration<double, std::milli>(std::max(longest_, running)).count();
}

void UiHeartbeat::Print(const char* action) const {
    std::printf("ui.max_stall_ms.%s: %.1f ms\n", action, MaxStallMs());
    std::fflush(stdout);
}
