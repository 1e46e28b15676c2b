// SPDX-License-Identifier: MIT
// The connection panel, and the main panel's Initialize, Reset and Close commands.
#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialogs.h"
#include "panel_fixture.h"

namespace {

using namespace paneltest;
namespace ui = toolkit::testing;
using Kind = sim::TrafficEntry::Kind;

// Follows a session through its life: scan, choice of a module, connect, reset and close,
// including what remains on screen when a step fails. Initialize scans and opens the connection
// panel; its Connect replaces the current session, and the main panel then shows the new module's
// slot and port directions. The tests share the program's globals, such as instrHndl, deviceOpen
// and initHndl, and compare them with the controls and with the traffic the chassis recorded.
// Traffic is cleared after the scan wherever a test needs to see what the connect or cancel alone
// sent.
class ConnectionTest : public StartedPanelTest {
protected:
    // Initialize from the main panel; the connection panel's handle.
    int openConnectionPanel()
    {
        clickMain(MAIN_INITIALIZE);
        // Read after the click, which sets it. It is 0 once the panel is closed, so callers check
        // for a value above 0.
        return initHndl;
    }
    // Chooses a row and the two switches, then Connect.
    void connectTo(int row, int idQuery, int reset)
    {
        // A failed ASSERT leaves just this helper and the calling test goes on, so one failure
        // here can bring further ones in the test's own checks.
        ASSERT_GT(openConnectionPanel(), 0);
        chassis->clearTraffic();  // the scan's own traffic
        ui::setValueAsUser(initHndl, INIT_IDQUERY, idQuery);
        ui::setValueAsUser(initHndl, INIT_RESET, reset);
        ASSERT_TRUE(ui::selectRowAsUser(initHndl, INIT_MODULELIST, row));
        ASSERT_TRUE(ui::click(initHndl, INIT_CONNECT));
    }
    // Keeps the order in which the sessions were opened. Comparing the whole list therefore also
    // shows that no other module was opened on the way.
    std::vector<std::string> resourcesOpened() const
    {
        std::vector<std::string> names;
        for (const auto& entry : chassis->traffic())
            if (entry.kind == Kind::Open) names.push_back(entry.text);
        return names;
    }
    // Whether the identity attributes were read, as the identity check reads them.
    bool identityChecked() const
    {
        for (const auto& entry : chassis->traffic())
            if (entry.kind == Kind::GetAttribute && entry.value == VI_ATTR_MANF_ID) return true;
        return false;
    }
    // Compares whole messages, so a longer command that merely contains the text does not count.
    bool sent(const std::string& message) const
    {
        // Kept in a variable so that begin and end belong to the same container.
        auto messages = chassis->messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
    // The index counts only the modules of this type, in chassis order; other instruments are
    // skipped by the cast. Index 0 is the first one, as seen is compared before it is raised.
    sim::Qd7210r& module(int index)
    {
        int seen = 0;
        for (sim::Instrument* instrument : chassis->instruments())
            if (auto* qd = dynamic_cast<sim::Qd7210r*>(instrument))
                if (seen++ == index) return *qd;
        // There is no module to return a reference to, so the test ends here with an exception.
        throw std::runtime_error("no such module");
    }
    int ledValue(int group, int bit) const { return mainValue(kLedIds[group][bit]); }
    // True only if every direction text is visible. A false result means that at least one is
    // hidden, not that all are.
    bool directionsVisible() const
    {
        for (int id : kDirectionIds)
            if (!ui::isCtrlVisible(handle, id)) return false;
        return true;
    }
    // Asks the toolkit by panel id and not through initHndl, so a panel left open after its handle
    // was cleared would still be found.
    bool connectionPanelOpen() const { return !ui::handlesOfPanelId(PANEL_INIT).empty(); }
};

TEST(ModuleRowText, PutsSlotAndAddressInTheirColumns)
{
    char row[64];
    formatModuleRow(row, sizeof row, 3, 24);
    EXPECT_STREQ(row, "\033p25lSlot 3\033p125lLA 24");
    // The last argument marks the connected module. It puts a triangle in a column of its own at
    // 5, so the slot and address columns stay where they were.
    formatModuleRow(row, sizeof row, 3, 24, true);
    EXPECT_STREQ(row, "\033p5l\u25B6\033p25lSlot 3\033p125lLA 24");
    // Too short for the row: it must be cut to seven characters with the terminator in the eighth
    // byte.
    char small[8];
    formatModuleRow(small, sizeof small, 12, 255);
    EXPECT_EQ(std::string(small).size(), sizeof small - 1);
}

// One way of reaching the modules, with the resource name that the second module, at address 32,
// must be opened by.
struct ScanCase {
    const char* name;
    sim::InterfaceKind kind;
    const char* secondResource;
};

void PrintTo(const ScanCase& scanCase, std::ostream* out) { *out << scanCase.name; }

// Builds on PanelTest and not on StartedPanelTest, because the chassis has to be replaced before
// start-up connects to a module.
class ConnectionScanTest : public PanelTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ConnectionScanTest, ListsEveryModuleInScanOrderAndConnectsToTheChosenEntry)
{
    auto three = std::make_unique<sim::Chassis>();
    // The logical address comes first and the slot second: addresses 24, 32 and 40 sit in slots 3,
    // 5 and 7.
    three->addModule(24, 3, 0, GetParam().kind);
    three->addModule(32, 5, 0, GetParam().kind);
    three->addModule(40, 7, 0, GetParam().kind);
    useChassis(std::move(three));
    ASSERT_TRUE(startUp());
    clearPopups();
    // Taken while start-up's connection is open. Connecting to another module closes one session
    // and opens one, so the count must be the same at the end.
    const int sessionsBefore = chassis->openSessionCount();

