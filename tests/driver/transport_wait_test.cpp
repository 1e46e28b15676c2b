// The readiness handshake and the transfers behind it.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_printing.h"
#include "fake_module.h"

namespace {

using drivertest::FakeModuleTest;
using Strings = std::vector<std::string>;

constexpr ViUInt16 kWriteMask = 0x1200;
constexpr ViUInt16 kReadMask = 0x2000;

struct VerdictCase {
    ViUInt16 responseRegister;
    ViUInt16 mask;
    ViInt16 ready;
    bool endsAtOnce;  // false: polls until the 10-second limit
};

void PrintTo(const VerdictCase& row, std::ostream* out)
{
    *out << std::hex << "register 0x" << row.responseRegister << " mask 0x" << row.mask << std::dec
         << " ready " << row.ready << (row.endsAtOnce ? " at once" : " after the limit");
}

class ReadyVerdictTest : public FakeModuleTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(ReadyVerdictTest, GivesTheVerdictOfTheResponseRegister)
{
    const VerdictCase& row = GetParam();
    const ViSession vi = openDirect();
    module.stuckRegister = row.responseRegister;
    ViInt16 ready = -1;
    EXPECT_EQ(qdio_isWSReady(vi, row.mask, &ready), VI_SUCCESS);
    EXPECT_EQ(ready, row.ready);
    if (row.endsAtOnce) {
        EXPECT_EQ(module.registerReads, 1);
        EXPECT_EQ(clock.elapsedMilliseconds(), 1);
    } else {
        EXPECT_GE(clock.elapsedMilliseconds(), 9000);
        EXPECT_LE(clock.elapsedMilliseconds(), 10000);
        EXPECT_GT(module.registerReads, 8000);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Registers, ReadyVerdictTest,
    ::testing::Values(VerdictCase{0x5B80, kWriteMask, 1, true},   // idle: ready to take a message
                      VerdictCase{0x7B80, kReadMask, 1, true},    // reply waiting
                      VerdictCase{0x5B80, kReadMask, 0, true},    // idle ends a read wait at once
                      VerdictCase{0x1A00, kWriteMask, 1, true},
                      VerdictCase{0x4B80, kWriteMask, 0, false},  // DIR missing
                      VerdictCase{0x5980, kWriteMask, 0, false},  // Write Ready missing
                      VerdictCase{0x7380, kReadMask, 0, false},   // DOR with ERR* low
                      VerdictCase{0x5380, kWriteMask, 0, false},  // ERR* low
                      VerdictCase{0x5B81, kReadMask, 0, false}));  // not exactly idle, no DOR

TEST_F(FakeModuleTest, FailingRegisterReadsAreRetriedNotReturned)
{
    const ViSession vi = openDirect();
    module.failingRegisterReads = 5;
    ViInt16 ready = 0;
    EXPECT_EQ(qdio_isWSReady(vi, kWriteMask, &ready), VI_SUCCESS);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(module.registerReads, 6);
    EXPECT_EQ(clock.sleepCount(), 6);
}

TEST_F(FakeModuleTest, UnusableSessionShowsAsNotReadyAfterTheLimit)
{
    EXPECT_EQ(qdio_sendWSCmd(12345, "*RST", 4), QDIO_ERROR_NOT_READY);
    EXPECT_GE(clock.elapsedMilliseconds(), 9000);
    EXPECT_LE(clock.elapsedMilliseconds(), 10000);
    EXPECT_TRUE(module.messages.empty());
}

TEST_F(FakeModuleTest, ReadyModuleTakesTheCommandAfterOneRegisterRead)
{
    const ViSession vi = openDirect();
    EXPECT_EQ(qdio_sendWSCmd(vi, "*RST;:OUTP ON", 4), VI_SUCCESS);
    EXPECT_EQ(module.calls, (Strings{"viWrite *RST"}));  // exactly count bytes, no terminator
    EXPECT_EQ(module.registerReads, 1);
}

TEST_F(FakeModuleTest, ModuleNeverReadyForAMessageGetsNothingWritten)
{
    const ViSession vi = openDirect();
    module.stuckRegister = 0x4B80;
    EXPECT_EQ(qdio_sendWSCmd(vi, "*RST", 4), QDIO_ERROR_NOT_READY);
    EXPECT_TRUE(module.messages.empty());
    EXPECT_GE(clock.elapsedMilliseconds(), 9000);
    EXPECT_LE(clock.elapsedMilliseconds(), 10000);
}

// A calendar clock that is set back an hour once, after `stepAfterSleeps` sleeps.
class ClockSetBack : public qdclock::Clock {
public:
    explicit ClockSetBack(long long stepAfterSleeps) : stepAfterSleeps_(stepAfterSleeps) {}
    void sleepSeconds(double seconds) override
    {
        const long long milliseconds = std::max(1LL, std::llround(seconds * 1000.0));
        sleptMilliseconds += milliseconds;
        nowMilliseconds_ += milliseconds;
        if (++sleeps_ == stepAfterSleeps_) nowMilliseconds_ -= 3600 * 1000LL;
    }
    std::time_t calendarSeconds() override { return static_cast<std::time_t>(nowMilliseconds_ / 1000); }
    long long sleptMilliseconds = 0;

private:
    long long stepAfterSleeps_;
    long long sleeps_ = 0;
    long long nowMilliseconds_ = 1'000'000'000'000LL;
};

TEST_F(FakeModuleTest, ClockSetBackDuringAWaitDoesNotStretchItByTheStep)
{
    const ViSession vi = openDirect();
    module.stuckRegister = 0x4B80;  // never ready for a message
    ClockSetBack steppedClock(5000);
    qdclock::useClock(&steppedClock);
    EXPECT_EQ(qdio_sendWSCmd(vi, "*RST", 4), QDIO_ERROR_NOT_READY);
    EXPECT_TRUE(module.messages.empty());
    // Each loop ends within its limit of the step: well short of the hour.
    EXPECT_LT(steppedClock.sleptMilliseconds, 30000);
    qdclock::useClock(&clock);
}

TEST_F(FakeModuleTest, IdleRegisterDuringAReadWaitPollsUntilTheOuterLimit)
{
    const ViSession vi = openDirect();
    char reply[qdio::kReplyCapacity] = "untouched";
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, sizeof reply), QDIO_ERROR_NOT_READY);
    EXPECT_GE(clock.elapsedMilliseconds(), 9000);
    EXPECT_LE(clock.elapsedMilliseconds(), 10000);
    // One register read per inner poll, each ended at once by the idle pattern.
    EXPECT_EQ(module.registerReads, clock.sleepCount());
    EXPECT_TRUE(module.calls.empty());
}

