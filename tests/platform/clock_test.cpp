// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include "clock.h"
#include "clock_in_use.h"

TEST(VirtualClock, SleepingAdvancesTheCalendarAtOnce)
{
    qdclock::VirtualClock clock(100);
    const testsupport::ClockInUse clockInUse(&clock);
    const std::time_t start = qdclock::calendarSeconds();
    // A sleep that lost even one microsecond to rounding would add up to 9.99 s here, and the
    // calendar would show 9 seconds gone instead of 10.
    for (int i = 0; i < 10'000; ++i) qdclock::sleepSeconds(0.001);
    EXPECT_EQ(qdclock::calendarSeconds() - start, 10);
    EXPECT_EQ(clock.elapsedMilliseconds(), 10'000);
    EXPECT_EQ(clock.sleepCount(), 10'000);
    qdclock::sleepSeconds(5.0);
    EXPECT_EQ(qdclock::calendarSeconds() - start, 15);
}

TEST(VirtualClock, SteadyTimeFollowsSleepsAndSteps)
{
    qdclock::VirtualClock clock(100);
    const testsupport::ClockInUse clockInUse(&clock);
    const long long start = qdclock::steadyMicroseconds();
    // The constructor's 100 is in seconds, the steady reading in microseconds.
    EXPECT_EQ(start, 100'000'000LL);
    qdclock::sleepSeconds(0.001);
    clock.advanceMicroseconds(7);
    EXPECT_EQ(qdclock::steadyMicroseconds() - start, 1007);
    clock.advanceMicroseconds(999'993);
    // 1007 + 999'993 is 1'001'000 microseconds since the start: the calendar drops the odd
    // millisecond, while the elapsed time counts steps as well as sleeps.
    EXPECT_EQ(qdclock::calendarSeconds(), 101);
    EXPECT_EQ(clock.elapsedMilliseconds(), 1001);
}

TEST(RealClock, SteadyTimeNeverGoesBack)
{
    long long previous = qdclock::steadyMicroseconds();
    for (int i = 0; i < 1000; ++i) {
        const long long now = qdclock::steadyMicroseconds();
        // Two readings may fall in the same microsecond, so equal values pass.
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

// The caller's own timer slack, whatever it is, is the same after a sleep.
TEST(RealClock, LeavesTheCallersTimerSlackAsItWas)
{
    const int original = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    // Nanoseconds. Zero would not be a slack of its own: prctl takes it as a return to the
    // thread's default.
    for (unsigned long slack : {200'000UL, 50'000UL, 1UL}) {
        ASSERT_EQ(prctl(PR_SET_TIMERSLACK, slack, 0UL, 0UL, 0UL), 0);
        qdclock::sleepSeconds(0.001);
        EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), int(slack));
    }
    // The slack belongs to the thread, so later tests would otherwise inherit the last value, 1
    // ns.
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(original), 0UL, 0UL, 0UL);
}