    clickMain(MAIN_INITIALIZE);
    ASSERT_GT(initHndl, 0);
    EXPECT_TRUE(ui::isVisible(initHndl));
    EXPECT_TRUE(ui::isDimmed(handle));
    ASSERT_EQ(numModules, 3);
    std::vector<std::string> expected;
    for (int i = 0; i < numModules; ++i) {
        char row[64];
        // Built by the same formatter as the panel's rows, so this compares order, contents and
        // mark. The column layout has its own test above.
        formatModuleRow(row, sizeof row, slotArray[i], laArray[i], i == 0);  // start-up connected the first
        expected.push_back(row);
    }
    EXPECT_EQ(ui::listLabels(initHndl, INIT_MODULELIST), expected);
    EXPECT_EQ(expected[0].rfind("\033p5l\u25B6", 0), 0u) << "the connected module's row is marked";
    EXPECT_EQ(expected[1].find("\u25B6"), std::string::npos);
    EXPECT_EQ(laArray[0], 24);
    EXPECT_EQ(laArray[1], 32);
    EXPECT_EQ(laArray[2], 40);

    chassis->clearTraffic();
    // Row 1 is the second module, so address 32 must appear in the resource name and slot 5 on the
    // main panel.
    ASSERT_TRUE(ui::selectRowAsUser(initHndl, INIT_MODULELIST, 1));
    ASSERT_TRUE(ui::click(initHndl, INIT_CONNECT));
    auto opened = std::vector<std::string>();
    for (const auto& entry : chassis->traffic())
        if (entry.kind == sim::TrafficEntry::Kind::Open) opened.push_back(entry.text);
    EXPECT_EQ(opened, std::vector<std::string>{GetParam().secondResource});
    EXPECT_NE(instrHndl, 0u);
    EXPECT_EQ(deviceOpen, 1);
    EXPECT_EQ(mainValue(MAIN_SLOT), 5);
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 1);
    EXPECT_TRUE(ui::handlesOfPanelId(PANEL_INIT).empty());
    EXPECT_EQ(initHndl, 0);
    EXPECT_FALSE(ui::isDimmed(handle));
    EXPECT_FALSE(ui::isCtrlDimmed(handle, MAIN_RESET));
    // The start-up session was closed before the new one opened.
    EXPECT_EQ(chassis->openSessionCount(), sessionsBefore);
    EXPECT_TRUE(popupTexts().empty());
}

