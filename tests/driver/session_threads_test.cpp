// SPDX-License-Identifier: MIT
// Sessions opened and used from several threads at once on the in-process
// chassis: the kept resource manager is opened once, and one session shared by
// threads answers each thread's query whole.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chassis.h"
#include "clock.h"
#include "qdio.h"
#include "visa.h"
#include "backend_in_use.h"
#include "clock_in_use.h"

namespace {

constexpr int kThreads = 8;

class SessionThreadsTest : public ::testing::Test {
protected:
    // Every thread starts its work at the same moment.
    template <typename Work>
    void onThreads(Work work)
    {
        std::atomic<int> waiting{kThreads};
        std::vector<std::thread> threads;
        for (int index = 0; index < kThreads; ++index)
            threads.emplace_back([&, index] {
                --waiting;
                while (waiting.load() > 0) std::this_thread::yield();
                work(index);
            });
        for (std::thread& thread : threads) thread.join();
    }

    std::unique_ptr<sim::Chassis> chassis = sim::makeDefaultChassis();
    qdclock::VirtualClock clock;
    testsupport::BackendInUse backendInUse{chassis.get()};
    testsupport::ClockInUse clockInUse{&clock};
    std::atomic<int> failures{0};
};

// A fresh chassis makes the kept resource manager stale for every thread at once
// (its handle number may even be reused by the new one): exactly one thread
// replaces it, and none leaks another.
TEST_F(SessionThreadsTest, ThreadsOpeningAtOnceShareOneResourceManager)
{
    ViSession vi = VI_NULL;
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
    ASSERT_EQ(qdio_close(vi), VI_SUCCESS);
    chassis = sim::makeDefaultChassis();
    visa::useBackend(chassis.get());
    onThreads([this](int index) {
        const char* resource = index % 2 ? "VXI0::24::INSTR" : "VXI0::32::INSTR";
        for (int round = 0; round < 5; ++round) {
            ViSession session = VI_NULL;
            if (qdio_init(resource, VI_TRUE, VI_FALSE, &session) != VI_SUCCESS || qdio_close(session) != VI_SUCCESS)
                ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(chassis->openSessionCount(), 1);  // the kept resource manager alone
}

TEST_F(SessionThreadsTest, ASharedSessionAnswersEveryThreadsQueryWhole)
{
    ViSession vi = VI_NULL;
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", VI_TRUE, VI_TRUE, &vi), VI_SUCCESS);
    const std::string identity = chassis->instrumentOfSession(vi)->identity();
    onThreads([&](int index) {
        for (int round = 0; round < 20; ++round) {
            char reply[1024] = "";
            ViInt16 direction = -1;
            if (index % 2) {
                if (qdio_directIO(vi, "*IDN?", reply) != VI_SUCCESS || reply != identity) ++failures;
            } else if (qdio_configPort(vi, 1, QDIO_PORT_OUTPUT, QDIO_CLOCK_DISABLED, QDIO_CLOCK_IMMEDIATE,
                                       QDIO_POLARITY_NORMAL) != VI_SUCCESS ||
                       qdio_readInstrument(vi, 3, &direction) != VI_SUCCESS) {
                ++failures;
            }
        }
    });
    EXPECT_EQ(failures.load(), 0);
    ViInt32 code = -1;
    char message[1024] = "";
    ASSERT_EQ(qdio_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, 0) << message;
    EXPECT_EQ(qdio_close(vi), VI_SUCCESS);
}

// The mode may change between any two waits of another thread's query: every
// query still gets its whole answer, and the session ends in a mode it was set to.
TEST_F(SessionThreadsTest, ReadinessModeSwitchedWhileOtherThreadsQuery)
{
    ViSession vi = VI_NULL;
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", VI_TRUE, VI_FALSE, &vi), VI_SUCCESS);
    const std::string identity = chassis->instrumentOfSession(vi)->identity();
    onThreads([&](int index) {
        for (int round = 0; round < 20; ++round) {
            if (index % 2) {
                char reply[1024] = "";
                if (qdio_directIO(vi, "*IDN?", reply) != VI_SUCCESS || reply != identity) ++failures;
            } else {
                const ViInt32 mode = round % 2 ? QDIO_READINESS_IMMEDIATE : QDIO_READINESS_PACED;
                ViInt32 seen = -1;
                if (qdio_setReadinessMode(vi, mode) != VI_SUCCESS || qdio_getReadinessMode(vi, &seen) != VI_SUCCESS ||
                    (seen != QDIO_READINESS_PACED && seen != QDIO_READINESS_IMMEDIATE))
                    ++failures;
            }
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(qdio_close(vi), VI_SUCCESS);
}

}  // namespace
