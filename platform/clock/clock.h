// Time as the driver uses it: a sleep in seconds with millisecond resolution and
// the calendar clock in whole seconds. Tests replace it with a virtual clock, on
// which a 10-second wait costs no real time.
#pragma once

#include <ctime>

namespace qdclock {

class Clock {
public:
    virtual ~Clock() = default;
    virtual void sleepSeconds(double seconds) = 0;
    virtual std::time_t calendarSeconds() = 0;
};

// Sleeping advances the clock at once; nothing waits.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(std::time_t start = 1'000'000'000) : nowMilliseconds_(start * 1000LL) {}
    void sleepSeconds(double seconds) override;
    std::time_t calendarSeconds() override { return static_cast<std::time_t>(nowMilliseconds_ / 1000); }
    long long elapsedMilliseconds() const { return nowMilliseconds_ - startMilliseconds_; }
    long long sleepCount() const { return sleeps_; }

private:
    long long nowMilliseconds_;
    long long startMilliseconds_ = nowMilliseconds_;
    long long sleeps_ = 0;
};

// nullptr restores the real clock. The caller keeps ownership.
void useClock(Clock* clock);

void sleepSeconds(double seconds);
std::time_t calendarSeconds();

}  // namespace qdclock
