#include "device/monotonic_clock.h"

#include <time.h>

namespace {

int64_t MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

// The monotonic clock stands in for the performance counter: it always exists, in nanoseconds.
MonotonicClock::MonotonicClock() : HasCounter(1), Frequency(1e9) {}

int MonotonicClock::GetTime(int unit, int64_t* time) const {
    if (HasCounter == 0 && unit == kMicroseconds) return -1;
    if (HasCounter != 0) {
        const double seconds = static_cast<double>(MonotonicNanoseconds()) / Frequency;
        *time = static_cast<int64_t>(seconds * (unit == kMicroseconds ? 1000000.0 : 1000.0));
        return 1;
    }
    // Without a counter: a 32-bit millisecond tick count, as the system tick would give.
    const auto ticks = static_cast<uint32_t>(MonotonicNanoseconds() / 1000000);
    *time = static_cast<int64_t>(ticks);
    return 1;
}