TEST_F(FakeModuleTest, ArgumentsAreCheckedBeforeAnyIo)
{
    const ViSession vi = openDirect();
    char reply[8];
    EXPECT_EQ(qdio_sendWSCmd(0, "*RST", 4), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_sendWSCmd(vi, "", 0), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_sendWSCmd(vi, nullptr, 4), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_sendWSCmd(vi, "*RST", 0), VI_ERROR_PARAMETER3);
    EXPECT_EQ(qdio_readInstrBuff(0, reply, sizeof reply), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_readInstrBuff(vi, nullptr, sizeof reply), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, 1), VI_ERROR_PARAMETER3);
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, 0), VI_ERROR_PARAMETER3);
    EXPECT_EQ(qdio_checkInstrError(0), VI_ERROR_INV_SESSION);
    EXPECT_EQ(module.registerReads, 0);
    EXPECT_TRUE(module.calls.empty());
}

TEST_F(FakeModuleTest, VisaWriteAndReadFailuresPassUnchanged)
{
    const ViSession vi = openDirect();
    module.writeStatus = VI_ERROR_IO;
    EXPECT_EQ(qdio_sendWSCmd(vi, "*RST", 4), VI_ERROR_IO);
    module.writeStatus = VI_SUCCESS;
    module.answer = [](const std::string&) { return std::string("1\n"); };
    ASSERT_EQ(qdio_sendWSCmd(vi, "*OPC?", 5), VI_SUCCESS);
    module.readStatus = VI_ERROR_TMO;
    char reply[qdio::kReplyCapacity];
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, sizeof reply), VI_ERROR_TMO);
}

TEST_F(FakeModuleTest, ShortWriteIsReportedAndNotLogged)
{
    const std::string path = ::testing::TempDir() + "short_write.log";
    ASSERT_EQ(qdio_enableDisableSCPILog(0, path.c_str()), VI_SUCCESS);
    const ViSession vi = openDirect();
    module.shortWriteCount = 3;
    EXPECT_EQ(qdio_sendWSCmd(vi, "*RST", 4), QDIO_ERROR_WRITE_COUNT);
    std::FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fgetc(file), EOF);
    std::fclose(file);
}

TEST_F(FakeModuleTest, ReplyIsKeptExactlyWithItsNewlineAndTerminated)
{
    const ViSession vi = openDirect();
    module.answer = [](const std::string&) { return std::string("QD,7210R,1,A.01\n"); };
    ASSERT_EQ(qdio_sendWSCmd(vi, "*IDN?", 5), VI_SUCCESS);
    char reply[qdio::kReplyCapacity];
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, sizeof reply), VI_SUCCESS);
    EXPECT_STREQ(reply, "QD,7210R,1,A.01\n");
    EXPECT_EQ(module.calls.back(), "viRead 1023");
}

struct LengthCase {
    std::size_t replyLength;
    ViUInt32 capacity;
    std::size_t expectedLength;
};

void PrintTo(const LengthCase& row, std::ostream* out)
{
    *out << row.replyLength << " bytes with capacity " << row.capacity << " keep " << row.expectedLength;
}

class ReplyLengthTest : public FakeModuleTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ReplyLengthTest, ReadsAtMostCapacityLessOneBytes)
{
    const LengthCase& row = GetParam();
    const ViSession vi = openDirect();
    const std::string longReply(row.replyLength, 'A');
    module.answer = [&](const std::string&) { return longReply; };
    ASSERT_EQ(qdio_sendWSCmd(vi, "DATA?", 5), VI_SUCCESS);
    std::vector<char> reply(row.capacity + 16, 'x');
    EXPECT_EQ(qdio_readInstrBuff(vi, reply.data(), row.capacity), VI_SUCCESS);
    EXPECT_EQ(std::string(reply.data()), longReply.substr(0, row.expectedLength));
    EXPECT_EQ(reply[row.capacity], 'x');  // nothing past the capacity
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReplyLengthTest,
                         ::testing::Values(LengthCase{1022, 1024, 1022}, LengthCase{1023, 1024, 1023},
                                           LengthCase{1024, 1024, 1023}, LengthCase{5000, 1024, 1023},
                                           LengthCase{5, 2, 1}));

TEST_F(FakeModuleTest, LibraryClaimingMoreBytesThanAskedCannotMoveTheTerminatorOut)
{
    const ViSession vi = openDirect();
    module.answer = [](const std::string&) { return std::string("1234567"); };
    module.claimsMoreThanAsked = true;
    ASSERT_EQ(qdio_sendWSCmd(vi, "X?", 2), VI_SUCCESS);
    char reply[8 + 4];
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, 8), VI_SUCCESS);
    EXPECT_STREQ(reply, "1234567");
    EXPECT_EQ(reply[8], 'x');
}

}  // namespace