// Both forms use the same addresses and differ in the resource prefix alone, so the scan and the
// connect must build the name from the kind of interface.
INSTANTIATE_TEST_SUITE_P(BothResourceForms, ConnectionScanTest,
                         ::testing::Values(ScanCase{"Vxi", sim::InterfaceKind::Vxi, "VXI0::32::INSTR"},
                                           ScanCase{"GpibVxi", sim::InterfaceKind::GpibVxi, "GPIB-VXI0::32::INSTR"}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(ConnectionTest, ConnectWithBothSwitchesOffSendsNoResetAndKeepsTheLeds)
{
    // Changed in the module after start-up, so the main panel learns of it only if connecting
    // reads the directions.
    module(0).state().ports[0].output = true;
    // These LEDs are lit by hand and do not come from the module. With the reset switch off,
    // connecting must leave them as they are.
    SetCtrlVal(handle, kLedIds[0][0], 1);
    SetCtrlVal(handle, kLedIds[2][3], 1);
    connectTo(0, 0, 0);

    EXPECT_FALSE(sent("*RST"));
    EXPECT_FALSE(identityChecked());
    EXPECT_EQ(resourcesOpened(), std::vector<std::string>{"VXI0::24::INSTR"});
    EXPECT_EQ(ledValue(0, 0), 1);
    EXPECT_EQ(ledValue(2, 3), 1);
    EXPECT_EQ(mainText(kDirectionIds[0]), "OUTPUT");
    // An output's LEDs can be clicked, which is VAL_HOT. An input's LEDs only display, which is
    // VAL_INDICATOR.
    EXPECT_EQ(ui::ctrlMode(handle, kLedIds[0][0]), VAL_HOT);
    for (int port = 1; port < kPortCount; ++port) {
        EXPECT_EQ(mainText(kDirectionIds[port]), "INPUT") << port;
        EXPECT_EQ(ui::ctrlMode(handle, kLedIds[port][0]), VAL_INDICATOR) << port;
    }
    EXPECT_TRUE(directionsVisible());
}

TEST_F(ConnectionTest, ConnectWithResetLeavesEveryLedOffAndTheControlsAtTheirDefaults)
{
    // Lights one LED in each group, at a different bit each time: group 0 bit 0, group 1 bit 1 and
    // so on. This works while there are no more groups than bits in a group.
    for (int group = 0; group < kLedGroupCount; ++group) SetCtrlVal(handle, kLedIds[group][group], 1);
    connectTo(1, 1, 1);

    EXPECT_TRUE(sent("*RST"));
    EXPECT_TRUE(identityChecked());
    for (int group = 0; group < kLedGroupCount; ++group)
        for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(ledValue(group, bit), 0) << group << "/" << bit;
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 1);
    EXPECT_EQ(mainValue(MAIN_SLOT), 5);
    for (int directionId : kDirectionIds) EXPECT_EQ(mainText(directionId), "INPUT");
    EXPECT_TRUE(directionsVisible());
    // The slot and the connection LED became the defaults the rest went back to.
    DefaultPanel(handle);
    EXPECT_EQ(mainValue(MAIN_SLOT), 5);
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 1);
}

TEST_F(ConnectionTest, ConnectWithoutAHighlightedRowShowsNotConnectedAndKeepsThePanel)
{
    ASSERT_GT(openConnectionPanel(), 0);
    // An empty list has no current row, which gives Connect nothing to work with.
    ClearListCtrl(initHndl, INIT_MODULELIST);
    chassis->clearTraffic();
    ASSERT_TRUE(ui::click(initHndl, INIT_CONNECT));

    EXPECT_EQ(popupTexts(), std::vector<std::string>{"Model QD7210R not selected"});
    EXPECT_EQ(deviceOpen, 0);
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 0);
    EXPECT_TRUE(ui::isCtrlDimmed(handle, MAIN_RESET));
    EXPECT_FALSE(directionsVisible());
    EXPECT_TRUE(connectionPanelOpen());
    // The main panel stays dimmed because the connection panel is still open and waiting for a
    // choice.
    EXPECT_TRUE(ui::isDimmed(handle));
    EXPECT_TRUE(resourcesOpened().empty());
}

