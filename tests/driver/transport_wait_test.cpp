// SPDX-License-Identifier: MIT
// The readiness handshake and the transfers behind it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "case_printing.h"
#include "fake_module.h"
#include "clock_in_use.h"

namespace {

using drivertest::FakeModuleTest;
using Strings = std::vector<std::string>;

// Two bits that must both be set before a message may be written: 0x1000 (DIR) and 0x0200 (Write
// Ready). With only one of them the module is not ready.
constexpr ViUInt16 kWriteMask = 0x1200;
// The single bit (DOR) that says a reply is waiting to be read.
constexpr ViUInt16 kReadMask = 0x2000;

constexpr ViInt32 kModes[] = {QDIO_READINESS_PACED, QDIO_READINESS_IMMEDIATE};

const char* modeName(ViInt32 mode) { return mode == QDIO_READINESS_IMMEDIATE ? "immediate" : "paced"; }

// One poll of the response register, in each readiness mode.
struct VerdictCase {
    const char* module;
    ViUInt16 responseRegister;  // after any busy or failing reads
    ViUInt16 mask;
    ViInt16 ready;
    int reads;  // register reads until the verdict; 0: polls until the 10-second limit
    // Reads that show a busy module, or below that fail, before the register takes its value. With
    // 5 of them the verdict falls on read 6.
    int busyReads = 0;
    int failingReads = 0;
};

using ModeAndVerdict = std::tuple<ViInt32, VerdictCase>;

void PrintTo(const VerdictCase& row, std::ostream* out)
{
    *out << row.module << std::hex << ": register 0x" << row.responseRegister << " mask 0x" << row.mask << std::dec
         << " ready " << row.ready;
}

class ReadyVerdictTest : public FakeModuleTest, public ::testing::WithParamInterface<ModeAndVerdict> {};

// Sets up one register pattern, asks once and checks both the verdict and its cost in register
// reads, sleeps and virtual time.
TEST_P(ReadyVerdictTest, GivesTheVerdictOfTheResponseRegister)
{
    const auto& [mode, row] = GetParam();
    const ViSession vi = openDirect();
    ASSERT_EQ(qdio_setReadinessMode(vi, mode), VI_SUCCESS);
    module.stuckRegister = row.responseRegister;
    module.busyRegisterReads = row.busyReads;
    module.failingRegisterReads = row.failingReads;
    // Time is measured from here, so whatever the session set-up took does not count.
    const long long started = clock.steadyMicroseconds();
    ViInt16 ready = -1;
    // "Not ready" is no failure of the call: the status is VI_SUCCESS in every row and the verdict
    // is in the last argument.
    EXPECT_EQ(qdio_isWSReady(vi, row.mask, &ready), VI_SUCCESS);
    EXPECT_EQ(ready, row.ready);
    const long long elapsedMicroseconds = clock.steadyMicroseconds() - started;
    if (row.reads == 0) {
        // Both modes reach the limit, reading about once a millisecond at the end;
        // the limit is seen after the sleep that crosses it (at most 1 ms).
        EXPECT_GE(elapsedMicroseconds, 9'000'000);
        EXPECT_LE(elapsedMicroseconds, 10'001'000);
        EXPECT_GE(module.registerReads, 9000);
        EXPECT_LE(module.registerReads, 10010);
    } else if (mode == QDIO_READINESS_PACED) {
        EXPECT_EQ(module.registerReads, row.reads);
        EXPECT_EQ(clock.sleepCount(), row.reads);  // 1 ms before every read
        // In paced mode the cost is exact: 6 reads take 6 sleeps and 6000 microseconds.
        EXPECT_EQ(elapsedMicroseconds, 1000LL * row.reads);
    } else {
        EXPECT_EQ(module.registerReads, row.reads);
        EXPECT_EQ(clock.sleepCount(), row.reads - 1);  // the first read at once
        // Immediate mode sleeps 10, 20, 40, 80 and 160 microseconds between 6 reads, 310 in all
        // against the 6000 of paced mode.
        EXPECT_LT(elapsedMicroseconds, 1000LL * row.reads);
    }
}

// Each row runs in both modes. The idle pattern 0x5B80 ends a read wait at once, but 0x5B81
// differs in one bit and is polled to the limit. 0x5380 is idle with 0x0800 (ERR*) cleared, which
// ends the wait as not ready. With DOR also set, as in 0x7380, the waiting reply wins. The last
// row's 1 << 30 failing reads are more than the limit leaves time for.
INSTANTIATE_TEST_SUITE_P(
    Registers, ReadyVerdictTest,
    ::testing::Combine(::testing::ValuesIn(kModes),
                       ::testing::Values(VerdictCase{"idle, ready to take a message", 0x5B80, kWriteMask, 1, 1},
                                         VerdictCase{"reply waiting", 0x7B80, kReadMask, 1, 1},
                                         VerdictCase{"idle ends a read wait at once", 0x5B80, kReadMask, 0, 1},
                                         VerdictCase{"DIR and Write Ready only", 0x1A00, kWriteMask, 1, 1},
                                         VerdictCase{"ready after 5 busy reads", 0x5B80, kWriteMask, 1, 6, 5},
                                         VerdictCase{"reply after 3 busy reads", 0x7B80, kReadMask, 1, 4, 3},
                                         VerdictCase{"ready after 5 failing reads", 0x5B80, kWriteMask, 1, 6, 0, 5},
                                         VerdictCase{"DIR missing", 0x4B80, kWriteMask, 0, 0},
                                         VerdictCase{"Write Ready missing", 0x5980, kWriteMask, 0, 0},
                                         // A waiting reply is read; the error check after it reports the error.
                                         VerdictCase{"DOR with ERR* low", 0x7380, kReadMask, 1, 1},
                                         // The module flagged an error: no use waiting for it.
                                         VerdictCase{"ERR* low", 0x5380, kWriteMask, 0, 1},
                                         VerdictCase{"ERR* low on a read wait", 0x5380, kReadMask, 0, 1},
                                         VerdictCase{"not exactly idle, no DOR", 0x5B81, kReadMask, 0, 0},
                                         VerdictCase{"failing reads until the limit", 0x5B80, kWriteMask, 0, 0, 0,
                                                     1 << 30})),
    [](const ::testing::TestParamInfo<ModeAndVerdict>& caseInfo) {
        std::string name = std::string(modeName(std::get<0>(caseInfo.param))) + "_" +
                           std::get<1>(caseInfo.param).module;
        // Test names may hold only letters, digits and underscores, so "paced_ERR* low" becomes
        // "paced_ERR__low". The cast is needed because isalnum is undefined for negative char
        // values.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Records the length of every sleep.
class RecordingClock : public qdclock::VirtualClock {
public:
    void sleepSeconds(double seconds) override
    {
        // Rounded because 0.00001 times a million need not come out as exactly 10 in floating
        // point.
        sleptMicroseconds.push_back(std::llround(seconds * 1e6));
        // Virtual time has to move on as well, or the limit of the wait would never come nearer.
        VirtualClock::sleepSeconds(seconds);
    }
    std::vector<long long> sleptMicroseconds;
};

TEST_F(FakeModuleTest, ImmediateModeBacksOffFromTenMicrosecondsToOneMillisecond)
{
    const ViSession vi = openDirect();
    ASSERT_EQ(qdio_setReadinessMode(vi, QDIO_READINESS_IMMEDIATE), VI_SUCCESS);
    // Twelve busy reads mean the thirteenth succeeds, with one sleep before each read but the
    // first, so twelve sleeps.
    module.busyRegisterReads = 12;
    RecordingClock recording;
    ViInt16 ready = 0;
    {
        // Declared after the clock it points at and confined to this block, so the recorder is in
        // use for this one wait only.
        const testsupport::ClockInUse recordingInUse(&recording);
        EXPECT_EQ(qdio_isWSReady(vi, kWriteMask, &ready), VI_SUCCESS);
    }
    EXPECT_EQ(ready, 1);
    // The sleep doubles from 10 to 640 microseconds. The next step would be 1280 and is capped at
    // 1000, where it stays.
    EXPECT_EQ(recording.sleptMicroseconds,
              (std::vector<long long>{10, 20, 40, 80, 160, 320, 640, 1000, 1000, 1000, 1000, 1000}));
}

// The wait before a transfer, in each readiness mode.
class TransferWaitTest : public FakeModuleTest, public ::testing::WithParamInterface<ViInt32> {};

TEST_P(TransferWaitTest, ModuleNeverReadyForAMessageGetsNothingWritten)
{
    const ViSession vi = openDirect();
    ASSERT_EQ(qdio_setReadinessMode(vi, GetParam()), VI_SUCCESS);
    // The idle pattern without bit 0x1000, so the write mask is never satisfied.
    module.stuckRegister = 0x4B80;
    EXPECT_EQ(qdio_sendWSCmd(vi, "*RST", 4), QDIO_ERROR_NOT_READY);
    // The write is not attempted after a failed wait, so the module cannot take half a command.
    EXPECT_TRUE(module.messages.empty());
    EXPECT_GE(clock.elapsedMilliseconds(), 9000);
    EXPECT_LE(clock.elapsedMilliseconds(), 10000);
}

TEST_P(TransferWaitTest, IdleRegisterDuringAReadWaitPollsUntilTheOuterLimit)
{
    const ViSession vi = openDirect();
    ASSERT_EQ(qdio_setReadinessMode(vi, GetParam()), VI_SUCCESS);
    char reply[qdio::kReplyCapacity] = "untouched";
    // No query was sent, so the register shows the idle pattern. Each inner poll ends at once with
    // "not ready", and the outer loop has to keep asking because a reply may still come.
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, sizeof reply), QDIO_ERROR_NOT_READY);
    EXPECT_GE(clock.elapsedMilliseconds(), 9000);
    EXPECT_LE(clock.elapsedMilliseconds(), 10000);
    // One register read per inner poll, each ended at once by the idle pattern;
    // in immediate mode the polls back off together rather than spin.
    const int unsleptReads = GetParam() == QDIO_READINESS_IMMEDIATE ? 1 : 0;
    // Paced mode sleeps before each read, so the counts are equal; immediate mode has one read
    // more, the first. An inner poll that restarted the back-off each time would break this
    // balance.
    EXPECT_EQ(module.registerReads, clock.sleepCount() + unsleptReads);
    EXPECT_LE(module.registerReads, 10010);
    // Without a waiting reply no read is passed to VISA.
    EXPECT_TRUE(module.calls.empty());
}

TEST_P(TransferWaitTest, QueryToAReadyModuleCostsOneRegisterReadPerWait)
{
    const ViSession vi = openDirect();
    ASSERT_EQ(qdio_setReadinessMode(vi, GetParam()), VI_SUCCESS);
    module.answer = [](const std::string& query) -> std::optional<std::string> {
        return std::string(query == "*ESR?" ? "0\n" : "QD,7210R,1,A.01\n");
    };
    char response[qdio::kReplyCapacity];
    EXPECT_EQ(qdio_directIO(vi, "*IDN?", response), VI_SUCCESS);
    // The module's newline is cut off here, whereas qdio_readInstrBuff keeps it.
    EXPECT_STREQ(response, "QD,7210R,1,A.01");
    // Four waits: the query's write and read, then *ESR?'s.
    EXPECT_EQ(module.registerReads, 4);
    EXPECT_EQ(clock.sleepCount(), GetParam() == QDIO_READINESS_IMMEDIATE ? 0 : 4);
}

INSTANTIATE_TEST_SUITE_P(Modes, TransferWaitTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ViInt32>& caseInfo) { return modeName(caseInfo.param); });

