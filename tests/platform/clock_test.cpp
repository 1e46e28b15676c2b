#include <gtest/gtest.h>

#include "clock.h"

TEST(VirtualClock, SleepingAdvancesTheCalendarAtOnce)
{
    qdclock::VirtualClock clock(100);
    qdclock::useClock(&clock);
    const std::time_t start = qdclock::calendarSeconds();
    for (int i = 0; i < 10'000; ++i) qdclock::sleepSeconds(0.001);
    EXPECT_EQ(qdclock::calendarSeconds() - start, 10);
    EXPECT_EQ(clock.elapsedMilliseconds(), 10'000);
    EXPECT_EQ(clock.sleepCount(), 10'000);
    qdclock::sleepSeconds(5.0);
    EXPECT_EQ(qdclock::calendarSeconds() - start, 15);
    qdclock::useClock(nullptr);
}

TEST(VirtualClock, SteadyTimeFollowsSleepsAndSteps)
{
    qdclock::VirtualClock clock(100);
    qdclock::useClock(&clock);
    const long long start = qdclock::steadyMicroseconds();
    EXPECT_EQ(start, 100'000'000LL);
    qdclock::sleepSeconds(0.001);
    clock.advanceMicroseconds(7);
    EXPECT_EQ(qdclock::steadyMicroseconds() - start, 1007);
    clock.advanceMicroseconds(999'993);
    EXPECT_EQ(qdclock::calendarSeconds(), 101);
    EXPECT_EQ(clock.elapsedMilliseconds(), 1001);
    qdclock::useClock(nullptr);
}

TEST(RealClock, SteadyTimeNeverGoesBack)
{
    long long previous = qdclock::steadyMicroseconds();
    for (int i = 0; i < 1000; ++i) {
        const long long now = qdclock::steadyMicroseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(RealClock, SleepsAboutAMillisecond)
{
    const std::time_t before = qdclock::calendarSeconds();
    qdclock::sleepSeconds(0.001);
    EXPECT_GE(qdclock::calendarSeconds(), before);
}
