// SPDX-License-Identifier: MIT
// Several sessions on one module, and several threads on one session: replies
// reach the call that asked, threads go in turn, register reads never queue
// behind a message exchange, and exchange locking holds a VISA lock around each
// exchange.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chassis.h"
#include "clock.h"
#include "qdio.h"
#include "qdio_internal.h"
#include "viconstants.h"
#include "visa.h"
#include "backend_in_use.h"
#include "clock_in_use.h"

namespace {

// Real time a test gives a thread that should finish at once before calling it hung.
constexpr auto kHangLimit = std::chrono::seconds(20);

// Records which of the test's threads made each block move, in the order the
// chassis served them.
class RecordingChassis : public sim::Chassis {
public:
    ViStatus moveIn16(ViSession session, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                      ViUInt16* buffer) override
    {
        {
            const std::lock_guard<std::mutex> guard(orderMutex);
            order.push_back(threadIndex);
        }
        return sim::Chassis::moveIn16(session, space, offset, length, buffer);
    }
    static thread_local int threadIndex;
    std::mutex orderMutex;
    std::vector<int> order;
};
thread_local int RecordingChassis::threadIndex = -1;

class SessionSharingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(visa::viOpenDefaultRM(&resourceManager), VI_SUCCESS); }
    void TearDown() override
    {
        for (ViSession session : sessions) qdio_close(session);
        visa::viClose(resourceManager);
    }
    ViSession open(const char* resource)
    {
        ViSession session = 0;
        EXPECT_EQ(visa::viOpen(resourceManager, resource, VI_NULL, 0, &session), VI_SUCCESS) << resource;
        sessions.push_back(session);
        return session;
    }
    // Every thread starts its work at the same moment.
    template <typename Work>
    static void onThreads(int count, Work work)
    {
        std::atomic<int> waiting{count};
        std::vector<std::thread> threads;
        for (int index = 0; index < count; ++index)
            threads.emplace_back([&, index] {
                RecordingChassis::threadIndex = index;
                --waiting;
                while (waiting.load() > 0) std::this_thread::yield();
                work(index);
            });
        for (std::thread& thread : threads) thread.join();
    }

    qdclock::VirtualClock clock;
    RecordingChassis chassis;
    testsupport::ClockInUse clockInUse{&clock};
    testsupport::BackendInUse backendInUse{&chassis};
    sim::Qd7210r& module = chassis.addModule(24, 3);
    sim::Qd7210r& otherModule = chassis.addModule(32, 5);
    ViSession resourceManager = 0;
    std::vector<ViSession> sessions;
};

// Two sessions of one process on one module, each thread asking its own
// question: every reply is the answer to the question its call asked.
TEST_F(SessionSharingTest, TwoSessionsOnOneModuleEachGetTheirOwnReplies)
{
    const ViSession first = open("VXI0::24::INSTR");
    const ViSession second = open("vxi0::24::instr");
    module.state().ports[2].output = true;
    std::atomic<int> wrongAnswers{0};
    onThreads(2, [&](int index) {
        for (int round = 0; round < 300; ++round) {
            if (index == 0) {
                char driver[16] = "", instrument[1024] = "";
                if (qdio_revision_query(first, driver, instrument) != VI_SUCCESS ||
                    module.identity().rfind(instrument) == std::string::npos)
                    ++wrongAnswers;
            } else {
                ViBoolean direction = 0, enable = 9;
                ViInt16 source = -1;
                ViBoolean polarity = 9;
                if (qdio_getPortParameters(second, 2, &direction, &enable, &source, &polarity) != VI_SUCCESS ||
                    direction != QDIO_PORT_OUTPUT || source != QDIO_CLOCK_IMMEDIATE)
                    ++wrongAnswers;
            }
        }
    });
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_TRUE(module.errorQueue().empty()) << "first error " << module.errorQueue().front();
}

