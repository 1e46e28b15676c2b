// SPDX-License-Identifier: MIT
// Interrupt source and edge.
#include "module_fixture.h"

namespace {

using moduletest::Messages;
using moduletest::ModuleTest;
using moduletest::withChecks;

class InterruptTest : public ModuleTest {};

// An empty messages list means that the call must be refused before anything is sent.
struct ConfigInterruptCase {
    ViInt16 source;
    ViBoolean edge;
    ViStatus status;
    Messages messages;
};

// Sources 0 to 5 become "EXT n", 6 becomes "GLOB" and 7 "NONE". The wanted filter is switched on
// before the other goes off: edge 0 sends PTR ON and then NTR OFF, edge 1 the reverse pair. Source
// 7 has no edge to set, so even edge 4 is accepted with it.
TEST_F(InterruptTest, ConfigInterruptChecksBothArgumentsThenSendsTheSourceBeforeTheEdge)
{
    const ConfigInterruptCase cases[] = {
        {3, 0, VI_SUCCESS, withChecks({"STAT:INT:ENAB EXT 3", "STAT:INT:PTR ON", "STAT:INT:NTR OFF"})},
        {0, 1, VI_SUCCESS, withChecks({"STAT:INT:ENAB EXT 0", "STAT:INT:NTR ON", "STAT:INT:PTR OFF"})},
        {5, 0, VI_SUCCESS, withChecks({"STAT:INT:ENAB EXT 5", "STAT:INT:PTR ON", "STAT:INT:NTR OFF"})},
        {6, 1, VI_SUCCESS, withChecks({"STAT:INT:ENAB GLOB", "STAT:INT:NTR ON", "STAT:INT:PTR OFF"})},
        {7, 4, VI_SUCCESS, withChecks({"STAT:INT:ENAB NONE"})},
        {6, 2, VI_ERROR_PARAMETER3, {}},  // refused before the source is sent
        {8, 0, VI_ERROR_PARAMETER2, {}},
        {-1, 0, VI_ERROR_PARAMETER2, {}},
    };
    for (const ConfigInterruptCase& row : cases) {
        // Without this, a row would also be compared with the messages of the rows before it.
        chassis.clearTraffic();
        EXPECT_EQ(qdio_configInterrupt(vi, row.source, row.edge), row.status) << row.source;
        EXPECT_EQ(sent(), row.messages) << row.source;
    }
    EXPECT_EQ(qdio_configInterrupt(0, 0, 0), VI_ERROR_INV_SESSION);
}

TEST_F(InterruptTest, ConfigInterruptSetsTheModule)
{
    // This looks at the module's state instead of the messages, which shows that the simulated
    // module understands what the driver sends.
    ASSERT_EQ(qdio_configInterrupt(vi, 4, 1), VI_SUCCESS);
    EXPECT_EQ(module.state().interruptSource, sim::InterruptSource::Ext);
    EXPECT_EQ(module.state().interruptPort, 4);
    EXPECT_TRUE(module.state().interruptNegative);
}

TEST_F(InterruptTest, AFailedSourceCheckSendsNoEdge)
{
    // The first "*ESR?" is the one after the source step. That query is itself part of the
    // expected traffic, but no filter command follows it.
    overrideReplies({}, 1);
    EXPECT_EQ(qdio_configInterrupt(vi, 2, 0), QDIO_ERROR_INSTR_ERROR);
    EXPECT_EQ(sent(), withChecks({"STAT:INT:ENAB EXT 2"}));
}

// From reset (positive filter on, negative off) through falling, rising, falling:
// exactly one filter is on each time and the read-back reports the edge set.
TEST_F(InterruptTest, EdgeRoundTripLeavesOneFilterOn)
{
    ASSERT_EQ(qdio_reset(vi), VI_SUCCESS);
    for (ViBoolean edge : std::initializer_list<ViBoolean>{1, 0, 1}) {
        ASSERT_EQ(qdio_configInterrupt(vi, 2, edge), VI_SUCCESS);
        EXPECT_EQ(module.state().interruptPositive, edge == 0) << edge;
        EXPECT_EQ(module.state().interruptNegative, edge == 1) << edge;
        // 9 is neither a source nor an edge, so a call that writes nothing cannot pass by chance.
        ViInt16 source = 9;
        ViBoolean edgeRead = 9;
        ASSERT_EQ(qdio_getInterruptStatus(vi, &source, &edgeRead), VI_SUCCESS);
        EXPECT_EQ(source, 2);
        EXPECT_EQ(edgeRead, edge);
    }
}

// A failing first filter step stops before the second.
TEST_F(InterruptTest, AFailedFilterStepSendsNoSecond)
{
    // Check 1 follows the source step and check 2 follows NTR ON, so PTR OFF must be missing from
    // the traffic.
    overrideReplies({}, 2);
    EXPECT_EQ(qdio_configInterrupt(vi, 2, 1), QDIO_ERROR_INSTR_ERROR);
    EXPECT_EQ(sent(), withChecks({"STAT:INT:ENAB EXT 2", "STAT:INT:NTR ON"}));
}

TEST_F(InterruptTest, EverySourceReadsBackAsSet)
{
    for (ViInt16 source = 0; source < 8; ++source) {
        // The rising edge: the module's positive filter is on after a reset anyway.
        ASSERT_EQ(qdio_configInterrupt(vi, source, 0), VI_SUCCESS);
        ViInt16 sourceRead = 9;
        ViBoolean edge = 9;
        // Clearing after the setting leaves just the queries of the read-back in the record.
        chassis.clearTraffic();
        ASSERT_EQ(qdio_getInterruptStatus(vi, &sourceRead, &edge), VI_SUCCESS);
        EXPECT_EQ(sourceRead, source);
        // Source 7 has no edge: the variable keeps its 9 and the filter is not asked.
        EXPECT_EQ(edge, source == 7 ? 9 : 0);
        EXPECT_EQ(sent(),
                  source == 7 ? withChecks({"STAT:INT:ENAB?"}) : withChecks({"STAT:INT:ENAB?", "STAT:INT:PTR?"}));
    }
}

TEST_F(InterruptTest, TheEdgeIsReadThroughThePositiveFilterAlone)
{
    // The negative filter stays on throughout: only the positive one decides.
    ASSERT_EQ(qdio_configInterrupt(vi, 1, 1), VI_SUCCESS);
    ViInt16 source = 9;
    ViBoolean edge = 9;
    ASSERT_EQ(qdio_getInterruptStatus(vi, &source, &edge), VI_SUCCESS);
    EXPECT_EQ(edge, 1);
    // The state is set by hand because qdio_configInterrupt switches one filter off whenever it
    // switches the other on. With both on, the edge must read as 0.
    module.state().interruptPositive = true;
    ASSERT_EQ(qdio_getInterruptStatus(vi, &source, &edge), VI_SUCCESS);
    EXPECT_EQ(edge, 0);
}

// sourceBefore is what the caller's variable holds before the call; a refused row expects the same
// value in sourceRead. The edge variable starts at 5, so an expected edge of 5 means untouched.
struct InterruptReplyCase {
    const char* source;
    const char* positiveFilter;
    ViInt16 sourceBefore;
    bool edgePointer;
    ViStatus status;
    ViInt16 sourceRead;
    ViBoolean edge;
};

// A filter reply counts as on for a number other than zero, such as "7". Neither output is written
// until both replies are understood: "GLOB" with "OFF" leaves 9 and 5. A null edge pointer is
// accepted for "NONE", which has no edge, but gives VI_ERROR_PARAMETER3 for "GLOB".
TEST_F(InterruptTest, GetInterruptStatusParsesRepliesAsTheRulesSay)
{
    const InterruptReplyCase cases[] = {
        {"EXT 3\n", "1\n", 9, true, VI_SUCCESS, 3, 0},
        {"EXT 3", "0\n", 9, true, VI_SUCCESS, 3, 1},
        {"GLOB", "OFF", 9, true, QDIO_ERROR_INVALID_RESPONSE, 9, 5},  // no number: nothing written
        {"GLOB", "7", 9, true, VI_SUCCESS, 6, 0},
        {"NONE\n", "1", 9, false, VI_SUCCESS, 7, 5},
        {"EXT3", "1", 7, false, QDIO_ERROR_INVALID_RESPONSE, 7, 5},  // no keyword: nothing written
        {"ext 3", "0", 2, true, QDIO_ERROR_INVALID_RESPONSE, 2, 5},
        {"\n", "0", 2, true, QDIO_ERROR_INVALID_RESPONSE, 2, 5},
        {"GLOB", "1", 9, false, VI_ERROR_PARAMETER3, 9, 5},
    };
    for (const InterruptReplyCase& row : cases) {
        // "*ESR?" is not in the map, so the module answers the error checks itself and just the
        // two queries are scripted.
        overrideReplies({{"STAT:INT:ENAB?", row.source}, {"STAT:INT:PTR?", row.positiveFilter}});
        ViInt16 source = row.sourceBefore;
        ViBoolean edge = 5;
        EXPECT_EQ(qdio_getInterruptStatus(vi, &source, row.edgePointer ? &edge : nullptr), row.status) << row.source;
        EXPECT_EQ(source, row.sourceRead) << row.source;
        EXPECT_EQ(edge, row.edge) << row.source;
    }
    EXPECT_EQ(qdio_getInterruptStatus(vi, nullptr, nullptr), VI_ERROR_PARAMETER2);
    // Both pointers are null here too, so this result shows that the session is checked before
    // them.
    EXPECT_EQ(qdio_getInterruptStatus(0, nullptr, nullptr), VI_ERROR_INV_SESSION);
}

}  // namespace
