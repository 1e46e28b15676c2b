#include "clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace qdclock {
namespace {

class RealClock : public Clock {
public:
    void sleepSeconds(double seconds) override
    {
        if (!(seconds > 0.0)) return;
        std::this_thread::sleep_for(std::chrono::microseconds(std::llround(seconds * 1e6)));
    }
    std::time_t calendarSeconds() override { return std::time(nullptr); }
};

RealClock realClock;
Clock* clockInUse = &realClock;

}  // namespace

void VirtualClock::sleepSeconds(double seconds)
{
    ++sleeps_;
    if (seconds > 0.0) nowMilliseconds_ += std::max(1LL, std::llround(seconds * 1000.0));
}

void useClock(Clock* clock) { clockInUse = clock ? clock : &realClock; }
void sleepSeconds(double seconds) { clockInUse->sleepSeconds(seconds); }
std::time_t calendarSeconds() { return clockInUse->calendarSeconds(); }

}  // namespace qdclock