TEST_F(ConnectionTest, FailedConnectLeavesThePanelOpenForAnotherChoice)
{
    // Only the second module is faulty, so the first can still be used for the retry below. The
    // reset switch has to be on in connectTo for this fault to be met.
    module(1).faults().failWrites = true;  // its reset fails
    SetCtrlVal(handle, kLedIds[1][1], 1);
    connectTo(1, 1, 1);

    ASSERT_FALSE(popupTexts().empty());
    EXPECT_EQ(popupTexts().back(), "Error initializing the instrument");
    EXPECT_EQ(instrHndl, 0u);
    EXPECT_EQ(deviceOpen, 0);
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 0);
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
    // Lit before the attempt and now dark: a failed connect clears the LEDs, unlike the successful
    // one without a reset.
    EXPECT_EQ(ledValue(1, 1), 0);
    EXPECT_TRUE(ui::isCtrlDimmed(handle, kLedIds[1][1]));
    for (int id : kDirectionIds) {
        EXPECT_EQ(mainText(id), "");
        EXPECT_FALSE(ui::isCtrlVisible(handle, id));
    }
    EXPECT_TRUE(connectionPanelOpen());
    EXPECT_TRUE(ui::isDimmed(handle));

    clearPopups();
    // The retry uses the same open panel and its list without a new scan. Row 0 is the module in
    // slot 3.
    ASSERT_TRUE(ui::selectRowAsUser(initHndl, INIT_MODULELIST, 0));
    ASSERT_TRUE(ui::click(initHndl, INIT_CONNECT));
    EXPECT_TRUE(popupTexts().empty());
    EXPECT_NE(instrHndl, 0u);
    EXPECT_EQ(mainValue(MAIN_SLOT), 3);
    EXPECT_FALSE(connectionPanelOpen());
    EXPECT_FALSE(ui::isDimmed(handle));
}

TEST_F(ConnectionTest, FailedScanShowsItsMessageAndNoPanel)
{
    // Set after start-up has succeeded, so just the scan fails. The main panel must stay usable,
    // as there is no connection panel to close.
    chassis->chassisFaults().failOpenDefaultRM = true;
    clickMain(MAIN_INITIALIZE);
    ASSERT_FALSE(popupTexts().empty());
    EXPECT_EQ(popupTexts().back(), "Error scanning the VXI chassis");
    EXPECT_FALSE(connectionPanelOpen());
    EXPECT_FALSE(ui::isDimmed(handle));
}

TEST_F(PanelTest, InitializeWithoutModulesShowsItsMessageAndNoPanel)
{
    auto foreignOnly = std::make_unique<sim::Chassis>();
    // The scan itself works here but finds no module of the right type, so the message differs
    // from that of a failed scan.
    foreignOnly->addForeignInstrument(8, 2);
    useChassis(std::move(foreignOnly));
    ASSERT_TRUE(startUp());
    clearPopups();

    clickMain(MAIN_INITIALIZE);
    EXPECT_EQ(popupTexts(), std::vector<std::string>{"No QD7210R modules found in the VXI chassis"});
    EXPECT_TRUE(ui::handlesOfPanelId(PANEL_INIT).empty());
    EXPECT_FALSE(ui::isDimmed(handle));
}

// The ways of closing are plain function pointers, which works because the lambdas in the table
// capture nothing.
struct CloseWay {
    const char* name;
    bool (*close)(int panel);
};
const CloseWay kConnectionPanelCloses[] = {
    {"CancelCommand", [](int panel) { return ui::click(panel, INIT_CANCEL); }},
    {"WindowClose", [](int panel) { return ui::closeWindowAsUser(panel); }},
};

TEST_F(ConnectionTest, CancelAndTheWindowCloseKeepTheSession)
{
    for (const CloseWay& way : kConnectionPanelCloses) {
        SCOPED_TRACE(way.name);
        // Read anew in each pass, so the second way of closing is compared with the session as it
        // stands after the first.
        const ViSession session = instrHndl;
        ASSERT_GT(openConnectionPanel(), 0);
        chassis->clearTraffic();
        EXPECT_TRUE(way.close(initHndl));
        EXPECT_FALSE(connectionPanelOpen());
        EXPECT_EQ(initHndl, 0);
        EXPECT_FALSE(ui::isDimmed(handle));
        EXPECT_EQ(instrHndl, session);
        EXPECT_EQ(deviceOpen, 1);
        // The scan's traffic was cleared above, so an empty list shows that closing the panel
        // neither touched the session nor sent a message.
        EXPECT_TRUE(chassis->traffic().empty());
    }
}

