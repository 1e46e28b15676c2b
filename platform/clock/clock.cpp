// SPDX-License-Identifier: MIT
#include "clock.h"

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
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
        // The transport sleeps 1 ms before a register read (10 us when it backs
        // off); the kernel's default timer slack of 50 us (plus wake-up latency)
        // would make that 1.1 ms. Ask for
        // precise wake-ups for this sleep only: the caller's thread gets its own
        // setting back before we return.
        const int callersSlack = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
        const bool changed = callersSlack > 1 && prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
        std::this_thread::sleep_for(std::chrono::microseconds(std::llround(seconds * 1e6)));
        if (changed) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(callersSlack), 0UL, 0UL, 0UL);
    }
    std::time_t calendarSeconds() override { return std::time(nullptr); }
    long long steadyMicroseconds() override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

RealClock realClock;
std::atomic<Clock*> clockInUse{&realClock};

}  // namespace

void VirtualClock::sleepSeconds(double seconds)
{
    ++sleeps_;
    if (seconds > 0.0) nowMicroseconds_ += std::max(1LL, std::llround(seconds * 1e6));
}

Clock* useClock(Clock* clock) { return clockInUse.exchange(clock ? clock : &realClock); }
void sleepSeconds(double seconds) { clockInUse.load()->sleepSeconds(seconds); }
std::time_t calendarSeconds() { return clockInUse.load()->calendarSeconds(); }
long long steadyMicroseconds() { return clockInUse.load()->steadyMicroseconds(); }

}  // namespace qdclock
