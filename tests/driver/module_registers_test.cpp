// SPDX-License-Identifier: MIT
// Register clocking of a port, on the side of the port's direction.
#include "module_fixture.h"

namespace {

using moduletest::Messages;
using moduletest::ModuleTest;
using moduletest::withChecks;

// Checks how the driver sets and reads back the register clocking of a port on a simulated module.
// Both calls first ask the module for the port's direction with SOUR:DATA:ENAB?, and the answer
// decides whether the OUT:REG or the INP:REG commands follow. The tests set the direction in the
// module state or through a canned reply, make the call, then compare the status, the outputs and
// the messages sent. Traffic builds up across calls, so it has to be cleared before a call whose
// messages are compared on their own.
class RegisterTest : public ModuleTest {};

// One call with its expected status and traffic. An empty message list means the call must be
// refused before anything is sent, the direction query included.
struct ConfigRegisterCase {
    ViInt16 port;
    bool output;
    ViInt16 source;
    ViBoolean polarity;
    ViStatus status;
    Messages messages;
};

TEST_F(RegisterTest, ConfigRegisterAddressesTheSideOfTheDirection)
{
    // The rows fix the source numbers as 0 IMM, 1 TTLT, 2 GLOB, 3 NONE and 4 EXT, and the polarity
    // as 0 NORM and 1 INV. IMM and NONE have no polarity, so the 9 in two of the rows is accepted
    // and no POL part is sent. With the other three sources a polarity of 2 is refused.
    const ConfigRegisterCase cases[] = {
        {4, true, 4, 1, VI_SUCCESS, withChecks({"SOUR:DATA:ENAB? 4", "OUT:REG:SOUR 4 EXT;:OUT:REG:POL 4 INV"})},
        {0, false, 0, 0, VI_SUCCESS, withChecks({"SOUR:DATA:ENAB? 0", "INP:REG:SOUR 0 IMM"})},
        {1, false, 1, 0, VI_SUCCESS, withChecks({"SOUR:DATA:ENAB? 1", "INP:REG:SOUR 1 TTLT;:INP:REG:POL 1 NORM"})},
        {2, true, 2, 0, VI_SUCCESS, withChecks({"SOUR:DATA:ENAB? 2", "OUT:REG:SOUR 2 GLOB;:OUT:REG:POL 2 NORM"})},
        {3, true, 3, 9, VI_SUCCESS, withChecks({"SOUR:DATA:ENAB? 3", "OUT:REG:SOUR 3 NONE"})},
        {5, false, 0, 9, VI_SUCCESS, withChecks({"SOUR:DATA:ENAB? 5", "INP:REG:SOUR 5 IMM"})},
        {0, false, 5, 0, VI_ERROR_PARAMETER3, {}},
        {0, false, -1, 0, VI_ERROR_PARAMETER3, {}},
        {6, false, 0, 0, VI_ERROR_PARAMETER2, {}},
        // The polarity is refused before the direction is asked.
        {1, true, 1, 2, VI_ERROR_PARAMETER4, {}},
        {1, false, 2, 2, VI_ERROR_PARAMETER4, {}},
        {1, true, 4, 2, VI_ERROR_PARAMETER4, {}},
    };
    for (const ConfigRegisterCase& row : cases) {
        // Port 6 lies outside the six ports, so that row borrows index 0 to keep the array access
        // in range while the call still gets 6.
        module.state().ports[row.port < 6 ? row.port : 0].output = row.output;
        chassis.clearTraffic();
        EXPECT_EQ(qdio_configRegister(vi, row.port, row.source, row.polarity), row.status)
            << row.port << " " << row.source;
        EXPECT_EQ(sent(), row.messages) << row.port << " " << row.source;
    }
    EXPECT_EQ(qdio_configRegister(0, 0, 0, 0), VI_ERROR_INV_SESSION);
}

TEST_F(RegisterTest, ConfigRegisterSetsTheModule)
{
    module.state().ports[4].output = true;
    ASSERT_EQ(qdio_configRegister(vi, 4, 4, 1), VI_SUCCESS);
    EXPECT_EQ(module.state().ports[4].outputRegisterSource, sim::RegisterSource::Ext);
    EXPECT_TRUE(module.state().ports[4].outputRegisterInverted);
    // The input side still has its IMM source, which shows that setting an output port leaves the
    // other side alone.
    EXPECT_EQ(module.state().ports[4].inputRegisterSource, sim::RegisterSource::Imm);
}

TEST_F(RegisterTest, AnyNonZeroDirectionIsTheOutputSideAndANonNumberAddressesNeither)
{
    // The direction is read as a leading number: "0N" counts as 0 and selects the input side,
    // while 5 and -1 select the output side like 1.
    const std::pair<const char*, const char*> replies[] = {{"1\n", "OUT:REG:SOUR 0 IMM"},
                                                           {"5", "OUT:REG:SOUR 0 IMM"},
                                                           {"-1", "OUT:REG:SOUR 0 IMM"},
                                                           {"0\n", "INP:REG:SOUR 0 IMM"},
                                                           {"0N", "INP:REG:SOUR 0 IMM"}};
    for (const auto& [reply, command] : replies) {
        overrideReplies({{"SOUR:DATA:ENAB? 0", reply}});
        chassis.clearTraffic();
        EXPECT_EQ(qdio_configRegister(vi, 0, 0, 0), VI_SUCCESS) << reply;
        EXPECT_EQ(sent(), withChecks({"SOUR:DATA:ENAB? 0", command})) << reply;
    }
    // Neither text starts with a number, so the side is unknown. The call must stop after the
    // query and its check instead of falling back to one side.
    for (const char* unreadable : {"ON", "\n"}) {
        overrideReplies({{"SOUR:DATA:ENAB? 0", unreadable}});
        chassis.clearTraffic();
        EXPECT_EQ(qdio_configRegister(vi, 0, 0, 0), QDIO_ERROR_INVALID_RESPONSE) << unreadable;
        EXPECT_EQ(sent(), withChecks({"SOUR:DATA:ENAB? 0"})) << unreadable;
    }
}

struct RegisterSetting {
    ViInt16 port;
    bool output;
    ViInt16 source;
    ViBoolean polarity;
};

TEST_F(RegisterTest, EverySettingReadsBackAsSetOnItsSide)
{
    const RegisterSetting settings[] = {{0, false, 4, 1}, {1, true, 1, 1}, {2, false, 2, 0},
                                        {3, true, 3, 0},  {4, true, 0, 0}, {5, false, 4, 0}};
    for (const RegisterSetting& set : settings) {
        module.state().ports[set.port].output = set.output;
        ASSERT_EQ(qdio_configRegister(vi, set.port, set.source, set.polarity), VI_SUCCESS);
        // 9 is neither a source nor a polarity the settings use, so an output the call leaves
        // alone can be told from one it wrote.
        ViInt16 source = 9;
        ViBoolean polarity = 9;
        chassis.clearTraffic();
        ASSERT_EQ(qdio_getRegisterStatus(vi, set.port, &source, &polarity), VI_SUCCESS);
        EXPECT_EQ(source, set.source) << set.port;
        // IMM (0) and NONE (3) carry no polarity, so the driver skips that query and leaves the
        // caller's variable at 9.
        const bool polarityRead = set.source != 0 && set.source != 3;
        EXPECT_EQ(polarity, polarityRead ? set.polarity : 9) << set.port;
        const std::string port = std::to_string(set.port);
        const std::string side = set.output ? "OUT" : "INP";
        Messages queries = {"SOUR:DATA:ENAB? " + port, side + ":REG:SOUR? " + port};
        if (polarityRead) queries.push_back(side + ":REG:POL? " + port);
        EXPECT_EQ(sent(), withChecks(queries)) << set.port;
    }
}

// One set of canned replies with the expected outcome. sourceBefore is what the output holds
// before the call, so a failing row can show it was not overwritten; polarityPointer false passes
// null. queries counts the messages without their checks.
struct RegisterReplyCase {
    const char* name;
    std::map<std::string, std::string> replies;
    ViInt16 sourceBefore;
    bool polarityPointer;
    ViStatus status;
    ViInt16 source;
    ViBoolean polarity;
    unsigned queries;
};

TEST_F(RegisterTest, GetRegisterStatusParsesRepliesAsTheRulesSay)
{
    // Keywords must match exactly: EXTERNAL is not taken as EXT, nor norm as NORM. A null polarity
    // pointer matters just for sources that have a polarity, so GLOB and EXT fail after two
    // queries, before the polarity is asked. In the unknown polarity row the source was already
    // read as TTLT, yet the output stays 0 and not 1.
    const RegisterReplyCase cases[] = {
        {"EXT with newline", {{"INP:REG:SOUR? 2", "EXT\n"}, {"INP:REG:POL? 2", "INV\n"}}, 0, true, VI_SUCCESS, 4, 1, 3},
        {"unknown source", {{"INP:REG:SOUR? 2", "EXTERNAL"}}, 3, true, QDIO_ERROR_INVALID_RESPONSE, 3, 7, 2},
        {"unknown polarity",
         {{"INP:REG:SOUR? 2", "TTLT"}, {"INP:REG:POL? 2", "norm"}},
         0,
         true,
         QDIO_ERROR_INVALID_RESPONSE,
         0,
         7,
         3},
        {"null polarity with IMM", {{"INP:REG:SOUR? 2", "IMM"}}, 9, false, VI_SUCCESS, 0, 7, 2},
        {"null polarity with NONE", {{"INP:REG:SOUR? 2", "NONE"}}, 9, false, VI_SUCCESS, 3, 7, 2},
        {"null polarity with GLOB", {{"INP:REG:SOUR? 2", "GLOB"}}, 9, false, VI_ERROR_PARAMETER4, 9, 7, 2},
        {"null polarity with EXT", {{"INP:REG:SOUR? 2", "EXT"}}, 9, false, VI_ERROR_PARAMETER4, 9, 7, 2},
        {"output side",
         {{"SOUR:DATA:ENAB? 2", "1"}, {"OUT:REG:SOUR? 2", "TTLT"}, {"OUT:REG:POL? 2", "INV"}},
         0,
         true,
         VI_SUCCESS,
         1,
         1,
         3},
    };
    for (const RegisterReplyCase& row : cases) {
        overrideReplies(row.replies);
        chassis.clearTraffic();
        ViInt16 source = row.sourceBefore;
        ViBoolean polarity = 7;
        EXPECT_EQ(qdio_getRegisterStatus(vi, 2, &source, row.polarityPointer ? &polarity : nullptr), row.status)
            << row.name;
        EXPECT_EQ(source, row.source) << row.name;
        EXPECT_EQ(polarity, row.polarity) << row.name;
        // Each query is followed by its own *ESR? check, so three queries make six messages.
        EXPECT_EQ(sent().size(), 2u * row.queries) << row.name;
    }
}

TEST_F(RegisterTest, GetRegisterStatusChecksItsArgumentsBeforeAnyTraffic)
{
    ViInt16 source = 0;
    ViBoolean polarity = 0;
    EXPECT_EQ(qdio_getRegisterStatus(0, 0, &source, &polarity), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_getRegisterStatus(vi, -1, &source, &polarity), VI_ERROR_PARAMETER2);
    // The source pointer is needed whatever the module answers, so null is refused up front. A
    // null polarity cannot be judged until the source is known.
    EXPECT_EQ(qdio_getRegisterStatus(vi, 0, nullptr, &polarity), VI_ERROR_PARAMETER3);
    EXPECT_TRUE(sent().empty());
}

TEST_F(RegisterTest, AFailedDirectionQuerySendsNoRegisterCommand)
{
    // The number picks the check that reports an error. Here it is the first, the one after the
    // direction query, so no register command may follow.
    overrideReplies({}, 1);
    EXPECT_EQ(qdio_configRegister(vi, 0, 0, 0), QDIO_ERROR_INSTR_ERROR);
    EXPECT_EQ(sent(), withChecks({"SOUR:DATA:ENAB? 0"}));
    ViInt16 source = 9;
    overrideReplies({}, 1);
    // The null polarity pointer plays no part here, because the call fails before it learns the
    // source.
    EXPECT_EQ(qdio_getRegisterStatus(vi, 0, &source, nullptr), QDIO_ERROR_INSTR_ERROR);
    EXPECT_EQ(source, 9);
}

}  // namespace