// A session that is no session, or whose server connection is gone, cannot get
// ready: the wait ends at the first refused register read, with VISA's status.
TEST_F(FakeModuleTest, UnusableSessionEndsTheWaitAtOnceWithVisasStatus)
{
    // This number was never opened. It is not 0, so the driver's own session check lets it pass
    // and the refusal comes from VISA at the first register read.
    EXPECT_EQ(qdio_sendWSCmd(12345, "*RST", 4), VI_ERROR_INV_OBJECT);
    EXPECT_LE(clock.elapsedMilliseconds(), 1);
    EXPECT_EQ(module.registerReads, 1);
    EXPECT_TRUE(module.messages.empty());

    const ViSession vi = openDirect();
    // A lost connection is final, unlike the failing reads in the verdict table, which are
    // retried.
    module.registerReadStatus = VI_ERROR_CONN_LOST;
    char reply[16];
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, sizeof reply), VI_ERROR_CONN_LOST);
    EXPECT_LE(clock.elapsedMilliseconds(), 2);
    ViInt16 ready = -1;
    EXPECT_EQ(qdio_isWSReady(vi, 0x1200, &ready), VI_ERROR_CONN_LOST);
    // The verdict is written even when the call fails, so -1 does not survive.
    EXPECT_EQ(ready, 0);
}

