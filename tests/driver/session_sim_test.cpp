// SPDX-License-Identifier: MIT
// The session functions against the simulated chassis: a real module model,
// asserted through its traffic record.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chassis.h"
#include "clock.h"
#include "qdio_internal.h"
#include "visa.h"
#include "backend_in_use.h"
#include "clock_in_use.h"

namespace {

using Strings = std::vector<std::string>;

class SimulatedChassisTest : public ::testing::Test {
protected:
    int responseRegisterReads() const
    {
        int reads = 0;
        for (const sim::TrafficEntry& entry : chassis->registerAccesses(true))
            if (entry.kind == sim::TrafficEntry::Kind::In16 && entry.offset == 0x0A) ++reads;
        return reads;
    }

    std::unique_ptr<sim::Chassis> chassis = sim::makeDefaultChassis();
    qdclock::VirtualClock clock;
    testsupport::BackendInUse backendInUse{chassis.get()};
    testsupport::ClockInUse clockInUse{&clock};
};

TEST_F(SimulatedChassisTest, ScanFindsTheTwoModulesAndLeavesNothingOpen)
{
    ViInt16 addresses[256], slots[256], interfaces[256];
    ViInt16 count = -1, gpibVxi = -1;
    ASSERT_EQ(qdio_scanChassis(addresses, slots, interfaces, &count, &gpibVxi), VI_SUCCESS);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(gpibVxi, 0);
    EXPECT_EQ((std::vector<ViInt16>{addresses[0], slots[0], addresses[1], slots[1]}),
              (std::vector<ViInt16>{24, 3, 32, 5}));
    EXPECT_EQ(interfaces[0], 0);
    EXPECT_TRUE(chassis->messages().empty());
    EXPECT_EQ(chassis->openSessionCount(), 0);
}

// A find that reports an absurd count: the scan ends at the first failed
// viFindNext, and a list that never ends is walked no further than the bound.
TEST_F(SimulatedChassisTest, ScanEndsAtTheListsEndWhateverTheCountAndIsBounded)
{
    chassis->chassisFaults().findCount = 0xFFFFFFFFu;
    ViInt16 addresses[256], slots[256], interfaces[256];
    ViInt16 count = -1, gpibVxi = -1;
    ASSERT_EQ(qdio_scanChassis(addresses, slots, interfaces, &count, &gpibVxi), VI_SUCCESS);
    EXPECT_EQ(count, 2);

    chassis->chassisFaults().endlessFindList = true;
    chassis->clearTraffic();
    ASSERT_EQ(qdio_scanChassis(addresses, slots, interfaces, &count, &gpibVxi), VI_SUCCESS);
    EXPECT_EQ(count, 256);  // as many as the caller's arrays hold, no more
    int opens = 0;
    for (const sim::TrafficEntry& entry : chassis->traffic())
        if (entry.kind == sim::TrafficEntry::Kind::Open) ++opens;
    EXPECT_EQ(opens, static_cast<int>(qdio::kMaximumFoundResources));
    EXPECT_EQ(chassis->openSessionCount(), 0);
}

TEST_F(SimulatedChassisTest, InitWithIdentityAndResetThenIdentifyAndClose)
{
    ViSession vi = 0;
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", 1, 1, &vi), VI_SUCCESS);
    EXPECT_EQ(chassis->messages(), (Strings{"*RST", "*ESR?"}));
    char response[qdio::kReplyCapacity];
    ASSERT_EQ(qdio_directIO(vi, "*IDN?", response), VI_SUCCESS);
    EXPECT_EQ(response, chassis->instruments()[1]->identity());
    EXPECT_EQ(chassis->messages(), (Strings{"*RST", "*ESR?", "*IDN?", "*ESR?"}));
    // One ready wait before each write and each read: 4 writes, 3 reads.
    EXPECT_EQ(responseRegisterReads(), 7);
    ASSERT_EQ(qdio_close(vi), VI_SUCCESS);
    EXPECT_LE(chassis->openSessionCount(), 1);  // the resource manager kept for the process
}

// Another program's session has asked the module something and not yet read the
// reply when the panel connects: attaching leaves the reply to it, whereas an
// init's device clear drops it.
TEST_F(SimulatedChassisTest, AReplyPendingForAnotherSessionSurvivesAnAttachButNotAnInit)
{
    struct Case {
        const char* how;
        bool attaches;
        bool replySurvives;
    };
    const Case cases[] = {{"qdio_attach", true, true}, {"qdio_init", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ViSession manager = 0, other = 0;
        ASSERT_EQ(visa::viOpenDefaultRM(&manager), VI_SUCCESS);
        ASSERT_EQ(visa::viOpen(manager, "VXI0::24::INSTR", VI_NULL, 0, &other), VI_SUCCESS);
        const std::string query = "*IDN?\n";
        ViUInt32 count = 0;
        ASSERT_EQ(visa::viWrite(other, reinterpret_cast<const unsigned char*>(query.data()),
                                static_cast<ViUInt32>(query.size()), &count),
                  VI_SUCCESS);
        chassis->clearTraffic();

        ViSession vi = 0;
        const ViStatus opened = c.attaches ? qdio_attach("VXI0::24::INSTR", VI_TRUE, &vi)
                                           : qdio_init("VXI0::24::INSTR", VI_TRUE, VI_FALSE, &vi);
        ASSERT_EQ(opened, VI_SUCCESS);
        bool cleared = false;
        for (const sim::TrafficEntry& entry : chassis->traffic())
            cleared = cleared || entry.kind == sim::TrafficEntry::Kind::Clear;
        EXPECT_EQ(cleared, !c.attaches);
        if (c.attaches) {
            EXPECT_TRUE(chassis->messages().empty());
        }

        unsigned char reply[256] = {};
        const ViStatus read = visa::viRead(other, reply, sizeof reply - 1, &count);
        EXPECT_EQ(read >= VI_SUCCESS, c.replySurvives) << std::hex << read;
        if (c.replySurvives) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), count),
                      chassis->instruments()[1]->identity() + "\n");
        }
        ASSERT_EQ(qdio_close(vi), VI_SUCCESS);
        visa::viClose(manager);
    }
}

