// SPDX-License-Identifier: MIT
// Sampling the simulated module on the virtual clock: the inputs are driven
// through the loopback harness (output 0 -> input 2) between bursts.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "backend.h"
#include "chassis.h"
#include "clock.h"
#include "sampler.h"
#include "trace.h"
#include "visa.h"
#include "backend_in_use.h"
#include "clock_in_use.h"

namespace {

using capture::CaptureEnd;
using capture::Recording;

class SamplerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(visa::viOpenDefaultRM(&resourceManager), VI_SUCCESS);
        ASSERT_EQ(visa::viOpen(resourceManager, "VXI0::24::INSTR", 0, 0, &vi), VI_SUCCESS);
        module.state().ports[0].output = true;
        module.connectLoopback(0, 2);
        module.setInputPins(5, 0x5A);
    }
    void TearDown() override { visa::viClose(resourceManager); }
    // Straight into port 0's data register: a driver message would sleep on the clock.
    void drive(uint8_t value) { ASSERT_EQ(visa::viOut8(vi, VI_A16_SPACE, 0x21, value), VI_SUCCESS); }

    qdclock::VirtualClock clock;
    sim::Chassis chassis;
    testsupport::ClockInUse clockInUse{&clock};
    testsupport::BackendInUse backendInUse{&chassis};
    sim::Qd7210r& module = chassis.addModule(24, 3);
    ViSession resourceManager = 0;
    ViSession vi = 0;
};

TEST_F(SamplerTest, ABurstStampsEachSampleAndKeepsWhatTheInputsDid)
{
    Recording recording({0, 2, 5});
    const uint8_t driven[] = {0x00, 0x01, 0x01, 0x80, 0xFF};
    const long long start = qdclock::steadyMicroseconds();
    for (uint8_t value : driven) {
        drive(value);
        clock.advanceMicroseconds(250);
        std::size_t taken = 0;
        ASSERT_EQ(capture::sampleBurst(vi, recording, 3, start + 1'000'000, &taken), VI_SUCCESS);
        EXPECT_EQ(taken, 3u);
    }
    EXPECT_EQ(recording.sampleCount(), 15u);
    ASSERT_EQ(recording.changeCount(), 4u);  // 0x01 twice is one change
    const long long times[] = {0, 250, 750, 1000};
    const uint8_t values[] = {0x00, 0x01, 0x80, 0xFF};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recording.change(i).time, times[i]) << i;
        EXPECT_EQ(recording.change(i).ports[2], values[i]) << i;  // the looped-back input
        EXPECT_EQ(recording.change(i).ports[0], values[i]) << i;  // the output's latch
        EXPECT_EQ(recording.change(i).ports[5], 0x5A) << i;
    }
    EXPECT_EQ(recording.endTime(), 1000);
}

TEST_F(SamplerTest, ABurstEndsAtItsDeadline)
{
    Recording recording({2});
    std::size_t taken = 0;
    EXPECT_EQ(capture::sampleBurst(vi, recording, 100, qdclock::steadyMicroseconds(), &taken), VI_SUCCESS);
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(recording.sampleCount(), 0u);
}

TEST_F(SamplerTest, ACaptureEndsAtItsSampleCountDurationStopOrLimit)
{
    struct Case {
        const char* name;
        capture::CaptureLimits limits;
        std::size_t changeLimit;
        int stopAfterBursts;  // keepGoing says stop at this call; 0: never
        CaptureEnd end;
        std::size_t samples;
        long long elapsed;
    };
    // keepGoing steps the clock 1 ms and drives the next value, so every burst
    // (256 samples at one instant) holds one change.
    const Case cases[] = {
        {"600 samples", {600, -1}, 100, 0, CaptureEnd::Complete, 600, 2000},
        {"5 ms", {0, 5000}, 100, 0, CaptureEnd::Complete, 5 * 256, 5000},
        {"samples before duration", {300, 5000}, 100, 0, CaptureEnd::Complete, 300, 1000},
        {"stopped", {0, -1}, 100, 3, CaptureEnd::Stopped, 3 * 256, 3000},
        {"change limit", {0, -1}, 4, 0, CaptureEnd::LimitReached, 4 * 256, 4000},
    };
    for (const Case& row : cases) {
        Recording recording({2}, row.changeLimit);
        int calls = 0;
        uint8_t value = 0;
        drive(value);
        const capture::CaptureOutcome outcome = capture::runCapture(vi, recording, row.limits, [&] {
            clock.advanceMicroseconds(1000);
            drive(++value);
            return ++calls != row.stopAfterBursts;
        });
        EXPECT_EQ(outcome.end, row.end) << row.name;
        EXPECT_EQ(outcome.status, VI_SUCCESS) << row.name;
        EXPECT_EQ(recording.sampleCount(), row.samples) << row.name;
        EXPECT_EQ(outcome.elapsedMicroseconds, row.elapsed) << row.name;
        EXPECT_EQ(recording.changeCount(), std::min(row.changeLimit, (row.samples + 255) / 256)) << row.name;
    }
}

// Through a server every VISA call is a round trip, so a sample's cost is its
// calls: one block move of the port registers, and no attribute read, status
// check or wait on the clock beside it.
TEST_F(SamplerTest, EachSampleIsOneBlockMoveAndNothingElse)
{
    Recording recording({0, 1, 2, 3, 4, 5});
    const long long sleepsBefore = clock.sleepCount();
    visa::trace().stop();
    visa::trace().setCapacity(visa::Trace::kDefaultCapacity);
    visa::trace().start();
    const capture::CaptureOutcome outcome = capture::runCapture(vi, recording, {1000, -1}, [&] {
        clock.advanceMicroseconds(1000);
        return true;
    });
    visa::trace().stop();
    std::map<std::string, std::uint64_t> calls;
    for (const visa::TraceRow& row : visa::trace().rowsFrom(0)) calls[row.function] += row.repeats;
    EXPECT_EQ(outcome.end, CaptureEnd::Complete);
    EXPECT_EQ(recording.sampleCount(), 1000u);
    EXPECT_EQ(calls, (std::map<std::string, std::uint64_t>{{"viMoveIn16", 1000}}));
    EXPECT_EQ(clock.sleepCount(), sleepsBefore);
}

TEST_F(SamplerTest, AModuleThatStopsAnsweringEndsTheCaptureKeepingItsSamples)
{
    Recording recording({2});
    int calls = 0;
    const capture::CaptureOutcome outcome = capture::runCapture(vi, recording, {}, [&] {
        clock.advanceMicroseconds(1000);
        if (++calls == 2) module.faults().failDataRegisterReads = true;
        return true;
    });
    EXPECT_EQ(outcome.end, CaptureEnd::ReadFailed);
    EXPECT_EQ(outcome.status, VI_ERROR_IO);
    EXPECT_EQ(recording.sampleCount(), 2u * 256);
    EXPECT_EQ(recording.endTime(), 1000);
}

}  // namespace