TEST_F(FakeModuleTest, ReadyModuleTakesTheCommandAfterOneRegisterRead)
{
    const ViSession vi = openDirect();
    // The text is longer than the count, and only its first 4 bytes may go out. The driver must go
    // by the count and not by the terminator.
    EXPECT_EQ(qdio_sendWSCmd(vi, "*RST;:OUTP ON", 4), VI_SUCCESS);
    EXPECT_EQ(module.calls, (Strings{"viWrite *RST"}));  // exactly count bytes, no terminator
    EXPECT_EQ(module.registerReads, 1);
}

// A calendar clock that is set back an hour once, after `stepAfterSleeps` sleeps.
class ClockSetBack : public qdclock::Clock {
public:
    explicit ClockSetBack(long long stepAfterSleeps) : stepAfterSleeps_(stepAfterSleeps) {}
    void sleepSeconds(double seconds) override
    {
        // A sleep counts as at least 1 ms. A shorter one would round to 0 and the clock would
        // stand still.
        const long long milliseconds = std::max(1LL, std::llround(seconds * 1000.0));
        // Adds up only what was slept, so the hour taken off the calendar does not show in it.
        sleptMilliseconds += milliseconds;
        nowMilliseconds_ += milliseconds;
        // Compared for equality, so the step back happens once.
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
    // At 1 ms or more per sleep the step comes no earlier than 5 seconds of waiting, inside the
    // 10-second limit. A plain comparison with the start time would then wait an extra hour.
    ClockSetBack steppedClock(5000);
    const testsupport::ClockInUse steppedInUse(&steppedClock);
    EXPECT_EQ(qdio_sendWSCmd(vi, "*RST", 4), QDIO_ERROR_NOT_READY);
    EXPECT_TRUE(module.messages.empty());
    // Each loop ends within its limit of the step: well short of the hour.
    EXPECT_LT(steppedClock.sleptMilliseconds, 30000);
}

TEST_F(FakeModuleTest, ArgumentsAreCheckedBeforeAnyIo)
{
    const ViSession vi = openDirect();
    char reply[8];
    EXPECT_EQ(qdio_sendWSCmd(0, "*RST", 4), VI_ERROR_INV_SESSION);
    // Both text and count are bad here and the text is named, so arguments are checked in their
    // order.
    EXPECT_EQ(qdio_sendWSCmd(vi, "", 0), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_sendWSCmd(vi, nullptr, 4), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_sendWSCmd(vi, "*RST", 0), VI_ERROR_PARAMETER3);
    EXPECT_EQ(qdio_readInstrBuff(0, reply, sizeof reply), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_readInstrBuff(vi, nullptr, sizeof reply), VI_ERROR_PARAMETER2);
    // A capacity of 1 holds only the terminator and leaves no room for a byte of the reply.
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, 1), VI_ERROR_PARAMETER3);
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, 0), VI_ERROR_PARAMETER3);
    EXPECT_EQ(qdio_checkInstrError(0), VI_ERROR_INV_SESSION);
    // Even the register that tells readiness is left alone until the arguments have passed.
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
    // Set only after the query went out, so that the failure hits the read and not the write.
    module.readStatus = VI_ERROR_TMO;
    char reply[qdio::kReplyCapacity];
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, sizeof reply), VI_ERROR_TMO);
}

