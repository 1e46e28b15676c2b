// SPDX-License-Identifier: MIT
// The configuration hub: the tree of panels, the dimming that makes each child act as
// a dialog, and what a failed open leaves behind.
#include <ostream>

#include "config_fixture.h"

namespace paneltest {
namespace {

using toolkit::testing::click;
using toolkit::testing::closeWindowAsUser;
using toolkit::testing::handlesOfPanelId;
using toolkit::testing::isDimmed;
using toolkit::testing::isInputBlocked;
using toolkit::testing::isVisible;
using toolkit::testing::loadedPanels;

using ConfigHubTest = ConfigPanelTest;

// Opening the hub and closing it again must cost the module nothing: `anyMessageSent` at the end
// covers the whole round trip, so a query added to either step fails here.
TEST_F(ConfigHubTest, OpeningDimsTheMainPanelAndClosingUndimsItWithTheModuleUntouched)
{
    const int hub = openHub();
    ASSERT_GT(hub, 0);
    EXPECT_EQ(toolkit::testing::panelIdOf(hub), PANEL_CONFIG);
    EXPECT_TRUE(isVisible(hub));
    EXPECT_TRUE(isDimmed(handle));
    EXPECT_FALSE(isDimmed(hub));

    EXPECT_TRUE(click(hub, CONFIG_CLOSE));
    EXPECT_FALSE(isDimmed(handle));
    // Compares the complete list, so a hub that was merely hidden instead of discarded would still
    // show up and fail.
    EXPECT_EQ(loadedPanels(), std::vector<int>{handle});
    EXPECT_FALSE(anyMessageSent());
    EXPECT_EQ(popupTexts(), std::vector<std::string>{});
}

TEST_F(ConfigHubTest, WindowManagerCloseDoesWhatCloseDoes)
{
    const int hub = openHub();
    // Takes the window's own close route instead of the Close command. Events are then processed
    // before the checks, so that work the close leaves in the queue is done by then.
    EXPECT_TRUE(closeWindowAsUser(hub));
    toolkit::testing::processEvents();
    EXPECT_FALSE(isDimmed(handle));
    EXPECT_EQ(loadedPanels(), std::vector<int>{handle});
}

TEST_F(ConfigHubTest, HubCommandsAreBlockedWhileTheTriggerPanelIsOpen)
{
    // `openFromHub` takes `trigHndl` by reference and reads it only after the click, so it returns
    // the handle the callback has just written and not the one from before.
    const int trigger = openFromHub(CONFIG_TRIGGERS, trigHndl);
    ASSERT_TRUE(isVisible(trigger));
    EXPECT_TRUE(isDimmed(configHndl));
    EXPECT_TRUE(isDimmed(handle));
    // The list includes the command that opened the child and the hub's own Close, so the hub can
    // neither open a second child nor go away beneath the first.
    for (int command : {CONFIG_PORTS, CONFIG_REGISTERS, CONFIG_TRIGGERS, CONFIG_INTERRUPT, CONFIG_CLOSE})
        EXPECT_TRUE(isInputBlocked(configHndl, command)) << command;
    // A blocked control makes `click` return false. The handle count then shows that no port panel
    // was loaded behind the dimming either.
    EXPECT_FALSE(click(configHndl, CONFIG_PORTS));
    EXPECT_EQ(handlesOfPanelId(PANEL_CONFIGPORT).size(), 0u);

    // Closing the child undoes one level only: the hub takes input again, while the main panel
    // waits for the hub's own close.
    EXPECT_TRUE(click(trigger, TRIGGER_DONE));
    EXPECT_FALSE(isDimmed(configHndl));
    EXPECT_TRUE(isDimmed(handle)) << "the main panel stays dimmed until the hub closes";
    EXPECT_FALSE(isInputBlocked(configHndl, CONFIG_PORTS));
}

// Each configuration panel, opened from its hub command, and the message of a failed open.
struct OpenCase {
    const char* name;
    int hubCommand;
    int panelId;
    // An address and not a handle, because the table is filled in before any panel exists. Tests
    // dereference it after the click, and a retry changes what it yields.
    int* handleGlobal;
    // The child's own control that closes it without applying anything; its name differs by panel,
    // for instance TRIGGER_DONE and INTERRUPT_CANCEL.
    int closeCommand;
    // Compared with the last popup only, since a failing open may show others before it.
    const char* failureMessage;
};

// Test names show the case's name, not its raw bytes.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

// Joins the panel fixture with the case table, so each TEST_P below runs once for each of the four
// panels, every run with its own start-up.
class ConfigHubOpenTest : public ConfigPanelTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(ConfigHubOpenTest, OpenDimsTheHubAndCloseUndimsIt)
{
    const OpenCase& c = GetParam();
    const int child = openFromHub(c.hubCommand, *c.handleGlobal);
    ASSERT_GT(child, 0);
    EXPECT_EQ(toolkit::testing::panelIdOf(child), c.panelId);
    EXPECT_TRUE(isVisible(child));
    EXPECT_TRUE(isDimmed(configHndl));
    EXPECT_EQ(popupTexts(), std::vector<std::string>{});

