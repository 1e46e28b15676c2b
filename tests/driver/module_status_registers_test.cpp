// SPDX-License-Identifier: MIT
// Enable masks, operation complete, clearing and reading the status registers.
#include "module_fixture.h"

namespace {

using moduletest::Messages;
using moduletest::ModuleTest;
using moduletest::withChecks;

// Checks the calls that write the enable masks, read the status registers by selector, and set,
// query or clear the operation status on a simulated module. The masks are validated together and
// then sent one by one with a check after each, so a failure on the way leaves the earlier ones in
// force. Replies are read as a leading number, and register values are cut to their low eight
// bits. Canned replies stay in place until they are replaced or removed, which matters where a
// test goes back to the module's own answers.
class StatusRegisterTest : public ModuleTest {};

// Three masks with the expected status and traffic. Refused rows expect no messages at all, not
// even for the masks that were in range.
struct MaskCase {
    ViInt16 serviceRequest, eventStatus, operation;
    ViStatus status;
    Messages messages;
};

TEST_F(StatusRegisterTest, SetStatusMaskChecksAllThreeBeforeSendingThree)
{
    // Each mask may be 0 to 255. When several are bad the first in argument order is reported:
    // 256, -1, 256 gives the error for parameter 2, and 0, -1, 256 the one for parameter 3.
    const MaskCase cases[] = {
        {32, 60, 0, VI_SUCCESS, withChecks({"*SRE 32", "*ESE 60", "STAT:OPER:ENAB 0"})},
        {255, 255, 255, VI_SUCCESS, withChecks({"*SRE 255", "*ESE 255", "STAT:OPER:ENAB 255"})},
        {0, 0, 256, VI_ERROR_PARAMETER4, {}},
        {0, -1, 256, VI_ERROR_PARAMETER3, {}},
        {256, -1, 256, VI_ERROR_PARAMETER2, {}},
    };
    for (const MaskCase& row : cases) {
        chassis.clearTraffic();
        EXPECT_EQ(qdio_setStatusMask(vi, row.serviceRequest, row.eventStatus, row.operation), row.status);
        EXPECT_EQ(sent(), row.messages);
    }
    EXPECT_EQ(qdio_setStatusMask(0, 0, 0, 0), VI_ERROR_INV_SESSION);
}

TEST_F(StatusRegisterTest, MasksReadBackThroughTheirSelectors)
{
    // The three values differ, so a mask sent to the wrong register or read through the wrong
    // selector would show.
    ASSERT_EQ(qdio_setStatusMask(vi, 0x30, 0x3C, 0x81), VI_SUCCESS);
    EXPECT_EQ(module.serviceRequestEnable(), 0x30);
    EXPECT_EQ(module.eventStatusEnable(), 0x3C);
    EXPECT_EQ(module.operationEnable(), 0x81);
    const std::pair<ViInt16, ViInt32> expected[] = {{2, 0x30}, {3, 0x3C}, {4, 0x81}};
    for (const auto& [selector, value] : expected) {
        ViInt32 registerValue = -1;
        ASSERT_EQ(qdio_queryDeviceStatusReg(vi, selector, &registerValue), VI_SUCCESS);
        EXPECT_EQ(registerValue, value) << selector;
    }
}

TEST_F(StatusRegisterTest, ALaterMaskFailureKeepsTheEarlierMasks)
{
    overrideReplies({}, 2);  // the check after "*ESE" reports a command error
    EXPECT_EQ(qdio_setStatusMask(vi, 16, 4, 2), QDIO_ERROR_INSTR_ERROR);
    // The second check fails, so STAT:OPER:ENAB is never sent. The service request mask from the
    // first message stays set, as nothing is rolled back.
    EXPECT_EQ(sent(), withChecks({"*SRE 16", "*ESE 4"}));
    EXPECT_EQ(module.serviceRequestEnable(), 16);
}

TEST_F(StatusRegisterTest, EachSelectorSendsItsQuery)
{
    // The position in this list is the selector number, so the order must match the driver's.
    const char* const queries[] = {"*STB?", "*ESR?", "*SRE?", "*ESE?", "STAT:OPER:ENAB?", "STAT:OPER:COND?"};
    for (ViInt16 selector = 0; selector < 6; ++selector) {
        chassis.clearTraffic();
        ViInt32 value = -1;
        ASSERT_EQ(qdio_queryDeviceStatusReg(vi, selector, &value), VI_SUCCESS) << selector;
        EXPECT_EQ(sent(), withChecks({queries[selector]})) << selector;
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 255);
    }
    ViInt32 value = -1;
    chassis.clearTraffic();
    EXPECT_EQ(qdio_queryDeviceStatusReg(vi, 6, &value), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_queryDeviceStatusReg(vi, -1, &value), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_queryDeviceStatusReg(vi, 0, nullptr), VI_ERROR_PARAMETER3);
    EXPECT_EQ(qdio_queryDeviceStatusReg(0, 0, &value), VI_ERROR_INV_SESSION);
    EXPECT_TRUE(sent().empty());
    // None of the refused calls may touch the output.
    EXPECT_EQ(value, -1);
}

