// SPDX-License-Identifier: MIT
// The clock a test runs on, for as long as the guard lives; then the one in use
// before it again (the real clock, or an outer test's), whatever way the test ends.
#pragma once

#include "clock.h"

namespace testsupport {

class ClockInUse {
public:
    // The caller keeps the clock alive meanwhile.
    explicit ClockInUse(qdclock::Clock* clock) : before_(qdclock::useClock(clock)) {}
    ~ClockInUse() { qdclock::useClock(before_); }
    ClockInUse(const ClockInUse&) = delete;
    ClockInUse& operator=(const ClockInUse&) = delete;

private:
    qdclock::Clock* before_;
};

}  // namespace testsupport
