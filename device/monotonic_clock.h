#pragma once
// A clock in milliseconds or microseconds on the monotonic clock; only differences are used.

#include <cstdint>

class MonotonicClock {
  public:
    enum Unit { kMilliseconds = 1, kMicroseconds = 2 };

    MonotonicClock();
    ~MonotonicClock() = default;

    // 1 with the time stored in *time; -1 (nothing stored) for microseconds without a counter.
    int GetTime(int unit, int64_t* time) const;

    int HasCounter;    // nonzero: the high-resolution counter exists
    double Frequency;  // counts per second
};