TEST_F(StatusRegisterTest, RegisterRepliesKeepTheirLowEightBits)
{
    // 256 is 0x100 and keeps 0, and 257 keeps 1. 99999999999 does not fit in 32 bits; its full
    // value 0x174876E7FF and the 32-bit limit 0x7FFFFFFF both end in 0xFF, so 255 is right whether
    // or not the parser clamps. In "12 bits" the text after the number is ignored.
    const std::pair<const char*, ViInt32> replies[] = {
        {"256\n", 0}, {"257\n", 1}, {"+65535", 255}, {"99999999999", 255}, {"12 bits", 12}};
    for (const auto& [reply, expected] : replies) {
        overrideReplies({{"STAT:OPER:COND?", reply}});
        ViInt32 value = -1;
        ASSERT_EQ(qdio_queryDeviceStatusReg(vi, 5, &value), VI_SUCCESS) << reply;
        EXPECT_EQ(value, expected) << reply;
    }
    // Without a leading number there is no value to report, so both calls fail and leave their
    // outputs at -1.
    for (const char* unreadable : {"abc", "\n"}) {
        overrideReplies({{"STAT:OPER:COND?", unreadable}, {"*OPC?", unreadable}});
        ViInt32 value = -1;
        EXPECT_EQ(qdio_queryDeviceStatusReg(vi, 5, &value), QDIO_ERROR_INVALID_RESPONSE) << unreadable;
        EXPECT_EQ(value, -1) << unreadable;
        ViInt16 complete = -1;
        EXPECT_EQ(qdio_getOperComplete(vi, &complete), QDIO_ERROR_INVALID_RESPONSE) << unreadable;
        EXPECT_EQ(complete, -1) << unreadable;
    }
    module.setOperationCondition(0x0102);  // a 16-bit register: its low byte only
    ViInt32 value = -1;
    // The canned line feed from the loop above would still answer this query; removing it lets the
    // module report the condition just set.
    module.faults().replyOverride = nullptr;
    ASSERT_EQ(qdio_queryDeviceStatusReg(vi, 5, &value), VI_SUCCESS);
    EXPECT_EQ(value, 0x02);
}

TEST_F(StatusRegisterTest, AQueuedErrorFailsTheCheckThenShowsInTheStatusByte)
{
    module.queueError(-222);  // an execution error: its event bit fails the first check
    ViInt32 statusByte = -1;
    EXPECT_EQ(qdio_queryDeviceStatusReg(vi, 0, &statusByte), QDIO_ERROR_INSTR_ERROR);
    EXPECT_EQ(statusByte, -1);
    // That check read the event register clear; the error itself is still queued.
    ASSERT_EQ(qdio_queryDeviceStatusReg(vi, 0, &statusByte), VI_SUCCESS);
    // Bit 2 of the status byte tells that the error queue is not empty. The failed first call used
    // up the event bit but did not take the error off the queue.
    EXPECT_NE(statusByte & 0x04, 0);
}

TEST_F(StatusRegisterTest, OperationCompleteAndClear)
{
    ViInt16 complete = -1;
    EXPECT_EQ(qdio_getOperComplete(vi, nullptr), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_getOperComplete(0, &complete), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_setOperComplete(0), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_clearStatusReg(0), VI_ERROR_INV_SESSION);
    EXPECT_TRUE(sent().empty());

    ASSERT_EQ(qdio_setOperComplete(vi), VI_SUCCESS);
    ASSERT_EQ(qdio_getOperComplete(vi, &complete), VI_SUCCESS);
    EXPECT_EQ(complete, 1);
    char reply[1024];
    // The simulated module has no port 9, so it queues -222 and the check after the message fails.
    // This gives *CLS something to clear.
    EXPECT_EQ(qdio_directIO(vi, "SOUR:DATA:ENAB 9 ON", reply), QDIO_ERROR_INSTR_ERROR);
    ASSERT_EQ(module.errorQueue(), std::vector<int>{-222});
    ASSERT_EQ(qdio_clearStatusReg(vi), VI_SUCCESS);
    EXPECT_TRUE(module.errorQueue().empty());
    // The traffic was not cleared between the calls, so this is the whole history in order, the
    // failed direct message included.
    EXPECT_EQ(sent(), withChecks({"*OPC", "*OPC?", "SOUR:DATA:ENAB 9 ON", "*CLS"}));

    // The reply is passed on as the number it starts with, not reduced to 0 or 1.
    overrideReplies({{"*OPC?", "12x"}});
    ASSERT_EQ(qdio_getOperComplete(vi, &complete), VI_SUCCESS);
    EXPECT_EQ(complete, 12);
}

}  // namespace
