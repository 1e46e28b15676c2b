// SPDX-License-Identifier: MIT
// The error check after every exchange, and the command and query steps built on it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_printing.h"
#include "fake_module.h"

namespace {

using drivertest::FakeModuleTest;
using Strings = std::vector<std::string>;

// One reply to *ESR? and the status the error check has to make of it.
struct EventStatusCase {
    const char* reply;
    ViStatus expected;
};

void PrintTo(const EventStatusCase& row, std::ostream* out)
{
    *out << "reply " << drivertest::quoted(row.reply) << " gives " << drivertest::hexStatus(row.expected);
}

class CheckInstrErrorTest : public FakeModuleTest, public ::testing::WithParamInterface<EventStatusCase> {};

// The bits that count are 4 (query), 16 (execution) and 32 (command), together 52. A reply is an
// error when its number shares a bit with 52: 36 is 32 + 4 and fails, while 8, 64 and 128 pass.
TEST_P(CheckInstrErrorTest, CountsOnlyCommandExecutionAndQueryErrors)
{
    std::string reply = GetParam().reply;
    // The lambda refers to the local reply, which therefore has to live until the check below has
    // read it.
    module.answer = [&](const std::string&) { return reply; };
    const ViSession vi = openDirect();
    EXPECT_EQ(qdio_checkInstrError(vi), GetParam().expected);
    // The read asks for 1023 bytes, one less than the reply buffer, which leaves room for the
    // terminator.
    EXPECT_EQ(module.calls, (Strings{"viWrite *ESR?", "viRead 1023"}));
    // One register read for the wait before the write and one for the wait before the read.
    EXPECT_EQ(module.registerReads, 2);
}

// Only the low 8 bits count: 256 leaves 0 and passes, 260 leaves 4 and fails. "+0x20" reads as 0
// because parsing stops at the x. "-1" and the overlong number, which is clamped to the largest
// int, both leave 255, so the error bits are set.
INSTANTIATE_TEST_SUITE_P(
    Replies, CheckInstrErrorTest,
    ::testing::Values(
        EventStatusCase{"4\n", QDIO_ERROR_INSTR_ERROR}, EventStatusCase{"16\n", QDIO_ERROR_INSTR_ERROR},
        EventStatusCase{"32\n", QDIO_ERROR_INSTR_ERROR}, EventStatusCase{"36\n", QDIO_ERROR_INSTR_ERROR},
        EventStatusCase{"0\n", VI_SUCCESS}, EventStatusCase{"1\n", VI_SUCCESS}, EventStatusCase{"8\n", VI_SUCCESS},
        EventStatusCase{"128\n", VI_SUCCESS}, EventStatusCase{"2\n", VI_SUCCESS}, EventStatusCase{"64\n", VI_SUCCESS},
        EventStatusCase{"256\n", VI_SUCCESS}, EventStatusCase{"260", QDIO_ERROR_INSTR_ERROR},
        EventStatusCase{" 32 and more", QDIO_ERROR_INSTR_ERROR}, EventStatusCase{"+0x20", VI_SUCCESS},
        // A reply that is no number says nothing of the module's errors.
        EventStatusCase{"ERR", QDIO_ERROR_INVALID_RESPONSE}, EventStatusCase{"", QDIO_ERROR_INVALID_RESPONSE},
        EventStatusCase{"\n", QDIO_ERROR_INVALID_RESPONSE}, EventStatusCase{"-", QDIO_ERROR_INVALID_RESPONSE},
        EventStatusCase{"-1", QDIO_ERROR_INSTR_ERROR},
        EventStatusCase{"99999999999999999999", QDIO_ERROR_INSTR_ERROR}));

TEST_F(FakeModuleTest, CheckStopsAtAModuleThatNeverAnswers)
{
    // No value means the module has no reply to give, so the wait before the read runs out. The
    // query is sent once and not repeated.
    module.answer = [](const std::string&) { return std::nullopt; };
    const ViSession vi = openDirect();
    EXPECT_EQ(qdio_checkInstrError(vi), QDIO_ERROR_NOT_READY);
    EXPECT_EQ(module.messages, (Strings{"*ESR?"}));
}

TEST_F(FakeModuleTest, CommandStepSendsThenChecks)
{
    const ViSession vi = openDirect();
    // The command goes out first, because *ESR? reports on what the module has already taken.
    EXPECT_EQ(qdio::commandStep(vi, "OUTP:TTLT ON"), VI_SUCCESS);
    EXPECT_EQ(module.calls, (Strings{"viWrite OUTP:TTLT ON", "viWrite *ESR?", "viRead 1023"}));
    EXPECT_EQ(qdio::commandStep(vi, ""), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio::commandStep(vi, nullptr), VI_ERROR_PARAMETER2);
}

TEST_F(FakeModuleTest, QueryStepKeepsTheReplyAndReportsTheCheck)
{
    // The check query gets 16, an execution error, while the real query gets a normal reply. The
    // two outcomes can thus be told apart.
    module.answer = [](const std::string& query) {
        return query == "*ESR?" ? std::string("16\n") : std::string("NORM\n");
    };
    const ViSession vi = openDirect();
    char reply[qdio::kReplyCapacity];
    // The check's error is returned although the reply arrived. The buffer still holds that reply,
    // newline included, so callers must look at the status before using it.
    EXPECT_EQ(qdio::queryStep(vi, "OUTP:TTLT:POL?", reply), QDIO_ERROR_INSTR_ERROR);
    EXPECT_STREQ(reply, "NORM\n");
    EXPECT_EQ(module.calls, (Strings{"viWrite OUTP:TTLT:POL?", "viRead 1023", "viWrite *ESR?", "viRead 1023"}));
}

}  // namespace