TEST_F(SimulatedChassisTest, InitOnTheOtherMakersInstrumentClosesItAgain)
{
    const int before = chassis->openSessionCount();
    ViSession vi = 0xDEAD;
    EXPECT_EQ(qdio_init("VXI0::8::INSTR", 1, 1, &vi), QDIO_ERROR_INVALID_MANF_ID);
    EXPECT_EQ(vi, 0u);
    EXPECT_TRUE(chassis->messages().empty());
    EXPECT_LE(chassis->openSessionCount(), before + 1);
}

TEST_F(SimulatedChassisTest, ErrorQueryReadsTheModulesQueueAfterAnUndefinedHeader)
{
    ViSession vi = 0;
    ASSERT_EQ(qdio_init("VXI0::32::INSTR", 1, 0, &vi), VI_SUCCESS);
    char response[qdio::kReplyCapacity];
    EXPECT_EQ(qdio_directIO(vi, "BOGUS:HEADER", response), QDIO_ERROR_INSTR_ERROR);
    ViInt32 code = 0;
    char message[qdio::kReplyCapacity];
    ASSERT_EQ(qdio_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, -113);
    EXPECT_EQ(std::string(message).rfind("\"Undefined header\"", 0), 0u) << message;
    ASSERT_EQ(qdio_close(vi), VI_SUCCESS);
}

// A module that holds ERR* asserted: each call reads its error state out and
// reports the instrument error at once, sending nothing of its own.
TEST_F(SimulatedChassisTest, ErrStarHeldLowReportsTheInstrumentErrorAtOnce)
{
    ViSession vi = 0;
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", 0, 0, &vi), VI_SUCCESS);
    chassis->instruments()[1]->faults().errStarLow = true;
    chassis->clearTraffic();
    EXPECT_EQ(qdio_reset(vi), QDIO_ERROR_INSTR_ERROR);
    EXPECT_EQ(chassis->messages(), (std::vector<std::string>{"*ESR?"}));
    EXPECT_LE(clock.elapsedMilliseconds(), 10);
    ASSERT_EQ(qdio_close(vi), VI_SUCCESS);
}

}  // namespace

