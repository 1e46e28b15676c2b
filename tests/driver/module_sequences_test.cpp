// SPDX-License-Identifier: MIT
// One-call setup and transfer of one byte.
#include <cstdio>

#include "module_fixture.h"

namespace {

using moduletest::Messages;
using moduletest::ModuleTest;
using moduletest::withChecks;

// Checks the two calls that set up a port and move one byte in a single step, on a simulated
// module. Each call runs the direction, clock and register steps in that order; a write then sends
// the byte and fires the trigger, while a read fires the trigger and then fetches the byte. The
// fixture flattens the recorded traffic into text lines, so that messages and register accesses
// can be compared in one ordered list. The failure tests count the checks between the steps to
// make a chosen step fail, so a change in the number of messages shifts those counts.
class SequenceTest : public ModuleTest {
protected:
    // Messages written and data-register accesses, in order, as one line each.
    Messages transfers() const
    {
        Messages lines;
        for (const sim::TrafficEntry& entry : chassis.traffic()) {
            char line[64];
            switch (entry.kind) {
            case sim::TrafficEntry::Kind::Write: lines.push_back(entry.text); break;
            case sim::TrafficEntry::Kind::Out8:
                std::snprintf(line, sizeof line, "out8 0x%02X 0x%02X", static_cast<unsigned>(entry.offset),
                              entry.value);
                lines.push_back(line);
                break;
            case sim::TrafficEntry::Kind::In16:
                if (entry.offset == 0x0A) break;  // the response-register polls
                std::snprintf(line, sizeof line, "in16 0x%02X", static_cast<unsigned>(entry.offset));
                lines.push_back(line);
                break;
            // Other kinds of traffic are left out, so the expected lists need no entries for them.
            default: break;
            }
        }
        return lines;
    }
};

TEST_F(SequenceTest, SetupAndWriteDataOfPortTwoIsThisTraffic)
{
    ASSERT_EQ(qdio_setupAndWriteData(vi, 2, 1, 0, 0x5A), VI_SUCCESS);
    // The register step and the write step each ask for the direction again, which is why the same
    // query appears twice. The byte must reach the port before TRIG:SEQ:IMM, and the direct
    // register write is followed by an *ESR? check just like a message.
    const Messages expected = {"SOUR:DATA:ENAB 2 ON",
                               "*ESR?",
                               "OUT:CLOC:ENAB 2 ON;:OUT:CLOC:SOUR 2 TTLT;:OUT:CLOC:POL 2 NORM",
                               "*ESR?",
                               "SOUR:DATA:ENAB? 2",
                               "*ESR?",
                               "OUT:REG:SOUR 2 IMM",
                               "*ESR?",
                               "SOUR:DATA:ENAB? 2",
                               "*ESR?",
                               "out8 0x23 0x5A",
                               "*ESR?",
                               "TRIG:SEQ:IMM",
                               "*ESR?"};
    EXPECT_EQ(transfers(), expected);
    EXPECT_EQ(module.outputLatch(2), 0x5A);
    EXPECT_TRUE(module.state().ports[2].output);
    EXPECT_TRUE(module.state().ports[2].clockEnabled);
    EXPECT_EQ(module.state().immediateTriggerCount, 1);
}

TEST_F(SequenceTest, SetupAndReadDataFiresTheTriggerBeforeTheRead)
{
    // The port starts as an output, so the read can succeed only if the setup really turns it into
    // an input.
    module.state().ports[3].output = true;
    module.setInputPins(3, 0xC3);
    ViInt16 data = -1;
    ASSERT_EQ(qdio_setupAndReadData(vi, 3, 2, 1, &data), VI_SUCCESS);
    EXPECT_EQ(data, 0xC3);
    // The trigger comes before the second direction query and the 16-bit read, the reverse of the
    // write sequence, where the data goes first.
    const Messages expected = {"SOUR:DATA:ENAB 3 OFF",
                               "*ESR?",
                               "OUT:CLOC:ENAB 3 OFF;:OUT:CLOC:SOUR 3 GLOB;:OUT:CLOC:POL 3 INV",
                               "*ESR?",
                               "SOUR:DATA:ENAB? 3",
                               "*ESR?",
                               "INP:REG:SOUR 3 IMM",
                               "*ESR?",
                               "TRIG:SEQ:IMM",
                               "*ESR?",
                               "SOUR:DATA:ENAB? 3",
                               "*ESR?",
                               "in16 0x22",
                               "*ESR?"};
    EXPECT_EQ(transfers(), expected);
}

TEST_F(SequenceTest, FailuresOfTheSetupStepsAreSummarised)
{
    // A bad port or a null session comes back as the general port setup error, not as the
    // parameter or session code that the single-step calls return.
    ViInt16 data = -1;
    EXPECT_EQ(qdio_setupAndWriteData(vi, 7, 0, 0, 1), QDIO_ERROR_PORT_SETUP);
    EXPECT_EQ(qdio_setupAndWriteData(0, 0, 0, 0, 1), QDIO_ERROR_PORT_SETUP);
    EXPECT_EQ(qdio_setupAndReadData(vi, -1, 0, 0, &data), QDIO_ERROR_PORT_SETUP);
    EXPECT_TRUE(sent().empty());

    // A bad source or polarity is refused before anything goes out.
    EXPECT_EQ(qdio_setupAndWriteData(vi, 0, 4, 0, 1), QDIO_ERROR_PORT_SETUP);
    EXPECT_EQ(qdio_setupAndReadData(vi, 0, 2, 3, &data), QDIO_ERROR_PORT_SETUP);
    EXPECT_TRUE(sent().empty());

    chassis.clearTraffic();
    overrideReplies({}, 3);  // the check after the direction query of the register step
    EXPECT_EQ(qdio_setupAndWriteData(vi, 1, 0, 0, 1), QDIO_ERROR_REGISTER_SETUP);
    EXPECT_EQ(sent().back(), "*ESR?");
    // Three messages with their checks make six: the direction, the clock and the direction query.
    // The register command itself is never sent.
    EXPECT_EQ(sent().size(), 6u);
}

TEST_F(SequenceTest, AFailedWriteSendsNoTrigger)
{
    // Data out of range is refused before the port is configured.
    EXPECT_EQ(qdio_setupAndWriteData(vi, 2, 0, 0, 300), QDIO_ERROR_OUT_OF_RANGE);
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(module.state().ports[2].output);
    EXPECT_EQ(module.state().immediateTriggerCount, 0);

    // The module says input although the port was just made an output.
    chassis.clearTraffic();
    // The canned 0 answers the register step too, which simply goes on with the input side. The
    // write step then refuses the port, and the trigger must not fire.
    overrideReplies({{"SOUR:DATA:ENAB? 2", "0"}});
    EXPECT_EQ(qdio_setupAndWriteData(vi, 2, 0, 0, 1), QDIO_ERROR_OUT_OF_RANGE);
    EXPECT_EQ(module.state().immediateTriggerCount, 0);
}

TEST_F(SequenceTest, ReadStepAndTriggerStepPassTheirOwnStatus)
{
    EXPECT_EQ(qdio_setupAndReadData(vi, 0, 0, 0, nullptr), VI_ERROR_PARAMETER3);
    EXPECT_TRUE(sent().empty());  // refused before the setup
    EXPECT_EQ(module.state().immediateTriggerCount, 0);

    // The register step accepts this answer and uses the output side. The read step is the one
    // that refuses, after the trigger, and leaves data at -1.
    overrideReplies({{"SOUR:DATA:ENAB? 0", "1"}});  // an output by the time it is read
    ViInt16 data = -1;
    EXPECT_EQ(qdio_setupAndReadData(vi, 0, 0, 0, &data), QDIO_ERROR_READ_OUTPUT_PORT);
    EXPECT_EQ(data, -1);

    // The checks before it follow the direction, the clock, the direction query and the register
    // command, which makes the trigger's check the fifth.
    overrideReplies({}, 5);  // the check after TRIG:SEQ:IMM
    EXPECT_EQ(qdio_setupAndReadData(vi, 0, 0, 0, &data), QDIO_ERROR_INSTR_ERROR);
    // The write sequence adds a direction query and the data byte ahead of the trigger, so its
    // check moves from fifth to seventh.
    overrideReplies({}, 7);  // the check after TRIG:SEQ:IMM of the write sequence
    EXPECT_EQ(qdio_setupAndWriteData(vi, 0, 0, 0, 1), QDIO_ERROR_INSTR_ERROR);
}

TEST_F(SequenceTest, TheImmediateSourceNeitherChecksNorSendsThePolarity)
{
    ViInt16 data = -1;
    module.setInputPins(4, 0x99);
    // Polarity 7 would be refused with source 1 or 2, but IMM has no polarity, so it is neither
    // checked nor sent.
    ASSERT_EQ(qdio_setupAndReadData(vi, 4, 0, 7, &data), VI_SUCCESS);
    EXPECT_EQ(data, 0x99);
    // Index 2 is the clock message, since the direction command and its check come first.
    EXPECT_EQ(sent()[2], "OUT:CLOC:ENAB 4 OFF;:OUT:CLOC:SOUR 4 IMM");
}

}  // namespace