    EXPECT_TRUE(click(child, c.closeCommand));
    EXPECT_FALSE(isDimmed(configHndl));
    // Looks the panel up by its id instead of its handle, so any loaded copy counts, even a hidden
    // one.
    EXPECT_TRUE(handlesOfPanelId(c.panelId).empty());
}

TEST_P(ConfigHubOpenTest, WindowManagerCloseUndimsTheHub)
{
    const OpenCase& c = GetParam();
    const int child = openFromHub(c.hubCommand, *c.handleGlobal);
    EXPECT_TRUE(closeWindowAsUser(child));
    toolkit::testing::processEvents();
    EXPECT_FALSE(isDimmed(configHndl));
    EXPECT_TRUE(handlesOfPanelId(c.panelId).empty());
}

// Follows one failure through to recovery: the open fails, the same command is tried again with
// the fault lifted, and the hub is closed. The hub must stay undimmed after the failure, or the
// second click would be blocked.
TEST_P(ConfigHubOpenTest, FailedOpenLeavesTheHubUsableAndClosingItLeavesNoPanel)
{
    const OpenCase& c = GetParam();
    openHub();
    moduleFaults().failWrites = true;
    EXPECT_TRUE(click(configHndl, c.hubCommand));
    EXPECT_EQ(popupTexts().back(), c.failureMessage);
    // The earlier popups may differ in text, but each has to be an error.
    for (const auto& popup : popups()) EXPECT_EQ(popup.title, "ERROR");
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
    // The failed open still writes the global: the panel was loaded but never displayed. Its
    // handle is saved here because the retry overwrites the global.
    const int hidden = *c.handleGlobal;
    EXPECT_GT(hidden, 0);
    EXPECT_FALSE(isVisible(hidden));
    EXPECT_FALSE(isDimmed(configHndl));

    // Trying again loads a new panel, which works once the module answers.
    moduleFaults().failWrites = false;
    EXPECT_TRUE(click(configHndl, c.hubCommand));
    const int retried = *c.handleGlobal;
    // A different handle proves that the retry did not simply display the hidden panel, whose
    // controls were never filled from a complete query.
    EXPECT_NE(retried, hidden);
    EXPECT_TRUE(isVisible(retried));
    EXPECT_TRUE(isDimmed(configHndl));
    // A successful open also clears the error indicator that the failure had set to 1.
    EXPECT_EQ(mainValue(MAIN_ERROR), 0);
    EXPECT_TRUE(click(retried, c.closeCommand));

    EXPECT_TRUE(click(configHndl, CONFIG_CLOSE));
    // The retried panel was closed by its own command, but nothing here closes the hidden one.
    // Only the main panel may be left, so closing the hub has to account for that one too.
    EXPECT_EQ(loadedPanels(), std::vector<int>{handle});
    EXPECT_FALSE(isDimmed(handle));
}

INSTANTIATE_TEST_SUITE_P(Panels, ConfigHubOpenTest,
                         testing::Values(OpenCase{"Port", CONFIG_PORTS, PANEL_CONFIGPORT, &configPortHndl,
                                                  CONFIGPORT_CLOSE, "Error querying the Port Parameters"},
                                         OpenCase{"Register", CONFIG_REGISTERS, PANEL_CONFIGREG, &configRegHndl,
                                                  CONFIGREG_CLOSE, "Error querying the Register Parameters"},
                                         OpenCase{"Trigger", CONFIG_TRIGGERS, PANEL_TRIGGER, &trigHndl, TRIGGER_DONE,
                                                  "Error querying TRIGIN parameters"},
                                         OpenCase{"Interrupt", CONFIG_INTERRUPT, PANEL_INTERRUPT, &interruptHndl,
                                                  INTERRUPT_CANCEL, "Error querying the Interrupt Parameters"}),
                         [](const testing::TestParamInfo<OpenCase>& caseInfo) {
                             // The name becomes the last part of the test's name, where GoogleTest
                             // accepts only letters, digits and underscores and requires it to be
                             // unique within the suite.
                             return std::string(caseInfo.param.name);
                         });


// Each ring of the configuration panels offers the module's values by their names,
// in the order of their values, whatever the panel file holds.
struct RingRow {
    const char* name;
    int hubCommand;
    const int* handleOut;
    int control;
    // The position is the value, so reordering the labels changes what a row claims about the
    // module.
    std::vector<std::string> labels;  // of the values 0, 1, 2, ...
};

std::ostream& operator<<(std::ostream& out, const RingRow& row) { return out << row.name; }

struct ConfigRingTest : ConfigPanelTest, ::testing::WithParamInterface<RingRow> {};

// Checks the labels and then the values behind them, since a ring can show the right text over
// wrong values.
TEST_P(ConfigRingTest, OffersTheModulesValuesByName)
{
    const RingRow& row = GetParam();
    const int panel = openFromHub(row.hubCommand, *row.handleOut);
    ASSERT_GT(panel, 0);
    // The whole list is compared, so an entry left over from the panel file fails as well as a
    // missing or misplaced one.
    EXPECT_EQ(toolkit::testing::listLabels(panel, row.control), row.labels);
    // The last label stands for the last value: the ring takes it and shows that label.
    const int last = static_cast<int>(row.labels.size()) - 1;
    // With the eight labels of TriggerOutSource, `last` is 7: the ring must accept 7, read back 7
    // and stand at index 7. Values that started at 1 would part value from index.
    EXPECT_GE(SetCtrlVal(panel, row.control, last), 0);
    EXPECT_EQ(value(panel, row.control), last);
    EXPECT_EQ(index(panel, row.control), last);
}

// Shared by the port and register panels; the position is the port number.
const std::vector<std::string> kPorts = {"Port 0", "Port 1", "Port 2", "Port 3", "Port 4", "Port 5"};
const std::vector<std::string> kLines = {"TTL 0", "TTL 1", "TTL 2", "TTL 3", "TTL 4", "TTL 5", "TTL 6", "TTL 7"};

// The two rings of clock sources agree on 0 to 3, and the register one adds External as 4. The
// trigger and interrupt rings both give 0 to 5 to the external ports and 7 to None, but 6 is
// Immediate in one and Global in the other.
INSTANTIATE_TEST_SUITE_P(
    Rings, ConfigRingTest,
    ::testing::Values(RingRow{"PortPort", CONFIG_PORTS, &configPortHndl, CONFIGPORT_PORT, kPorts},
                      RingRow{"PortClockSource",
                              CONFIG_PORTS,
                              &configPortHndl,
                              CONFIGPORT_SOURCE,
                              {"Immediate", "Trigin", "Global", "None"}},
                      RingRow{"RegisterPort", CONFIG_REGISTERS, &configRegHndl, CONFIGREG_PORT, kPorts},
                      RingRow{"RegisterSource",
                              CONFIG_REGISTERS,
                              &configRegHndl,
                              CONFIGREG_SOURCE,
                              {"Immediate", "Trigin", "Global", "None", "External"}},
                      RingRow{"TriggerInLine", CONFIG_TRIGGERS, &trigHndl, TRIGGER_IN_LINE, kLines},
                      RingRow{"TriggerOutLine", CONFIG_TRIGGERS, &trigHndl, TRIGGER_OUT_LINE, kLines},
                      RingRow{"TriggerOutSource",
                              CONFIG_TRIGGERS,
                              &trigHndl,
                              TRIGGER_OUT_SOURCE,
                              {"External 0", "External 1", "External 2", "External 3", "External 4", "External 5",
                               "Immediate", "None"}},
                      RingRow{"InterruptSource",
                              CONFIG_INTERRUPT,
                              &interruptHndl,
                              INTERRUPT_SOURCE,
                              {"External 0", "External 1", "External 2", "External 3", "External 4", "External 5",
                               "Global", "None"}}),
    [](const ::testing::TestParamInfo<RingRow>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace paneltest
