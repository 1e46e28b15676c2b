// SPDX-License-Identifier: MIT
// Trigger input and output, the output polarity alone, and the trigger sequence.
#include <functional>

#include "module_fixture.h"

namespace {

using moduletest::Messages;
using moduletest::ModuleTest;
using moduletest::withChecks;

// Checks the trigger calls of the driver on a simulated module: input and output setup, the output
// polarity alone, the immediate trigger sequence, and the two status readers. A setup call puts
// its settings into a single message, or sends none if an argument is refused. The status readers
// ask step by step, and each answer decides which pointers are needed and which query comes next;
// outputs are written only once the whole call has succeeded. The tests fill outputs with values
// the module would not give, so that untouched ones can be recognised.
class TriggerTest : public ModuleTest {};

// One call wrapped in a function, so that functions with different arguments share a table. The
// session comes in as a parameter because the fixture opens it; the rows without a session ignore
// it and pass 0.
struct CallCase {
    const char* name;
    std::function<ViStatus(ViSession)> call;
    ViStatus status;
    Messages messages;
};

TEST_F(TriggerTest, ConfigureFunctionsSendOneMessageOrNone)
{
    const CallCase cases[] = {
        {"TRIGIN line 5", [](ViSession s) { return qdio_configTRIGIN(s, 1, 5); }, VI_SUCCESS,
         withChecks({"INP:TTLT:STATE ON;:INP:TTLT 5"})},
        {"TRIGIN off ignores line 99", [](ViSession s) { return qdio_configTRIGIN(s, 0, 99); }, VI_SUCCESS,
         withChecks({"INP:TTLT:STATE OFF"})},
        {"TRIGIN line 8", [](ViSession s) { return qdio_configTRIGIN(s, 1, 8); }, VI_ERROR_PARAMETER3, {}},
        {"TRIGIN state 2", [](ViSession s) { return qdio_configTRIGIN(s, 2, 0); }, VI_ERROR_PARAMETER2, {}},
        {"TRIGIN no session", [](ViSession) { return qdio_configTRIGIN(0, 1, 0); }, VI_ERROR_INV_SESSION, {}},
        {"TRIGOUT EXT 3 inverted", [](ViSession s) { return qdio_configTRIGOUT(s, 1, 1, 2, 3); }, VI_SUCCESS,
         withChecks({"OUT:TTLT:STATE ON;:OUT:TTLT 2;:OUT:TTLT:SOUR EXT 3;:OUT:TTLT:POL INV"})},
        {"TRIGOUT IMM", [](ViSession s) { return qdio_configTRIGOUT(s, 1, 0, 2, 6); }, VI_SUCCESS,
         withChecks({"OUT:TTLT:STATE ON;:OUT:TTLT 2;:OUT:TTLT:SOUR IMM"})},
        {"TRIGOUT NONE ignores polarity 5", [](ViSession s) { return qdio_configTRIGOUT(s, 1, 5, 7, 7); },
         VI_SUCCESS, withChecks({"OUT:TTLT:STATE ON;:OUT:TTLT 7;:OUT:TTLT:SOUR NONE"})},
        {"TRIGOUT EXT 0 normal", [](ViSession s) { return qdio_configTRIGOUT(s, 1, 0, 0, 0); }, VI_SUCCESS,
         withChecks({"OUT:TTLT:STATE ON;:OUT:TTLT 0;:OUT:TTLT:SOUR EXT 0;:OUT:TTLT:POL NORM"})},
        {"TRIGOUT off ignores the rest", [](ViSession s) { return qdio_configTRIGOUT(s, 0, 9, 9, 9); }, VI_SUCCESS,
         withChecks({"OUT:TTLT:STATE OFF"})},
        {"TRIGOUT line before source",
         [](ViSession s) { return qdio_configTRIGOUT(s, 1, 0, 9, 9); },
         VI_ERROR_PARAMETER4,
         {}},
        {"TRIGOUT source before polarity",
         [](ViSession s) { return qdio_configTRIGOUT(s, 1, 9, 1, 8); },
         VI_ERROR_PARAMETER5,
         {}},
        {"TRIGOUT external polarity 2",
         [](ViSession s) { return qdio_configTRIGOUT(s, 1, 2, 1, 5); },
         VI_ERROR_PARAMETER3,
         {}},
        {"TRIGOUT state 2", [](ViSession s) { return qdio_configTRIGOUT(s, 2, 0, 0, 0); }, VI_ERROR_PARAMETER2, {}},
        {"edge inverted", [](ViSession s) { return qdio_triggerEdge(s, 1); }, VI_SUCCESS,
         withChecks({"OUT:TTLT:POL INV"})},
        {"edge normal", [](ViSession s) { return qdio_triggerEdge(s, 0); }, VI_SUCCESS,
         withChecks({"OUT:TTLT:POL NORM"})},
        {"edge 2", [](ViSession s) { return qdio_triggerEdge(s, 2); }, VI_ERROR_PARAMETER2, {}},
        {"sequence", [](ViSession s) { return qdio_triggerSeqImmediate(s); }, VI_SUCCESS,
         withChecks({"TRIG:SEQ:IMM"})},
        {"sequence no session", [](ViSession) { return qdio_triggerSeqImmediate(0); }, VI_ERROR_INV_SESSION, {}},
    };
    for (const CallCase& row : cases) {
        chassis.clearTraffic();
        EXPECT_EQ(row.call(vi), row.status) << row.name;
        EXPECT_EQ(sent(), row.messages) << row.name;
    }
}

TEST_F(TriggerTest, ConfigureFunctionsSetTheModule)
{
    ASSERT_EQ(qdio_configTRIGIN(vi, 1, 6), VI_SUCCESS);
    ASSERT_EQ(qdio_configTRIGOUT(vi, 1, 1, 3, 4), VI_SUCCESS);
    // This refers to the module's live state, so the checks after the later calls see the new
    // values without fetching it again.
    const sim::ModuleState& state = module.state();
    EXPECT_TRUE(state.triggerInEnabled);
    EXPECT_EQ(state.triggerInLine, 6);
    EXPECT_TRUE(state.triggerOutEnabled);
    EXPECT_EQ(state.triggerOutLine, 3);
    EXPECT_EQ(state.triggerOutSource, sim::TriggerOutSource::Ext);
    EXPECT_EQ(state.triggerOutPort, 4);
    EXPECT_TRUE(state.triggerOutInverted);

    ASSERT_EQ(qdio_triggerEdge(vi, 0), VI_SUCCESS);  // the polarity alone
    EXPECT_FALSE(state.triggerOutInverted);
    EXPECT_EQ(state.triggerOutLine, 3);
    EXPECT_EQ(state.triggerOutPort, 4);

    // The count is compared with its earlier value, so the test does not depend on triggers fired
    // before.
    const int before = state.immediateTriggerCount;
    ASSERT_EQ(qdio_triggerSeqImmediate(vi), VI_SUCCESS);
    EXPECT_EQ(state.immediateTriggerCount, before + 1);
}

TEST_F(TriggerTest, TriggerInReadsBackAsSet)
{
    for (ViInt16 line = 0; line < 8; ++line) {
        ASSERT_EQ(qdio_configTRIGIN(vi, 1, line), VI_SUCCESS);
        // 9 is neither a state nor a line from 0 to 7, so a value left unwritten cannot pass for a
        // reading.
        ViBoolean state = 9;
        ViInt16 lineRead = 9;
        // Drops the setup message, leaving the two queries of the status call to compare.
        chassis.clearTraffic();
        ASSERT_EQ(qdio_getTRIGINStatus(vi, &state, &lineRead), VI_SUCCESS);
        EXPECT_EQ(state, 1);
        EXPECT_EQ(lineRead, line);
        EXPECT_EQ(sent(), withChecks({"INP:TTLT:STATE?", "INP:TTLT?"}));
    }
    ASSERT_EQ(qdio_configTRIGIN(vi, 0, 0), VI_SUCCESS);
    ViBoolean state = 9;
    chassis.clearTraffic();
    EXPECT_EQ(qdio_getTRIGINStatus(vi, &state, nullptr), VI_SUCCESS);  // no line asked when off
    EXPECT_EQ(state, 0);
    EXPECT_EQ(sent(), withChecks({"INP:TTLT:STATE?"}));
}

TEST_F(TriggerTest, TriggerInStatusNeedsTheLineOnlyWhenTheStateIsExactlyOne)
{
    ViBoolean state = 9;
    ViInt16 line = 9;
    EXPECT_EQ(qdio_getTRIGINStatus(vi, nullptr, &line), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_getTRIGINStatus(0, &state, &line), VI_ERROR_INV_SESSION);
    EXPECT_TRUE(sent().empty());

    // The null line pointer is noticed only after the module has answered that the input is on, so
    // this refusal comes after traffic, unlike the two above.
    overrideReplies({{"INP:TTLT:STATE?", "1\n"}});
    EXPECT_EQ(qdio_getTRIGINStatus(vi, &state, nullptr), VI_ERROR_PARAMETER3);
    EXPECT_EQ(state, 9);  // a failed call writes no output
    // The state was read correctly here and the line then failed. The state output still keeps 9,
    // because nothing is written until both are known.
    overrideReplies({{"INP:TTLT:STATE?", "1\n"}, {"INP:TTLT?", "TTL3"}});
    EXPECT_EQ(qdio_getTRIGINStatus(vi, &state, &line), QDIO_ERROR_INVALID_RESPONSE);
    EXPECT_EQ(state, 9);
    overrideReplies({{"INP:TTLT:STATE?", "ON"}});
    EXPECT_EQ(qdio_getTRIGINStatus(vi, &state, &line), QDIO_ERROR_INVALID_RESPONSE);
    EXPECT_EQ(state, 9);
    // A state other than 1 is passed on as it is but does not count as on, so the line is neither
    // asked nor written.
    overrideReplies({{"INP:TTLT:STATE?", "2\n"}});
    chassis.clearTraffic();
    EXPECT_EQ(qdio_getTRIGINStatus(vi, &state, &line), VI_SUCCESS);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(line, 9);
    EXPECT_EQ(sent(), withChecks({"INP:TTLT:STATE?"}));
}

// One setting of the trigger output; source 0 to 5 names an external port, 6 is IMM and 7 is NONE.
struct TriggerOutSetting {
    ViBoolean polarity;
    ViInt16 line, source;
};

TEST_F(TriggerTest, TriggerOutReadsBackAsSet)
{
    // The rows cover each line and each source once. The last two give a polarity of 1, which the
    // driver drops for IMM and NONE.
    const TriggerOutSetting settings[] = {{1, 0, 0}, {0, 1, 1}, {1, 2, 2}, {0, 3, 3},
                                          {1, 4, 4}, {0, 5, 5}, {1, 6, 6}, {1, 7, 7}};
    for (const TriggerOutSetting& set : settings) {
        ASSERT_EQ(qdio_configTRIGOUT(vi, 1, set.polarity, set.line, set.source), VI_SUCCESS);
        ViBoolean state = 9, polarity = 9;
        ViInt16 line = 9, source = 9;
        chassis.clearTraffic();
        ASSERT_EQ(qdio_getTRIGOUTStatus(vi, &state, &polarity, &line, &source), VI_SUCCESS);
        // Only the external sources have a polarity to read back. For 6 and 7 the fourth query is
        // missing and the caller's polarity stays 9.
        const bool external = set.source < 6;
        EXPECT_EQ(state, 1);
        EXPECT_EQ(line, set.line);
        EXPECT_EQ(source, set.source);
        EXPECT_EQ(polarity, external ? set.polarity : 9) << set.source;
        Messages queries = {"OUT:TTLT:STATE?", "OUT:TTLT?", "OUT:TTLT:SOUR?"};
        if (external) queries.push_back("OUT:TTLT:POL?");
        EXPECT_EQ(sent(), withChecks(queries)) << set.source;
    }
}

// Canned replies, the pointers to pass, and the expected outcome. A false flag passes null for
// that output. sourceBefore sets the source output before the call, so rows can show whether it
// was written; queries counts the messages without their checks.
struct TriggerOutReplyCase {
    const char* name;
    std::map<std::string, std::string> replies;
    bool polarityPointer, linePointer, sourcePointer;
    ViInt16 sourceBefore;
    ViStatus status;
    ViBoolean state, polarity;
    ViInt16 line, source;
    unsigned queries;
};

TEST_F(TriggerTest, TriggerOutStatusParsesRepliesAsTheRulesSay)
{
    const std::map<std::string, std::string> on = {{"OUT:TTLT:STATE?", "1\n"}, {"OUT:TTLT?", "3\n"}};
    auto with = [&on](std::map<std::string, std::string> more) {
        more.insert(on.begin(), on.end());
        return more;
    };
    // The query counts show where each call stops: 1 after the state, 2 after the line, 3 after
    // the source, 4 after the polarity. Null line and source pointers are refused right after the
    // state says on, the line first. A null polarity is refused only once the source turns out to
    // be external, which EXT 2 shows and IMM does not. Keywords need their exact form, so EXT4
    // without the blank and a lower-case inv both fail.
    const TriggerOutReplyCase cases[] = {
        {"off: no pointer needed", {{"OUT:TTLT:STATE?", "0\n"}}, false, false, false, 9, VI_SUCCESS, 0, 9, 9, 9, 1},
        {"on: null line first", on, true, false, false, 9, VI_ERROR_PARAMETER4, 9, 9, 9, 9, 1},
        {"on: null source", on, true, true, false, 9, VI_ERROR_PARAMETER5, 9, 9, 9, 9, 1},
        {"EXT 4 with newline", with({{"OUT:TTLT:SOUR?", "EXT 4\n"}, {"OUT:TTLT:POL?", "INV\n"}}), true, true, true,
         9, VI_SUCCESS, 1, 1, 3, 4, 4},
        // A reply that is no keyword fails the call; no output is written.
        {"EXT4 is no source", with({{"OUT:TTLT:SOUR?", "EXT4\n"}}), true, true, true, 6, QDIO_ERROR_INVALID_RESPONSE,
         9, 9, 9, 6, 3},
        {"line not a number", with({{"OUT:TTLT?", "LINE"}}), true, true, true, 1, QDIO_ERROR_INVALID_RESPONSE, 9, 9,
         9, 1, 2},
        {"IMM accepts a null polarity", with({{"OUT:TTLT:SOUR?", "IMM"}}), false, true, true, 0, VI_SUCCESS, 1, 9, 3,
         6, 3},
        {"EXT 2 needs the polarity", with({{"OUT:TTLT:SOUR?", "EXT 2"}}), false, true, true, 0, VI_ERROR_PARAMETER3,
         9, 9, 9, 0, 3},
        {"lower-case polarity", with({{"OUT:TTLT:SOUR?", "EXT 0"}, {"OUT:TTLT:POL?", "inv"}}), true, true, true, 0,
         QDIO_ERROR_INVALID_RESPONSE, 9, 9, 9, 0, 4},
    };
    for (const TriggerOutReplyCase& row : cases) {
        overrideReplies(row.replies);
        chassis.clearTraffic();
        ViBoolean state = 9, polarity = 9;
        ViInt16 line = 9, source = row.sourceBefore;
        EXPECT_EQ(qdio_getTRIGOUTStatus(vi, &state, row.polarityPointer ? &polarity : nullptr,
                                        row.linePointer ? &line : nullptr, row.sourcePointer ? &source : nullptr),
                  row.status)
            << row.name;
        EXPECT_EQ(state, row.state) << row.name;
        EXPECT_EQ(polarity, row.polarity) << row.name;
        EXPECT_EQ(line, row.line) << row.name;
        // With a null source pointer the local variable never reaches the driver, so there is
        // nothing to compare.
        if (row.sourcePointer) {
            EXPECT_EQ(source, row.source) << row.name;
        }
        // Each query has its *ESR? check, so the EXT 4 row with four queries makes eight messages.
        EXPECT_EQ(sent().size(), 2u * row.queries) << row.name;
    }
    // The state pointer is needed in any case, so it is the one reported when all four are null.
    EXPECT_EQ(qdio_getTRIGOUTStatus(vi, nullptr, nullptr, nullptr, nullptr), VI_ERROR_PARAMETER2);
}

}  // namespace