TEST_F(FakeModuleTest, ShortWriteIsReportedAndNotLogged)
{
    const std::string path = ::testing::TempDir() + "short_write.log";
    ASSERT_EQ(qdio_enableDisableSCPILog(0, path.c_str()), VI_SUCCESS);
    const ViSession vi = openDirect();
    // VISA reports success but only 3 of 4 bytes taken, which the driver has to notice by
    // comparing the counts.
    module.shortWriteCount = 3;
    EXPECT_EQ(qdio_sendWSCmd(vi, "*RST", 4), QDIO_ERROR_WRITE_COUNT);
    std::FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    // The file exists because switching the log on made it, but it is empty: a command is logged
    // only once it was written in full.
    EXPECT_EQ(std::fgetc(file), EOF);
    std::fclose(file);
}

TEST_F(FakeModuleTest, ReplyIsKeptExactlyWithItsNewlineAndTerminated)
{
    const ViSession vi = openDirect();
    module.answer = [](const std::string&) { return std::string("QD,7210R,1,A.01\n"); };
    ASSERT_EQ(qdio_sendWSCmd(vi, "*IDN?", 5), VI_SUCCESS);
    char reply[qdio::kReplyCapacity];
    // With the buffer filled, a terminator after the reply can only come from the call below.
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, sizeof reply), VI_SUCCESS);
    EXPECT_STREQ(reply, "QD,7210R,1,A.01\n");
    EXPECT_EQ(module.calls.back(), "viRead 1023");
}