namespace {

// The default chassis's module at 32 has a counter on port 4 (1 ms) and a walking one
// on port 5 (10 ms), stepping with the clock the driver sleeps on; the module at 24
// stays still.
TEST_F(SimulatedChassisTest, InputsOfTheModuleAt32MoveWithTheClock)
{
    ViSession moving = 0, still = 0;
    ASSERT_EQ(qdio_init("VXI0::32::INSTR", 0, 0, &moving), VI_SUCCESS);
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", 0, 0, &still), VI_SUCCESS);
    ViInt16 counter[2] = {}, walking[2] = {}, other[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(qdio_readInstrument(moving, 4, &counter[i]), VI_SUCCESS);
        ASSERT_EQ(qdio_readInstrument(moving, 5, &walking[i]), VI_SUCCESS);
        ASSERT_EQ(qdio_readInstrument(still, 4, &other[i]), VI_SUCCESS);
        clock.sleepSeconds(0.015);
    }
    EXPECT_NE(counter[0], counter[1]);
    EXPECT_NE(walking[0], walking[1]);
    for (ViInt16 value : walking)
        EXPECT_TRUE(value != 0 && (value & (value - 1)) == 0) << "one bit at a time: " << value;
    EXPECT_EQ(other[0], other[1]);
    EXPECT_EQ(qdio_close(moving), VI_SUCCESS);
    EXPECT_EQ(qdio_close(still), VI_SUCCESS);
}

// A query the module rejects gets no reply but asserts ERR*: the call that sent
// it reports the instrument error at once, having read the error state out, so
// the next call is clean and the error queue still tells what happened.
TEST_F(SimulatedChassisTest, ARejectedQueryReportsTheInstrumentErrorAtOnce)
{
    ViSession vi = 0;
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", 0, 0, &vi), VI_SUCCESS);
    for (const char* rejected : {"FOO?", "*IDN?\x01\x80?"}) {
        chassis->clearTraffic();
        const long long started = clock.elapsedMilliseconds();
        char response[qdio::kReplyCapacity] = "old";
        EXPECT_EQ(qdio_directIO(vi, rejected, response), QDIO_ERROR_INSTR_ERROR) << rejected;
        EXPECT_LE(clock.elapsedMilliseconds() - started, 10) << rejected;
        EXPECT_STREQ(response, "");
        EXPECT_EQ(chassis->messages(), (Strings{rejected, "*ESR?"}));

        EXPECT_EQ(qdio_reset(vi), VI_SUCCESS) << rejected;
        ViInt32 code = 0;
        char message[qdio::kReplyCapacity];
        ASSERT_EQ(qdio_error_query(vi, &code, message), VI_SUCCESS);
        EXPECT_LT(code, 0) << rejected;
        ASSERT_EQ(qdio_clearStatusReg(vi), VI_SUCCESS);
    }
    ASSERT_EQ(qdio_close(vi), VI_SUCCESS);
}

// Logging that fails after the query went out: the reply is read and dropped, so
// once logging is off the next query is answered, not interrupted.
TEST_F(SimulatedChassisTest, AQueryWhoseLogLineFailsKeepsTheExchangeInStep)
{
    ViSession vi = 0;
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", 0, 0, &vi), VI_SUCCESS);
    ASSERT_EQ(qdio_enableDisableSCPILog(QDIO_LOG_ON, "/nonexistent-folder/log.txt"), QDIO_ERROR_LOG_OPEN);
    ViInt16 complete = -1;
    EXPECT_EQ(qdio_getOperComplete(vi, &complete), QDIO_ERROR_LOG_OPEN);
    EXPECT_EQ(complete, -1);
    ASSERT_EQ(qdio_enableDisableSCPILog(QDIO_LOG_OFF, nullptr), VI_SUCCESS);
    EXPECT_EQ(qdio_getOperComplete(vi, &complete), VI_SUCCESS);
    EXPECT_EQ(complete, 1);
    EXPECT_TRUE(chassis->instruments()[1]->errorQueue().empty());
    ASSERT_EQ(qdio_close(vi), VI_SUCCESS);
}

}  // namespace