// The module as VISA names it: spellings of one resource share a key, another
// address or another server does not.
TEST_F(SessionSharingTest, TheModuleKeyIsTheModuleNotTheSpelling)
{
    const std::string key = qdio::moduleKeyOf(open("VXI0::24::INSTR"));
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(qdio::moduleKeyOf(open("vxi0::24::instr")), key);
    EXPECT_EQ(qdio::moduleKeyOf(open("VXI::24::INSTR")), key);
    EXPECT_NE(qdio::moduleKeyOf(open("VXI0::32::INSTR")), key);

    struct ServerCase {
        const char* resource;
        const char* server;
    };
    for (const ServerCase& row :
         {ServerCase{"VXI0::24::INSTR", ""}, ServerCase{"visa://Controller-3/VXI0::24::INSTR", "controller-3"},
          ServerCase{"VISA://host:3537/VXI0::24::INSTR", "host:3537"}, ServerCase{"visa://lonely", "lonely"}})
        EXPECT_EQ(qdio::serverOfResourceName(row.resource), row.server) << row.resource;
}

// Register reads of one session go ahead while another session on the same
// module is in the middle of a message exchange; an exchange of that session waits.
TEST_F(SessionSharingTest, RegisterReadsDoNotQueueBehindAnotherSessionsExchange)
{
    const ViSession exchanging = open("VXI0::24::INSTR");
    const ViSession reading = open("VXI0::24::INSTR");
    std::promise<void> released;
    std::future<void> exchangeDone;
    {
        const qdio::ExchangeLock exchange(exchanging);
        ViUInt8 ports[6] = {};
        std::future<ViStatus> read = std::async(std::launch::async,
                                                [&] { return qdio_readAllPorts(reading, ports); });
        ASSERT_EQ(read.wait_for(kHangLimit), std::future_status::ready);
        EXPECT_EQ(read.get(), VI_SUCCESS);

        exchangeDone = std::async(std::launch::async, [&] {
            ViInt16 complete = 0;
            qdio_getOperComplete(reading, &complete);
        });
        // Still waiting for the exchange of the other session.
        EXPECT_EQ(exchangeDone.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        EXPECT_TRUE(chassis.messages(reading).empty());
    }
    ASSERT_EQ(exchangeDone.wait_for(kHangLimit), std::future_status::ready);
    EXPECT_EQ(chassis.messages(reading), (std::vector<std::string>{"*OPC?", "*ESR?"}));
}

// Four threads on one session. Three calls arrive, one after the other, while
// the fourth thread holds the session; when it lets go and calls again it goes
// behind the three, which are served in the order they came: no thread waits
// longer than the calls in front of it.
TEST_F(SessionSharingTest, ThreadsSharingASessionGoInTurn)
{
    const ViSession shared = open("VXI0::24::INSTR");
    std::vector<std::thread> callers;
    std::optional<qdio::SessionLock> held;
    held.emplace(shared);
    for (int index = 1; index <= 3; ++index) {
        callers.emplace_back([&, index] {
            RecordingChassis::threadIndex = index;
            ViUInt8 ports[6] = {};
            qdio_readAllPorts(shared, ports);
        });
        const auto started = std::chrono::steady_clock::now();
        while (qdio::callsWaitingFor(shared) < index && std::chrono::steady_clock::now() - started < kHangLimit)
            std::this_thread::yield();
        ASSERT_EQ(qdio::callsWaitingFor(shared), index);
    }
    held.reset();
    RecordingChassis::threadIndex = 0;
    ViUInt8 ports[6] = {};
    EXPECT_EQ(qdio_readAllPorts(shared, ports), VI_SUCCESS);
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(chassis.order, (std::vector<int>{1, 2, 3, 0}));
}

class ExchangeLockingTest : public SessionSharingTest {
protected:
    std::vector<sim::TrafficEntry::Kind> kindsOf(ViSession session) const
    {
        std::vector<sim::TrafficEntry::Kind> kinds;
        for (const sim::TrafficEntry& entry : chassis.traffic()) {
            using Kind = sim::TrafficEntry::Kind;
            if (entry.session != session) continue;
            if (entry.kind == Kind::In16 && entry.offset == 0x0A) continue;  // readiness polls
            if (entry.kind == Kind::GetAttribute) continue;                  // which module it is
            kinds.push_back(entry.kind);
        }
        return kinds;
    }
};

using Kind = sim::TrafficEntry::Kind;

// Each message exchange, command or query with its check, is inside one lock;
// the register write of a port write is not.
TEST_F(ExchangeLockingTest, EachExchangeHoldsAnExclusiveLockAndRegistersNone)
{
    const ViSession vi = open("VXI0::24::INSTR");
    module.state().ports[1].output = true;
    EXPECT_EQ(qdio_setExchangeLocking(vi, VI_TRUE), VI_SUCCESS);
    chassis.clearTraffic();
    ASSERT_EQ(qdio_sourceData(vi, 1, 0x5A), VI_SUCCESS);
    EXPECT_EQ(kindsOf(vi),
              (std::vector<Kind>{Kind::Lock, Kind::Write, Kind::Read, Kind::Write, Kind::Read, Kind::Unlock,
                                 Kind::Out8, Kind::Lock, Kind::Write, Kind::Read, Kind::Unlock}));

    EXPECT_EQ(qdio_setExchangeLocking(vi, VI_FALSE), VI_SUCCESS);
    chassis.clearTraffic();
    ASSERT_EQ(qdio_reset(vi), VI_SUCCESS);
    EXPECT_EQ(kindsOf(vi), (std::vector<Kind>{Kind::Write, Kind::Write, Kind::Read}));
}

// A lock held elsewhere (another process's session, through the server) makes
// the exchange wait, and when it is not let go the call fails without sending.
TEST_F(ExchangeLockingTest, AnExchangeWaitsForAnotherSessionsLockAndSendsNothingWithout)
{
    const ViSession vi = open("VXI0::24::INSTR");
    const ViSession elsewhere = open("VXI0::24::INSTR");
    ASSERT_EQ(qdio_setExchangeLocking(vi, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(visa::viLock(elsewhere, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    chassis.clearTraffic();
    EXPECT_EQ(qdio_reset(vi), VI_ERROR_TMO);
    EXPECT_TRUE(chassis.messages(vi).empty());
    EXPECT_GE(clock.elapsedMilliseconds(), 10'000);

    ASSERT_EQ(visa::viUnlock(elsewhere), VI_SUCCESS);
    EXPECT_EQ(qdio_reset(vi), VI_SUCCESS);
}

TEST_F(ExchangeLockingTest, ArgumentsAndTheEnvironmentDefault)
{
    EXPECT_EQ(qdio_setExchangeLocking(0, VI_TRUE), VI_ERROR_INV_SESSION);
    const ViSession vi = open("VXI0::24::INSTR");
    EXPECT_EQ(qdio_setExchangeLocking(vi, 2), VI_ERROR_PARAMETER2);

    // Read when the session is opened.
    ViSession locking = 0, notLocking = 0;
    ASSERT_EQ(setenv("QDIO_EXCHANGE_LOCKING", "1", 1), 0);
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", VI_TRUE, VI_FALSE, &locking), VI_SUCCESS);
    ASSERT_EQ(setenv("QDIO_EXCHANGE_LOCKING", "yes", 1), 0);
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", VI_TRUE, VI_FALSE, &notLocking), VI_SUCCESS);
    unsetenv("QDIO_EXCHANGE_LOCKING");
    sessions.push_back(locking);
    sessions.push_back(notLocking);
    chassis.clearTraffic();
    ASSERT_EQ(qdio_reset(locking), VI_SUCCESS);
    ASSERT_EQ(qdio_reset(notLocking), VI_SUCCESS);
    EXPECT_EQ(kindsOf(locking).front(), Kind::Lock);
    EXPECT_EQ(kindsOf(notLocking).front(), Kind::Write);
}

}  // namespace