// A reply length, the capacity passed in, and how many bytes have to remain.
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
    std::string longReply(row.replyLength, 'A');
    module.answer = [&](const std::string&) { return longReply; };
    ASSERT_EQ(qdio_sendWSCmd(vi, "DATA?", 5), VI_SUCCESS);
    // Sixteen bytes beyond the stated capacity catch a write past it.
    std::vector<char> reply(row.capacity + 16, 'x');
    EXPECT_EQ(qdio_readInstrBuff(vi, reply.data(), row.capacity), VI_SUCCESS);
    // The string ends at the terminator, so this checks its place as well as the bytes before it.
    EXPECT_EQ(std::string(reply.data()), longReply.substr(0, row.expectedLength));
    EXPECT_EQ(reply[row.capacity], 'x');  // nothing past the capacity
}

// The rows go around the edge: 1023 bytes just fit a capacity of 1024, and of 1024 bytes one is
// cut. With capacity 2 a single byte is kept.
INSTANTIATE_TEST_SUITE_P(Lengths, ReplyLengthTest,
                         ::testing::Values(LengthCase{1022, 1024, 1022}, LengthCase{1023, 1024, 1023},
                                           LengthCase{1024, 1024, 1023}, LengthCase{5000, 1024, 1023},
                                           LengthCase{5, 2, 1}));

TEST_F(FakeModuleTest, LibraryClaimingMoreBytesThanAskedCannotMoveTheTerminatorOut)
{
    const ViSession vi = openDirect();
    module.answer = [](const std::string&) { return std::string("1234567"); };
    // The reply fills the 7 bytes asked for, but the returned count is larger. Used unchecked as
    // the index of the terminator, it would write at position 8 or later, outside the stated
    // capacity.
    module.claimsMoreThanAsked = true;
    ASSERT_EQ(qdio_sendWSCmd(vi, "X?", 2), VI_SUCCESS);
    // Eight bytes for the call and four behind them as a guard.
    char reply[8 + 4];
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(qdio_readInstrBuff(vi, reply, 8), VI_SUCCESS);
    EXPECT_STREQ(reply, "1234567");
    EXPECT_EQ(reply[8], 'x');
}

}  // namespace
