// SPDX-License-Identifier: MIT
// The trigger configuration panel against the simulated module.
#include <ostream>

#include "config_fixture.h"

namespace paneltest {
namespace {

using sim::TriggerOutSource;
using toolkit::testing::click;
using toolkit::testing::setValueAsUser;

// Checks the trigger panel, whose input and output halves are read together on opening but applied
// separately. A test prepares the module's trigger state, opens the panel through the hub, changes
// controls as a user would and then clicks one half's Apply. The results are read from the
// controls, the module's state and the messages the chassis recorded. Tests that look for unwanted
// messages clear the traffic after opening, since opening itself queries the triggers. Dimming
// follows the applied state and not the edits in progress.
class ConfigTriggerTest : public ConfigPanelTest {
protected:
    int open() { return openFromHub(CONFIG_TRIGGERS, trigHndl); }
    // Looks for a piece of text in the messages recorded since the last clearTraffic, so a caller
    // need not know the parameters that follow the command's name.
    bool anyMessageContains(const std::string& part) const
    {
        for (const std::string& message : chassis->messages())
            if (message.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(ConfigTriggerTest, InputTriggerOnLine5)
{
    moduleState().triggerInEnabled = true;
    moduleState().triggerInLine = 5;
    const int panel = open();
    EXPECT_EQ(value(panel, TRIGGER_IN_ENABLE), 1);
    EXPECT_EQ(value(panel, TRIGGER_IN_LINE), 5);
    EXPECT_FALSE(dimmed(panel, TRIGGER_IN_LINE));
    EXPECT_EQ(popupTexts(), std::vector<std::string>{});
}

TEST_F(ConfigTriggerTest, InputTriggerDisabledDimsItsLine)
{
    moduleState().triggerInLine = 4;
    const int panel = open();
    EXPECT_EQ(value(panel, TRIGGER_IN_ENABLE), 0);
    EXPECT_EQ(value(panel, TRIGGER_IN_LINE), 0);
    EXPECT_TRUE(dimmed(panel, TRIGGER_IN_LINE));
}

// The first fields are written to the module and the shown fields are what the panel must make of
// them. The two sides can differ, as a disabled trigger or a source without polarity hides part of
// the module's state.
struct OutputCase {
    const char* name;
    bool enabled;
    TriggerOutSource source;
    int externalPort, line;
    bool inverted;
    // what the panel shows
    int shownSource, shownLine, shownPolarity;
    // Two flags, because Immediate and None dim just the polarity, while a disabled trigger dims
    // the line and the source as well.
    bool lineAndSourceDimmed, polarityDimmed;
};

// Test names show the case's name, not its raw bytes.
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

// Adds the case parameter to the existing fixture, so open() and the message search stay available
// to the parameterised test.
class ConfigTriggerOutputTest : public ConfigTriggerTest, public testing::WithParamInterface<OutputCase> {};

TEST_P(ConfigTriggerOutputTest, OpenShowsTheOutputTrigger)
{
    const OutputCase& c = GetParam();
    // The input trigger on line 5: a disabled output trigger shows that line, as the
    // two queries share one line variable.
    moduleState().triggerInEnabled = true;
    moduleState().triggerInLine = 5;
    moduleState().triggerOutEnabled = c.enabled;
    moduleState().triggerOutSource = c.source;
    moduleState().triggerOutPort = c.externalPort;
    moduleState().triggerOutLine = c.line;
    moduleState().triggerOutInverted = c.inverted;
    const int panel = open();
    EXPECT_EQ(value(panel, TRIGGER_OUT_ENABLE), c.enabled ? 1 : 0);
    EXPECT_EQ(value(panel, TRIGGER_OUT_SOURCE), c.shownSource);
    EXPECT_EQ(value(panel, TRIGGER_OUT_LINE), c.shownLine);
    EXPECT_EQ(value(panel, TRIGGER_OUT_POLARITY), c.shownPolarity);
    EXPECT_EQ(dimmed(panel, TRIGGER_OUT_LINE), c.lineAndSourceDimmed);
    EXPECT_EQ(dimmed(panel, TRIGGER_OUT_SOURCE), c.lineAndSourceDimmed);
    EXPECT_EQ(dimmed(panel, TRIGGER_OUT_POLARITY), c.polarityDimmed);
    EXPECT_EQ(popupTexts(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    States, ConfigTriggerOutputTest,
    testing::Values(OutputCase{"Immediate", true, TriggerOutSource::Imm, 0, 2, true, 6, 2, 0, false, true},
                    OutputCase{"None", true, TriggerOutSource::None, 0, 1, true, 7, 1, 0, false, true},
                    OutputCase{"External4", true, TriggerOutSource::Ext, 4, 7, true, 4, 7, 1, false, false},
                    OutputCase{"Disabled", false, TriggerOutSource::Ext, 3, 6, true, 0, 5, 0, true, true}),
    [](const testing::TestParamInfo<OutputCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(ConfigTriggerTest, ApplyingTheOutputSwitchedOffDimsItsControlsAndSendsOnlyTheOutput)
{
    moduleState().triggerOutEnabled = true;
    moduleState().triggerOutSource = TriggerOutSource::Ext;
    moduleState().triggerOutPort = 3;
    const int panel = open();
    // Confirms the starting point, so that the dimming seen later is known to come from the apply.
    ASSERT_FALSE(dimmed(panel, TRIGGER_OUT_POLARITY));
    // Drops the queries made while opening, which would otherwise be found by the search for input
    // messages below.
    chassis->clearTraffic();

    setValueAsUser(panel, TRIGGER_OUT_ENABLE, 0);
    ASSERT_TRUE(click(panel, TRIGGER_OUT_APPLY));
    EXPECT_TRUE(dimmed(panel, TRIGGER_OUT_LINE));
    EXPECT_TRUE(dimmed(panel, TRIGGER_OUT_SOURCE));
    EXPECT_TRUE(dimmed(panel, TRIGGER_OUT_POLARITY));
    EXPECT_FALSE(moduleState().triggerOutEnabled);
    EXPECT_TRUE(anyMessageContains("OUT:TTLT"));
    EXPECT_FALSE(anyMessageContains("INP:TTLT"));
    EXPECT_EQ(popupTexts(), std::vector<std::string>{});
}

TEST_F(ConfigTriggerTest, EnablingTheOutputUndimsItsControlsOnApply)
{
    const int panel = open();
    ASSERT_TRUE(dimmed(panel, TRIGGER_OUT_LINE));
    ASSERT_TRUE(setValueAsUser(panel, TRIGGER_OUT_ENABLE, 1));
    EXPECT_TRUE(dimmed(panel, TRIGGER_OUT_LINE)) << "dimming follows only an apply";
    // The line is still dimmed, so the simulated user cannot change it. The helper reports this by
    // returning false.
    EXPECT_FALSE(setValueAsUser(panel, TRIGGER_OUT_LINE, 3));
    ASSERT_TRUE(click(panel, TRIGGER_OUT_APPLY));
    EXPECT_TRUE(moduleState().triggerOutEnabled);
    EXPECT_FALSE(dimmed(panel, TRIGGER_OUT_LINE));
    EXPECT_FALSE(dimmed(panel, TRIGGER_OUT_SOURCE));
    // The source read while disabled is 0, an external source: it has a polarity.
    EXPECT_FALSE(dimmed(panel, TRIGGER_OUT_POLARITY));
}

TEST_F(ConfigTriggerTest, ApplyingTheOutputSendsLineSourceAndPolarity)
{
    moduleState().triggerOutEnabled = true;
    moduleState().triggerOutSource = TriggerOutSource::Ext;
    const int panel = open();
    ASSERT_TRUE(setValueAsUser(panel, TRIGGER_OUT_LINE, 3));
    // One control stands for two module fields: 2 means an external source on port 2, checked
    // below as Ext and triggerOutPort 2.
    ASSERT_TRUE(setValueAsUser(panel, TRIGGER_OUT_SOURCE, 2));
    ASSERT_TRUE(setValueAsUser(panel, TRIGGER_OUT_POLARITY, 1));
    ASSERT_TRUE(click(panel, TRIGGER_OUT_APPLY));
    EXPECT_TRUE(moduleState().triggerOutEnabled);
    EXPECT_EQ(moduleState().triggerOutLine, 3);
    EXPECT_EQ(moduleState().triggerOutSource, TriggerOutSource::Ext);
    EXPECT_EQ(moduleState().triggerOutPort, 2);
    EXPECT_TRUE(moduleState().triggerOutInverted);
    EXPECT_FALSE(dimmed(panel, TRIGGER_OUT_POLARITY));

    // Source 6 is Immediate, which has no polarity. The source control itself stays usable so that
    // another source can still be chosen.
    setValueAsUser(panel, TRIGGER_OUT_SOURCE, 6);
    click(panel, TRIGGER_OUT_APPLY);
    EXPECT_EQ(moduleState().triggerOutSource, TriggerOutSource::Imm);
    EXPECT_TRUE(dimmed(panel, TRIGGER_OUT_POLARITY));
    EXPECT_FALSE(dimmed(panel, TRIGGER_OUT_SOURCE));
}

TEST_F(ConfigTriggerTest, ApplyingTheInputSendsOnlyTheInput)
{
    moduleState().triggerInEnabled = true;
    const int panel = open();
    // Without this, the output trigger's queries from opening would make the OUT:TTLT checks fail.
    chassis->clearTraffic();
    ASSERT_TRUE(setValueAsUser(panel, TRIGGER_IN_LINE, 6));
    ASSERT_TRUE(click(panel, TRIGGER_IN_APPLY));
    EXPECT_TRUE(moduleState().triggerInEnabled);
    EXPECT_EQ(moduleState().triggerInLine, 6);
    EXPECT_FALSE(dimmed(panel, TRIGGER_IN_LINE));
    EXPECT_FALSE(anyMessageContains("OUT:TTLT"));

    setValueAsUser(panel, TRIGGER_IN_ENABLE, 0);
    click(panel, TRIGGER_IN_APPLY);
    EXPECT_FALSE(moduleState().triggerInEnabled);
    EXPECT_TRUE(dimmed(panel, TRIGGER_IN_LINE));
    // The traffic was not cleared between the two applies, so this check covers both of them.
    EXPECT_FALSE(anyMessageContains("OUT:TTLT"));
}

TEST_F(ConfigTriggerTest, RefusedAppliesKeepTheUsersValues)
{
    moduleState().triggerInEnabled = true;
    const int panel = open();
    // Switched off after the panel has read it as on. The panel's 1 and the module's false now
    // differ, so a panel that reread the module after the failure would show 0, and a write that
    // got through would turn the trigger on again.
    moduleState().triggerInEnabled = false;
    ASSERT_TRUE(setValueAsUser(panel, TRIGGER_IN_LINE, 2));
    ASSERT_TRUE(setValueAsUser(panel, TRIGGER_OUT_ENABLE, 1));
    // Stays set for both applies, so each half reports its own message, in the order of the
    // clicks.
    moduleFaults().failWrites = true;
    click(panel, TRIGGER_IN_APPLY);
    click(panel, TRIGGER_OUT_APPLY);
    EXPECT_EQ(popupTexts(), (std::vector<std::string>{"Error configuring TRIGIN parameters",
                                                      "Error configuring TRIGOUT parameters"}));
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
    EXPECT_EQ(value(panel, TRIGGER_IN_ENABLE), 1);
    EXPECT_EQ(value(panel, TRIGGER_IN_LINE), 2);
    EXPECT_EQ(value(panel, TRIGGER_OUT_ENABLE), 1);
    EXPECT_FALSE(moduleState().triggerInEnabled);
}

TEST_F(ConfigTriggerTest, FailedOutputQueryLeavesTheInputControlsSet)
{
    moduleState().triggerInEnabled = true;
    moduleState().triggerInLine = 3;
    sim::Faults& faults = moduleFaults();
    // Sees the message before it is answered and uses that to time the fault: reads begin to fail
    // when the output's state is asked for, after the input trigger has been read. Returning
    // nullopt leaves the reply to the module. The lambda holds a reference to the faults, so they
    // must outlive it.
    faults.replyOverride = [&faults](const std::string& message) -> std::optional<std::string> {
        if (message == "OUT:TTLT:STATE?") faults.failReads = true;
        return std::nullopt;
    };
    const int panel = open();
    // Checks just the last popup, as a driver failure may show others before it.
    EXPECT_EQ(popupTexts().back(), "Error querying TRIGOUT parameters");
    EXPECT_EQ(value(panel, TRIGGER_IN_ENABLE), 1);
    EXPECT_EQ(value(panel, TRIGGER_IN_LINE), 3);
    // The panel is loaded, so its controls can be read, but it is not displayed. The hub must not
    // stay dimmed behind a panel the user cannot see.
    EXPECT_FALSE(toolkit::testing::isVisible(panel));
    EXPECT_FALSE(toolkit::testing::isDimmed(configHndl));
}

}  // namespace
}  // namespace paneltest
