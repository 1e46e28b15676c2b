// SPDX-License-Identifier: MIT
// Time as the driver uses it: a sleep in seconds with microsecond resolution and
// the calendar clock in whole seconds. Tests replace it with a virtual clock, on
// which a 10-second wait costs no real time.
#pragma once

#include <atomic>
#include <ctime>

namespace qdclock {

class Clock {
public:
    virtual ~Clock() = default;
    virtual void sleepSeconds(double seconds) = 0;
    virtual std::time_t calendarSeconds() = 0;
    // A steady count of microseconds from an arbitrary start, for timestamps and
    // rates; never set back. The default follows the calendar.
    virtual long long steadyMicroseconds() { return calendarSeconds() * 1'000'000LL; }
};

// Sleeping advances the clock at once; nothing waits. Threads may share it.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(std::time_t start = 1'000'000'000) : nowMicroseconds_(start * 1'000'000LL) {}
    void sleepSeconds(double seconds) override;
    std::time_t calendarSeconds() override { return static_cast<std::time_t>(nowMicroseconds_ / 1'000'000); }
    long long steadyMicroseconds() override { return nowMicroseconds_; }
    long long elapsedMilliseconds() const { return (nowMicroseconds_ - startMicroseconds_) / 1000; }
    long long sleepCount() const { return sleeps_; }
    // Time passing without a sleep (work that takes time, a test's step).
    void advanceMicroseconds(long long microseconds) { nowMicroseconds_ += microseconds; }

private:
    std::atomic<long long> nowMicroseconds_;
    const long long startMicroseconds_ = nowMicroseconds_;
    std::atomic<long long> sleeps_{0};
};

// nullptr restores the real clock. The caller keeps ownership. The real clock is
// safe from any thread and leaves each thread's timer settings as it found them.
// Returns the clock used before, to give back.
Clock* useClock(Clock* clock);

void sleepSeconds(double seconds);
std::time_t calendarSeconds();
long long steadyMicroseconds();

}  // namespace qdclock