TEST_F(ConnectionTest, ResetSendsRstAndRereadsThePortsDark)
{
    // Lights bit 0 in every group, the over-current row included, to tell the groups that go dark
    // from the one that does not.
    for (const auto& groupIds : kLedIds) SetCtrlVal(handle, groupIds[0], 1);
    // Gives the reset something to undo: the direction text can only be INPUT afterwards if the
    // module was reset before its ports were read.
    module(0).state().ports[4].output = true;
    clickMain(MAIN_RESET);

    EXPECT_TRUE(sent("*RST"));
    EXPECT_TRUE(popupTexts().empty());
    for (int port = 0; port < kPortCount; ++port) EXPECT_EQ(ledValue(port, 0), 0) << port;
    EXPECT_EQ(ledValue(kOvercurrentGroup, 0), 1) << "the over-current row is not switched off";
    // The module's reset made every port an input again.
    EXPECT_EQ(mainText(kDirectionIds[4]), "INPUT");
    EXPECT_EQ(ui::ctrlMode(handle, kLedIds[4][0]), VAL_INDICATOR);
    EXPECT_FALSE(ui::isCtrlDimmed(handle, kLedIds[kOvercurrentGroup][0]));
}

TEST_F(ConnectionTest, FailedResetShowsItsMessageAndReturnsTheStatus)
{
    module(0).faults().failWrites = true;
    // The handler is called directly to see what it returns. VISA error codes are negative, hence
    // the check for a value below 0.
    const int result = Reset(handle, MAIN_RESET, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_LT(result, 0);
    ASSERT_FALSE(popupTexts().empty());
    EXPECT_EQ(popupTexts().back(), "Error resetting the instrument.");
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
}

TEST_F(ConnectionTest, CloseShowsTheNotConnectedLookAndResetThenSendsNothing)
{
    const int sessionsBefore = chassis->openSessionCount();
    clickMain(MAIN_CLOSE);
    EXPECT_TRUE(popupTexts().empty());
    EXPECT_EQ(instrHndl, 0u);
    EXPECT_EQ(deviceOpen, 0);
    // Compared with the earlier count and not with zero, so sessions other than the module's do
    // not matter.
    EXPECT_EQ(chassis->openSessionCount(), sessionsBefore - 1);
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 0);
    EXPECT_TRUE(ui::isCtrlDimmed(handle, MAIN_RESET));
    EXPECT_TRUE(ui::isCtrlDimmed(handle, kLedIds[0][0]));
    EXPECT_FALSE(directionsVisible());

    chassis->clearTraffic();
    // Reset is dimmed by now and a simulated click would not reach it, so the handler is called
    // directly. It must report the closed device itself, return 0 and send nothing.
    EXPECT_EQ(Reset(handle, MAIN_RESET, EVENT_COMMIT, nullptr, 0, 0), 0);
    EXPECT_EQ(popupTexts(), std::vector<std::string>{"Device not open"});
    EXPECT_TRUE(chassis->traffic().empty());
}

TEST_F(ConnectionTest, FailedCloseKeepsTheConnectedLook)
{
    module(0).faults().failClose = true;
    clickMain(MAIN_CLOSE);
    EXPECT_EQ(popupTexts(), std::vector<std::string>{"Error closing the instrument"});
    // After a failed close the session handle is kept, so the panel must go on showing the module
    // as connected and leave Reset usable.
    EXPECT_NE(instrHndl, 0u);
    EXPECT_EQ(deviceOpen, 1);
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 1);
    EXPECT_TRUE(directionsVisible());
    EXPECT_FALSE(ui::isCtrlDimmed(handle, MAIN_RESET));
}

TEST_F(ConnectionTest, CloseThenConnectShowsTheDirectionsAgain)
{
    clickMain(MAIN_CLOSE);
    ASSERT_FALSE(directionsVisible());
    // Set before connecting, because the directions are read then.
    module(1).state().ports[2].output = true;
    // The identity query is on but the reset is off: a reset would turn port 2 back into an input
    // and the OUTPUT text below would not appear.
    connectTo(1, 1, 0);

    EXPECT_TRUE(popupTexts().empty());
    EXPECT_TRUE(directionsVisible());
    EXPECT_EQ(mainText(kDirectionIds[2]), "OUTPUT");
    EXPECT_EQ(mainText(kDirectionIds[3]), "INPUT");
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 1);
    EXPECT_FALSE(ui::isCtrlDimmed(handle, MAIN_RESET));
}

}  // namespace
