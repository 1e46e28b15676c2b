// SPDX-License-Identifier: MIT
// The chassis called from many client threads at once: every answer stays the
// one its own session asked for, and the shared record and handles stay whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "chassis.h"

namespace {

constexpr int kRounds = 300;

// Holds what the threads share: one chassis and one failure count. The main thread opens and
// prepares the sessions, the rounds below then run on threads of their own and report through
// check(), and the test reads the count after the joins.
struct ThreadsFixture : ::testing::Test {
    std::unique_ptr<sim::Chassis> chassis = sim::makeDefaultChassis();
    std::atomic<int> failures{0};

    // The manager handle stays open on purpose of the session: in VISA, closing a manager also
    // closes the sessions opened through it.
    ViSession openSession(const char* resource)
    {
        ViSession manager = 0, session = 0;
        EXPECT_EQ(chassis->openDefaultRM(&manager), VI_SUCCESS);
        EXPECT_EQ(chassis->open(manager, resource, VI_NULL, 0, &session), VI_SUCCESS);
        return session;
    }
    // Runs on several threads at once, so the count is atomic; a failed step is counted and the
    // round goes on.
    void check(bool good)
    {
        if (!good) ++failures;
    }

    void send(ViSession session, const std::string& message)
    {
        ViUInt32 count = 0;
        check(chassis->write(session, reinterpret_cast<const unsigned char*>(message.data()),
                             ViUInt32(message.size()), &count) == VI_SUCCESS);
    }
    std::string ask(ViSession session, const std::string& query)
    {
        send(session, query);
        ViUInt32 count = 0;
        unsigned char reply[256];
        // VISA errors are negative and some successful reads end with a positive completion code,
        // so any value from VI_SUCCESS up passes.
        check(chassis->read(session, reply, sizeof reply, &count) >= VI_SUCCESS);
        // The reply buffer is neither cleared nor terminated, so count alone marks where the text
        // ends.
        return std::string(reinterpret_cast<char*>(reply), count);
    }

    // Port 0 of the module is an output wired to input port 2.
    void loopbackRounds(ViSession session)
    {
        for (int round = 0; round < kRounds; ++round) {
            // The cast keeps the low eight bits: round 37 gives 259, stored as 3. Neighbouring
            // rounds always differ, so a stale byte shows as a mismatch.
            const ViUInt8 byte = ViUInt8(round * 7);
            check(chassis->out8(session, VI_A16_SPACE, 0x21, byte) == VI_SUCCESS);
            ViUInt16 pair = 0;
            check(chassis->in16(session, VI_A16_SPACE, 0x22, &pair) == VI_SUCCESS);
            // The 16-bit read at 0x22 carries port 2 in its low byte and port 3 in its high byte;
            // the mask drops port 3.
            check((pair & 0xFF) == byte);
        }
    }
    void identityRounds(ViSession session, const std::string& identity)
    {
        for (int round = 0; round < kRounds; ++round) check(ask(session, "*IDN?") == identity + "\n");
    }
    void scanRounds()
    {
        for (int round = 0; round < kRounds / 10; ++round) {
            ViSession manager = 0;
            check(chassis->openDefaultRM(&manager) == VI_SUCCESS);
            ViFindList list = 0;
            ViUInt32 count = 0;
            char name[VI_FIND_BUFLEN];
            check(chassis->findRsrc(manager, "?*VXI[0-9]*::?*INSTR", &list, &count, name) == VI_SUCCESS);
            check(count == 3);
            // findRsrc already gave the first name, so a count of 3 leaves two calls to findNext.
            for (ViUInt32 index = 1; index < count; ++index) check(chassis->findNext(list, name) == VI_SUCCESS);
            check(chassis->close(manager) == VI_SUCCESS);
        }
    }
    void inspectRounds()
    {
        // The returned records are dropped: what matters is reading them while other threads
        // append.
        for (int round = 0; round < kRounds / 10; ++round) {
            (void)chassis->messages();
            (void)chassis->registerAccesses();
            check(chassis->openSessionCount() >= 0);
        }
    }
};

TEST_F(ThreadsFixture, SessionsOnSeveralThreadsEachGetTheirOwnAnswers)
{
    chassis->setTrafficLimit(500);  // the record drops old entries while others append
    std::vector<sim::Instrument*> instruments = chassis->instruments();
    // Stops here on a wrong count, because the threads index instruments[0] and instruments[1],
    // taken to be the modules at 8 and 24.
    ASSERT_EQ(instruments.size(), 3u);
    const ViSession foreign = openSession("VXI0::8::INSTR");
    const ViSession first = openSession("VXI0::24::INSTR");
    const ViSession second = openSession("VXI0::32::INSTR");
    // Port 0 must be an output before the loopback threads start, or their writes would not reach
    // port 2.
    for (ViSession module : {first, second}) send(module, "SOUR:DATA:ENAB 0 ON");
    // A second session to the module at 24, so its messages and its register accesses run side by
    // side.
    const ViSession firstQueries = openSession("VXI0::24::INSTR");

    std::vector<std::thread> threads;
    threads.emplace_back([&] { loopbackRounds(first); });
    threads.emplace_back([&] { loopbackRounds(second); });
    threads.emplace_back([&] { identityRounds(foreign, instruments[0]->identity()); });
    threads.emplace_back([&] { identityRounds(firstQueries, instruments[1]->identity()); });
    threads.emplace_back([&] { scanRounds(); });
    threads.emplace_back([&] { inspectRounds(); });
    // The lambdas hold references to locals of this test, so every thread must end before the
    // results are read and the scope is left.
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(chassis->traffic().size(), 500u);
    // Every handle was handed out once: the sessions opened before still work.
    EXPECT_EQ(ask(second, "SOUR:DATA:ENAB? 0"), "1\n");
}

}  // namespace
